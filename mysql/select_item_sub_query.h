// The MySQL form of a sub-query of a parsed query tree (kind 6): built from the sub-query's
// MySQL text, in parentheses.
#pragma once

#include "mysql/select_item.h"

class QV_EXPORT CQVMySQLSelectItemSubQuery : public CQVMySQLSelectItem {
 public:
  // Kind 6, no query.
  CQVMySQLSelectItemSubQuery();
  explicit CQVMySQLSelectItemSubQuery(const CQVMySQLSelectItemSubQuery* other);
  CQVMySQLSelectItemSubQuery(const CQVMySQLSelectItemSubQuery& other);
  // A node of the engine-neutral classes as a MySQL node: its query is copied into a MySQL
  // query description, its children converted.
  explicit CQVMySQLSelectItemSubQuery(const SelectItem& other, CQVQueryInfo* query);
  CQVMySQLSelectItemSubQuery& operator=(const CQVMySQLSelectItemSubQuery& other);
  ~CQVMySQLSelectItemSubQuery() override;

  SelectItem* Clone() override;
};
