/*
 * Gives a union node deep copies: a copied, assigned or cloned node holds its own query
 * description and deletes it with itself.
 */
#include "core/select_item_union.h"

#include "core/query_info.h"

SelectItemUnion::SelectItemUnion() { kind_ = SelectItemUnionKind; }

SelectItemUnion::SelectItemUnion(const SelectItemUnion& other)
    : SelectItem(other), query_(qv::CloneQuery(other.query_.get())) {}

SelectItemUnion& SelectItemUnion::operator=(const SelectItemUnion& other) {
  if (this == &other) return *this;
  // If the clone throws, neither the base part nor the old query has changed yet.
  std::unique_ptr<CQVQueryInfo> query = qv::CloneQuery(other.query_.get());
  SelectItem::operator=(other);
  query_ = std::move(query);
  return *this;
}

SelectItemUnion::~SelectItemUnion() = default;

SelectItem* SelectItemUnion::Clone() { return new SelectItemUnion(*this); }

void SelectItemUnion::SetQueryInfo(std::unique_ptr<CQVQueryInfo> query) { query_ = std::move(query); }
