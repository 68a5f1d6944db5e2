/*
 * Builds foreign-key descriptions of the dump kind: the base class copies the values, then both
 * copying constructors run ConvertPairs so that the MySQL pairs follow the key's kind.
 */
#include "dump/foreign_key_info.h"

#include <memory>

#include "dump/foreign_key_field_info.h"

CQVMySQLDumpForeignKeyInfo::CQVMySQLDumpForeignKeyInfo() = default;

CQVMySQLDumpForeignKeyInfo::CQVMySQLDumpForeignKeyInfo(const CQVMySQLForeignKeyInfo& other)
    : CQVMySQLForeignKeyInfo(other) {
  ConvertPairs();
}

CQVMySQLDumpForeignKeyInfo::CQVMySQLDumpForeignKeyInfo(const CQVMySQLDumpForeignKeyInfo& other)
    : CQVMySQLForeignKeyInfo(other) {
  ConvertPairs();
}

CQVMySQLDumpForeignKeyInfo::~CQVMySQLDumpForeignKeyInfo() = default;

// Dump pairs are kept, and a pair that is not a MySQL one stays as it is. The replacement is built
// before the assignment frees the old pair it reads from.
void CQVMySQLDumpForeignKeyInfo::ConvertPairs() {
  for (auto& pair : fields_) {
    if (pair->GetDBType() == DBTypeMySQLDump) continue;
    if (auto* mysql = dynamic_cast<CQVMySQLForeignKeyFieldInfo*>(pair.get()))
      pair = std::make_unique<CQVMySQLDumpForeignKeyFieldInfo>(*mysql);
  }
}

DBTypes CQVMySQLDumpForeignKeyInfo::GetDBType() { return DBTypeMySQLDump; }
CQVObjectInfo* CQVMySQLDumpForeignKeyInfo::Clone(int) { return new CQVMySQLDumpForeignKeyInfo(*this); }
