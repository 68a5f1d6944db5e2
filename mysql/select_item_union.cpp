/*
 * Constructs, converts and clones union member items. With no fields of its own the class leaves
 * copying and assignment to its base, and Clone goes through the pointer constructor into the copy
 * constructor.
 */
#include "mysql/select_item_union.h"

#include "core/query_info.h"
#include "engine/mysql_exception.h"
#include "mysql/query_info.h"

CQVMySQLSelectItemUnion::CQVMySQLSelectItemUnion() { kind_ = SelectItemUnionKind; }

CQVMySQLSelectItemUnion::CQVMySQLSelectItemUnion(const CQVMySQLSelectItemUnion* other)
    : CQVMySQLSelectItemUnion(*qv::RequireArgument(other)) {}

CQVMySQLSelectItemUnion::CQVMySQLSelectItemUnion(const CQVMySQLSelectItemUnion& other) : CQVMySQLSelectItem(other) {}

CQVMySQLSelectItemUnion::CQVMySQLSelectItemUnion(const SelectItem& other, CQVQueryInfo* query)
    : CQVMySQLSelectItem(other) {
  // Only the query is converted here, from the argument; kind_ stays as the base constructor
  // leaves it.
  query_ = qv::ToMySQLQuery(query);
}

CQVMySQLSelectItemUnion& CQVMySQLSelectItemUnion::operator=(const CQVMySQLSelectItemUnion& other) {
  CQVMySQLSelectItem::operator=(other);
  return *this;
}

CQVMySQLSelectItemUnion::~CQVMySQLSelectItemUnion() = default;

SelectItem* CQVMySQLSelectItemUnion::Clone() { return new CQVMySQLSelectItemUnion(this); }
