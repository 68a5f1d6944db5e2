// A database description of the dump writer: a MySQL database description of the dump kind.
#pragma once

#include "mysql/database_info.h"

class QV_EXPORT CQVMySQLDumpDatabaseInfo : public CQVMySQLDatabaseInfo {
 public:
  CQVMySQLDumpDatabaseInfo();
  CQVMySQLDumpDatabaseInfo(const CQVMySQLDumpDatabaseInfo& other, int selectedOnly = 0);
  ~CQVMySQLDumpDatabaseInfo() override;

  DBTypes GetDBType() override;
  CQVObjectInfo* Clone(int selectedOnly) override;
};
