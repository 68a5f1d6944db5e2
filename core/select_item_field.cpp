/*
 * Copies column and table references and prints them from the bound names, not from the owner and
 * column the parser found. Until a bound name is set, Build can therefore give only "*" or empty
 * text.
 */
#include "core/select_item_field.h"

#include "base/format.h"

SelectItemField::SelectItemField() { kind_ = SelectItemColumn; }

SelectItemField::SelectItemField(const SelectItemField& other) : SelectItemField(other, ChildCopy::Clone) {}

SelectItemField::SelectItemField(const SelectItemField& other, ChildCopy children)
    : SelectItem(other, children),
      owner_(other.owner_),
      column_(other.column_),
      boundOwner_(other.boundOwner_),
      boundColumn_(other.boundColumn_),
      sourceOwner_(other.sourceOwner_),
      aliasName_(other.aliasName_),
      columnAlias_(other.columnAlias_),
      schema_(other.schema_),
      extra_(other.extra_) {
  // The base constructor has already taken the kind unchanged; here everything except 10 becomes
  // 5, so an item set to kind 1 is copied as kind 5.
  kind_ = other.kind_ == SelectItemAliasRef ? SelectItemAliasRef : SelectItemColumn;
}

SelectItemField& SelectItemField::operator=(const SelectItemField& other) {
  if (this == &other) return *this;
  SelectItem::operator=(other);
  owner_ = other.owner_;
  column_ = other.column_;
  boundOwner_ = other.boundOwner_;
  boundColumn_ = other.boundColumn_;
  sourceOwner_ = other.sourceOwner_;
  aliasName_ = other.aliasName_;
  columnAlias_ = other.columnAlias_;
  schema_ = other.schema_;
  extra_ = other.extra_;
  // Repeated after the base assignment, which overwrites the kind with the other item's value.
  kind_ = other.kind_ == SelectItemAliasRef ? SelectItemAliasRef : SelectItemColumn;
  return *this;
}

SelectItemField::~SelectItemField() = default;

// Overridden so that CloneItem, which sees only a SelectItem pointer, still gets the owner, column
// and alias names copied.
SelectItem* SelectItemField::Clone() { return new SelectItemField(*this); }

std::u16string SelectItemField::FirstChildText() {
  return children_.empty() ? std::u16string() : children_.front()->Build();
}

std::u16string SelectItemField::Build() {
  const char16_t* q1 = quoteOpen_.c_str();
  const char16_t* q2 = quoteClose_.c_str();
  if (boundOwner_.empty() && boundColumn_.empty()) return FirstChildText() == u"*" ? u"*" : u"";
  if (boundColumn_.empty()) {
    // With bound owner t and double quotes, a first child that builds to "*" gives "t".* and
    // otherwise just "t".
    if (!children_.empty() && FirstChildText() == u"*")
      return qv::Format(u"%s%s%s.%s", q1, boundOwner_.c_str(), q2, u"*");
    return qv::Format(u"%s%s%s", q1, boundOwner_.c_str(), q2);
  }
  if (boundOwner_.empty()) return qv::Format(u"%s%s%s", q1, boundColumn_.c_str(), q2);
  return qv::Format(u"%s%s%s.%s%s%s", q1, boundOwner_.c_str(), q2, q1, boundColumn_.c_str(), q2);
}
