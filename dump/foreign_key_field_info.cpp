/*
 * Builds dump-kind column pairs, either from two field ids or from an existing MySQL pair, and
 * leaves the values to the base class. The conversion from a MySQL pair is what
 * CQVMySQLDumpForeignKeyInfo uses to bring its pairs to the dump kind.
 */
#include "dump/foreign_key_field_info.h"

CQVMySQLDumpForeignKeyFieldInfo::CQVMySQLDumpForeignKeyFieldInfo() = default;
CQVMySQLDumpForeignKeyFieldInfo::CQVMySQLDumpForeignKeyFieldInfo(const std::u16string& fieldId,
                                                                 const std::u16string& referencedFieldId)
    : CQVMySQLForeignKeyFieldInfo(fieldId, referencedFieldId) {}
CQVMySQLDumpForeignKeyFieldInfo::CQVMySQLDumpForeignKeyFieldInfo(const CQVMySQLForeignKeyFieldInfo& other)
    : CQVMySQLForeignKeyFieldInfo(other) {}
CQVMySQLDumpForeignKeyFieldInfo::CQVMySQLDumpForeignKeyFieldInfo(const CQVMySQLDumpForeignKeyFieldInfo& other) =
    default;
CQVMySQLDumpForeignKeyFieldInfo::~CQVMySQLDumpForeignKeyFieldInfo() = default;

CQVForeignKeyFieldInfo* CQVMySQLDumpForeignKeyFieldInfo::Clone() { return new CQVMySQLDumpForeignKeyFieldInfo(*this); }
DBTypes CQVMySQLDumpForeignKeyFieldInfo::GetDBType() { return DBTypeMySQLDump; }
