// Parsed query trees built the way a host hands them over: nodes of the engine-neutral
// classes (SelectItem, SelectItemField, SelectItemSubQuery, SelectItemUnion) inside an
// engine-neutral query description, which an engine then copies into its own description.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/alias_info.h"
#include "core/query_info.h"
#include "core/select_item.h"
#include "core/select_item_field.h"
#include "core/select_item_sub_query.h"
#include "core/select_item_union.h"

namespace qvtest {

using ItemPtr = std::unique_ptr<SelectItem>;

// Builds child lists from move-only items: Items(Col(...), Word(...)).
template <typename... T>
std::vector<ItemPtr> Items(T&&... items) {
  std::vector<ItemPtr> list;
  (list.push_back(std::forward<T>(items)), ...);
  return list;
}

inline ItemPtr Node(int kind, const std::u16string& text = u"") {
  auto item = std::make_unique<SelectItem>();
  item->SetKind(kind);
  item->SetText(text);
  return item;
}

inline ItemPtr Word(const std::u16string& text) { return Node(SelectItemWord, text); }
inline ItemPtr Text(const std::u16string& text) { return Node(SelectItemText, text); }
inline ItemPtr Str(const std::u16string& text) { return Node(SelectItemString, text); }
inline ItemPtr Date(const std::u16string& text) { return Node(SelectItemDateTime, text); }

inline ItemPtr WithChildren(ItemPtr item, std::vector<ItemPtr> children) {
  for (auto& c : children) item->AddChild(std::move(c));
  return item;
}

// A function call: name(children).
inline ItemPtr Fn(const std::u16string& name, std::vector<ItemPtr> children = {}) {
  auto item = Node(SelectItemFunction);
  item->SetName(name);
  return WithChildren(std::move(item), std::move(children));
}

// An operator node; simple selects the plain infix form.
inline ItemPtr Op(const std::u16string& name, std::vector<ItemPtr> children, bool simple = false) {
  auto item = Node(SelectItemFunction);
  item->SetName(name);
  item->SetOperator(1);
  item->SetSimpleForm(simple ? 1 : 0);
  return WithChildren(std::move(item), std::move(children));
}

// A plain infix operator: a name b.
inline ItemPtr Infix(ItemPtr a, const std::u16string& name, ItemPtr b) {
  return Op(name, Items(std::move(a), std::move(b)), true);
}

inline ItemPtr Group(std::vector<ItemPtr> children) { return WithChildren(Node(SelectItemGroup), std::move(children)); }

// A column item as written: owner.column [AS alias].
inline std::unique_ptr<SelectItemField> Column(const std::u16string& owner, const std::u16string& column,
                                               const std::u16string& alias = u"") {
  auto item = std::make_unique<SelectItemField>();
  item->SetOwner(owner);
  item->SetColumn(column);
  item->SetColumnAlias(alias);
  return item;
}
inline ItemPtr Col(const std::u16string& owner, const std::u16string& column, const std::u16string& alias = u"") {
  return Column(owner, column, alias);
}
// A table or query reference in the FROM list.
inline ItemPtr Table(const std::u16string& name) { return Col(name, u""); }

// A reference to the alias `alias` of the select list.
inline ItemPtr AliasRef(const std::u16string& alias, const std::u16string& sourceOwner = u"") {
  auto item = std::make_unique<SelectItemField>();
  item->SetKind(SelectItemAliasRef);
  item->SetAliasName(alias);
  item->SetSourceOwner(sourceOwner);
  return item;
}

inline ItemPtr SubQuery(std::unique_ptr<CQVQueryInfo> query) {
  auto item = std::make_unique<SelectItemSubQuery>();
  item->SetQueryInfo(std::move(query));
  return item;
}

inline ItemPtr UnionMember(std::unique_ptr<CQVQueryInfo> query) {
  auto item = std::make_unique<SelectItemUnion>();
  item->SetQueryInfo(std::move(query));
  return item;
}

// A WHERE item whose children are the expression.
inline ItemPtr Where(std::vector<ItemPtr> children) { return Group(std::move(children)); }

inline void Append(SelectItem::ItemList& list, std::vector<ItemPtr> items) {
  for (auto& i : items) list.push_back(std::move(i));
}

// An alias item named `name` (name and source name) for the column string `column`.
inline std::unique_ptr<CQVAliasInfo> Alias(const std::u16string& name, const std::u16string& column = u"") {
  auto alias = std::make_unique<CQVAliasInfo>();
  alias->SetName(name);
  alias->SetSrcName(name);
  alias->SetColumnString(column);
  return alias;
}

// A neutral query description named `name` (name and source name).
inline std::unique_ptr<CQVQueryInfo> Query(const std::u16string& name = u"") {
  auto q = std::make_unique<CQVQueryInfo>();
  q->SetName(name);
  q->SetSrcName(name);
  return q;
}

}  // namespace qvtest
