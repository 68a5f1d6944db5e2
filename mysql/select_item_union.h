// The MySQL form of a union member of a parsed query tree (kind 8): built from the member query's
// MySQL text, in parentheses.
#pragma once

#include "mysql/select_item.h"

class QV_EXPORT CQVMySQLSelectItemUnion : public CQVMySQLSelectItem {
 public:
  // Kind 8, no query.
  CQVMySQLSelectItemUnion();
  explicit CQVMySQLSelectItemUnion(const CQVMySQLSelectItemUnion* other);
  CQVMySQLSelectItemUnion(const CQVMySQLSelectItemUnion& other);
  // A node of the engine-neutral classes as a MySQL node: its query is copied into a MySQL
  // query description, its children converted.
  explicit CQVMySQLSelectItemUnion(const SelectItem& other, CQVQueryInfo* query);
  CQVMySQLSelectItemUnion& operator=(const CQVMySQLSelectItemUnion& other);
  ~CQVMySQLSelectItemUnion() override;

  SelectItem* Clone() override;
};
