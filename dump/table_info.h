// A table description of the dump writer. Its options are stored in the settings section
// "MySQLDump", and its two copy options go together: a dump cannot hold rows of a table
// whose structure it does not hold, so copying data turns copying the structure on, and not
// copying the structure turns copying data off.
#pragma once

#include "mysql/table_info.h"

class QV_EXPORT CQVMySQLDumpTableInfo : public CQVMySQLTableInfo {
 public:
  CQVMySQLDumpTableInfo();
  // Takes every value and every part of a MySQL (or dump) table description, selected or
  // not; the parts become dump descriptions.
  explicit CQVMySQLDumpTableInfo(const CQVMySQLTableInfo& other, int selectedOnly = 0);
  CQVMySQLDumpTableInfo(const CQVMySQLDumpTableInfo& other, int selectedOnly = 0);
  ~CQVMySQLDumpTableInfo() override;

  DBTypes GetDBType() override;
  CQVObjectInfo* Clone(int selectedOnly) override;
  // Off also turns copying data off.
  void SetCopyStructure(int v) override;
  // On also turns copying the structure on.
  void SetCopyData(int v) override;

 private:
  void ConvertParts();
};
