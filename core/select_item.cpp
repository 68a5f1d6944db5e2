/*
 * Copies query tree nodes and turns them into generic SQL text. Both jobs recurse through virtual
 * calls: Clone keeps each child's own class, and Build lets each child print itself. The base
 * Build returns just the node text, while BuildFunction combines the name with the built children.
 */
#include "core/select_item.h"

#include "base/format.h"
#include "engine/mysql_exception.h"

SelectItem::SelectItem() = default;

SelectItem::SelectItem(const SelectItem& other) : SelectItem(other, ChildCopy::Clone) {}

SelectItem::SelectItem(const SelectItem& other, ChildCopy children)
    : simpleForm_(other.simpleForm_),
      name_(other.name_),
      number_(other.number_),
      text_(other.text_),
      kind_(other.kind_),
      operator_(other.operator_),
      quoteOpen_(other.quoteOpen_),
      quoteClose_(other.quoteClose_),
      marker_(other.marker_) {
  // Leaves the list empty so that a derived copy constructor can fill it without every child being
  // cloned twice.
  if (children == ChildCopy::None) return;
  children_.reserve(other.children_.size());
  for (const auto& child : other.children_) children_.push_back(qv::CloneItem(child.get()));
}

SelectItem& SelectItem::operator=(const SelectItem& other) {
  if (this == &other) return *this;
  // The copy is completed before any member changes, so a child's Clone that throws leaves this
  // node as it was.
  SelectItem copy(other);
  simpleForm_ = copy.simpleForm_;
  name_ = std::move(copy.name_);
  number_ = copy.number_;
  text_ = std::move(copy.text_);
  kind_ = copy.kind_;
  operator_ = copy.operator_;
  quoteOpen_ = std::move(copy.quoteOpen_);
  quoteClose_ = std::move(copy.quoteClose_);
  marker_ = copy.marker_;
  children_ = std::move(copy.children_);
  return *this;
}

SelectItem::~SelectItem() = default;

SelectItem* SelectItem::Clone() { return new SelectItem(*this); }

std::u16string SelectItem::Build() { return text_; }

std::u16string SelectItem::BuildFunction() {
  std::vector<std::u16string> texts = BuildChildren();
  if (!operator_) return qv::Format(u"%s(%s)", name_.c_str(), qv::JoinTexts(texts, u",").c_str());
  // Name + over the children a and b gives "a + b"; without children both sides are empty.
  const std::u16string first = texts.empty() ? std::u16string() : texts.front();
  const std::u16string last = texts.empty() ? std::u16string() : texts.back();
  return qv::Format(u"%s %s %s", first.c_str(), name_.c_str(), last.c_str());
}

SelectItem* SelectItem::GetChild(int position) const {
  if (position < 0 || position >= GetChildCount()) return nullptr;
  return children_[position].get();
}

SelectItem* SelectItem::AddChild(std::unique_ptr<SelectItem> child) {
  // Taken before the move, which empties child; the check comes before the list grows, so a
  // refused null is not stored.
  SelectItem* p = child.get();
  qv::RequireArgument(p);
  children_.push_back(std::move(child));
  return p;
}

std::vector<std::u16string> SelectItem::BuildChildren() {
  std::vector<std::u16string> texts;
  texts.reserve(children_.size());
  for (const auto& child : children_) texts.push_back(child->Build());
  return texts;
}

namespace qv {

std::unique_ptr<SelectItem> CloneItem(SelectItem* item) {
  if (!item) return nullptr;
  std::unique_ptr<SelectItem> copy(item->Clone());
  qv::RequireArgument(copy.get());
  return copy;
}

std::u16string JoinTexts(const std::vector<std::u16string>& texts, const std::u16string& separator) {
  std::u16string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    // No separator precedes the first text: a and b joined with "," give "a,b", and an empty list
    // gives empty text.
    if (i) out += separator;
    out += texts[i];
  }
  return out;
}

}  // namespace qv
