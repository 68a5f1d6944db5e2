// One node of a parsed query tree: a column reference, a literal, a function call or
// operator with its arguments, a group, a sub-query or a union member.
//
// Trees arrive built by the host (or by the engine of the database the query comes from)
// inside a query description, are copied into an engine's query description through Clone,
// rewritten in place by binding, and rebuilt as SQL by each engine's item classes. The
// classes here are the engine-neutral ones; their Build gives the generic text.
//
// The virtual operations are declared in the order of the host contract; do not reorder.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/qv_defs.h"

// What a node stands for (SelectItem::GetKind).
enum SelectItemKinds : int {
  SelectItemGroup = 0,
  SelectItemWord = 1,          // plain word or number
  SelectItemString = 2,        // string literal, text without its apostrophes
  SelectItemDateTime = 3,      // date or time literal, text with the source's delimiters
  SelectItemFunction = 4,      // function call or operator
  SelectItemColumn = 5,        // column or table reference (SelectItemField)
  SelectItemSubQueryKind = 6,  // sub-query (SelectItemSubQuery)
  SelectItemUserFunction = 7,  // user function: name and arguments
  SelectItemUnionKind = 8,     // union member (SelectItemUnion)
  SelectItemText = 9,          // plain text
  SelectItemAliasRef = 10,     // reference to an alias (a SelectItemField naming an alias)
};

class QV_EXPORT SelectItem {
 public:
  using ItemList = std::vector<std::unique_ptr<SelectItem>>;

  SelectItem();
  // Deep: every child is copied through its own Clone.
  SelectItem(const SelectItem& other);
  SelectItem& operator=(const SelectItem& other);

  virtual ~SelectItem();
  // A deep copy of the same class; the caller owns it.
  virtual SelectItem* Clone();
  // The item's SQL text; the generic form is the node text.
  virtual std::u16string Build();
  // The text of a function call ("name(a,b)") or of an operator ("first name last").
  virtual std::u16string BuildFunction();

  // Operator nodes: selects the plain infix form.
  unsigned char GetSimpleForm() const { return simpleForm_; }
  void SetSimpleForm(unsigned char simple) { simpleForm_ = simple; }
  // Function or operator name, or a pseudo-name (DEF_JOIN, join, alias, cast_as, ...).
  const std::u16string& GetName() const { return name_; }
  void SetName(const std::u16string& name) { name_ = name; }
  // Travels with the node; no code of this library reads it.
  int GetNumber() const { return number_; }
  void SetNumber(int number) { number_ = number; }
  // The literal or word the node stands for; on a function node, text appended after it.
  const std::u16string& GetText() const { return text_; }
  void SetText(const std::u16string& text) { text_ = text; }
  int GetKind() const { return kind_; }
  void SetKind(int kind) { kind_ = kind; }
  // Non-zero: an infix operator (first argument, name, second argument).
  int GetOperator() const { return operator_; }
  void SetOperator(int isOperator) { operator_ = isOperator; }
  // Identifier quotes of the target dialect.
  const std::u16string& GetQuoteOpen() const { return quoteOpen_; }
  const std::u16string& GetQuoteClose() const { return quoteClose_; }
  void SetQuotes(const std::u16string& open, const std::u16string& close) {
    quoteOpen_ = open;
    quoteClose_ = close;
  }
  // Set to 1 by binding when the description found for the item carries the marker.
  int GetMarker() const { return marker_; }
  void SetMarker(int marker) { marker_ = marker; }

  // Arguments of a function or operator, parts of a group; owned.
  ItemList& GetChildren() { return children_; }
  const ItemList& GetChildren() const { return children_; }
  int GetChildCount() const { return static_cast<int>(children_.size()); }
  // Null for a position out of range.
  SelectItem* GetChild(int position) const;
  // Takes ownership; returns the child.
  SelectItem* AddChild(std::unique_ptr<SelectItem> child);

 protected:
  // How a copy takes the children: each cloned, or none (the copying class fills them).
  enum class ChildCopy { Clone, None };
  SelectItem(const SelectItem& other, ChildCopy children);

  // The texts of the children, each built through its Build.
  std::vector<std::u16string> BuildChildren();

  unsigned char simpleForm_ = 0;
  std::u16string name_;
  int number_ = 0;
  std::u16string text_;
  int kind_ = SelectItemGroup;
  int operator_ = 0;
  std::u16string quoteOpen_;
  std::u16string quoteClose_;
  int marker_ = 0;
  ItemList children_;
};

namespace qv {

// A copy of item through its Clone, owned by the caller; null for null. A Clone that
// returns nothing is refused with engine number 7.
QV_EXPORT std::unique_ptr<SelectItem> CloneItem(SelectItem* item);
// The texts joined with the separator between them.
QV_EXPORT std::u16string JoinTexts(const std::vector<std::u16string>& texts, const std::u16string& separator);

}  // namespace qv
