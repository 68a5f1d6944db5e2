/*
 * Marks a MySQL database description as one of the dump kind; beyond the reported type and the
 * class that Clone makes, it relies on the base.
 */
#include "dump/database_info.h"

CQVMySQLDumpDatabaseInfo::CQVMySQLDumpDatabaseInfo() = default;
CQVMySQLDumpDatabaseInfo::CQVMySQLDumpDatabaseInfo(const CQVMySQLDumpDatabaseInfo& other, int selectedOnly)
    : CQVMySQLDatabaseInfo(other, selectedOnly) {}
CQVMySQLDumpDatabaseInfo::~CQVMySQLDumpDatabaseInfo() = default;

DBTypes CQVMySQLDumpDatabaseInfo::GetDBType() { return DBTypeMySQLDump; }
CQVObjectInfo* CQVMySQLDumpDatabaseInfo::Clone(int selectedOnly) {
  return new CQVMySQLDumpDatabaseInfo(*this, selectedOnly);
}
