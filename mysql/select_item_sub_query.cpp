/*
 * Constructs, converts and clones sub-query items. The class adds no fields, so copying and
 * assignment are left to the base class, and the pointer constructor, which Clone uses, ends in
 * the copy constructor.
 */
#include "mysql/select_item_sub_query.h"

#include "core/query_info.h"
#include "engine/mysql_exception.h"
#include "mysql/query_info.h"

CQVMySQLSelectItemSubQuery::CQVMySQLSelectItemSubQuery() { kind_ = SelectItemSubQueryKind; }

CQVMySQLSelectItemSubQuery::CQVMySQLSelectItemSubQuery(const CQVMySQLSelectItemSubQuery* other)
    : CQVMySQLSelectItemSubQuery(*qv::RequireArgument(other)) {}

CQVMySQLSelectItemSubQuery::CQVMySQLSelectItemSubQuery(const CQVMySQLSelectItemSubQuery& other)
    : CQVMySQLSelectItem(other) {}

CQVMySQLSelectItemSubQuery::CQVMySQLSelectItemSubQuery(const SelectItem& other, CQVQueryInfo* query)
    : CQVMySQLSelectItem(other) {
  // Set after the base has taken over the item. kind_ is not set here, so it stays as the base
  // constructor leaves it.
  query_ = qv::ToMySQLQuery(query);
}

CQVMySQLSelectItemSubQuery& CQVMySQLSelectItemSubQuery::operator=(const CQVMySQLSelectItemSubQuery& other) {
  CQVMySQLSelectItem::operator=(other);
  return *this;
}

CQVMySQLSelectItemSubQuery::~CQVMySQLSelectItemSubQuery() = default;

SelectItem* CQVMySQLSelectItemSubQuery::Clone() { return new CQVMySQLSelectItemSubQuery(this); }
