// A column description of the dump writer: a MySQL column description of the dump kind.
#pragma once

#include "mysql/field_info.h"

class QV_EXPORT CQVMySQLDumpFieldInfo : public CQVMySQLFieldInfo {
 public:
  CQVMySQLDumpFieldInfo();
  // Takes every value of a MySQL (or dump) column description.
  explicit CQVMySQLDumpFieldInfo(const CQVMySQLFieldInfo& other);
  CQVMySQLDumpFieldInfo(const CQVMySQLDumpFieldInfo& other);
  // Takes every value; the column keeps its own owning table.
  CQVMySQLDumpFieldInfo& operator=(const CQVMySQLDumpFieldInfo& other);
  ~CQVMySQLDumpFieldInfo() override;

  DBTypes GetDBType() override;
  CQVObjectInfo* Clone(int selectedOnly) override;
};
