// One column pair of a dump foreign-key description.
#pragma once

#include "mysql/foreign_key_field_info.h"

// Declares no data of its own; it changes the reported kind and what Clone builds, so a copy made
// through a base pointer remains a dump pair.
class QV_EXPORT CQVMySQLDumpForeignKeyFieldInfo : public CQVMySQLForeignKeyFieldInfo {
 public:
  CQVMySQLDumpForeignKeyFieldInfo();
  CQVMySQLDumpForeignKeyFieldInfo(const std::u16string& fieldId, const std::u16string& referencedFieldId);
  explicit CQVMySQLDumpForeignKeyFieldInfo(const CQVMySQLForeignKeyFieldInfo& other);
  CQVMySQLDumpForeignKeyFieldInfo(const CQVMySQLDumpForeignKeyFieldInfo& other);
  ~CQVMySQLDumpForeignKeyFieldInfo() override;

  CQVForeignKeyFieldInfo* Clone() override;
  DBTypes GetDBType() override;
};
