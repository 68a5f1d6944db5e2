// A foreign-key description of the dump writer: a MySQL foreign key of the dump kind.
#pragma once

#include "mysql/foreign_key_info.h"

class QV_EXPORT CQVMySQLDumpForeignKeyInfo : public CQVMySQLForeignKeyInfo {
 public:
  CQVMySQLDumpForeignKeyInfo();
  // Takes every value of a MySQL (or dump) foreign key; its pairs become dump pairs.
  explicit CQVMySQLDumpForeignKeyInfo(const CQVMySQLForeignKeyInfo& other);
  CQVMySQLDumpForeignKeyInfo(const CQVMySQLDumpForeignKeyInfo& other);
  ~CQVMySQLDumpForeignKeyInfo() override;

  DBTypes GetDBType() override;
  CQVObjectInfo* Clone(int selectedOnly) override;

 private:
  void ConvertPairs();
};
