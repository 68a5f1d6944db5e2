/*
 * Implements a tree node that owns its nested query through a unique pointer, so copying the node
 * clones the query instead of sharing it.
 */
#include "core/select_item_sub_query.h"

#include "core/query_info.h"

SelectItemSubQuery::SelectItemSubQuery() { kind_ = SelectItemSubQueryKind; }

SelectItemSubQuery::SelectItemSubQuery(const SelectItemSubQuery& other)
    : SelectItem(other), query_(qv::CloneQuery(other.query_.get())) {}

SelectItemSubQuery& SelectItemSubQuery::operator=(const SelectItemSubQuery& other) {
  if (this == &other) return *this;
  // Cloned before anything is assigned, so a clone that throws leaves this node unchanged.
  std::unique_ptr<CQVQueryInfo> query = qv::CloneQuery(other.query_.get());
  SelectItem::operator=(other);
  query_ = std::move(query);
  return *this;
}

SelectItemSubQuery::~SelectItemSubQuery() = default;

SelectItem* SelectItemSubQuery::Clone() { return new SelectItemSubQuery(*this); }

void SelectItemSubQuery::SetQueryInfo(std::unique_ptr<CQVQueryInfo> query) { query_ = std::move(query); }
