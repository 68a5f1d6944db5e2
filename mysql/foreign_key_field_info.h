// One column pair of a MySQL foreign-key description: the column and the referenced column.
#pragma once

#include <string>

#include "core/foreign_key_field_info.h"

class QV_EXPORT CQVMySQLForeignKeyFieldInfo : public CQVForeignKeyFieldInfo {
 public:
  CQVMySQLForeignKeyFieldInfo();
  CQVMySQLForeignKeyFieldInfo(const std::u16string& fieldId, const std::u16string& referencedFieldId);
  CQVMySQLForeignKeyFieldInfo(const CQVMySQLForeignKeyFieldInfo& other);
  CQVMySQLForeignKeyFieldInfo& operator=(const CQVMySQLForeignKeyFieldInfo& other);
  ~CQVMySQLForeignKeyFieldInfo() override;

  CQVForeignKeyFieldInfo* Clone() override;
  DBTypes GetDBType() override;
  // Equal when both column IDs and both referenced column IDs are equal (exact comparison).
  bool operator==(CQVForeignKeyFieldInfo& other) override;
  bool operator!=(CQVForeignKeyFieldInfo& other) override;
};
