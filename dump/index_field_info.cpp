/*
 * Describes one column of a dump index: the base class holds the values, and this class adds the
 * dump kind, a matching Clone and comparisons that take the kind into account.
 */
#include "dump/index_field_info.h"

CQVMySQLDumpIndexFieldInfo::CQVMySQLDumpIndexFieldInfo() = default;
CQVMySQLDumpIndexFieldInfo::CQVMySQLDumpIndexFieldInfo(const std::u16string& fieldId, int order, int nullable,
                                                       int subPart)
    : CQVMySQLIndexFieldInfo(fieldId, order, nullable, subPart) {}
CQVMySQLDumpIndexFieldInfo::CQVMySQLDumpIndexFieldInfo(const CQVMySQLIndexFieldInfo& other)
    : CQVMySQLIndexFieldInfo(other) {}
CQVMySQLDumpIndexFieldInfo::CQVMySQLDumpIndexFieldInfo(const CQVMySQLDumpIndexFieldInfo& other) = default;
CQVMySQLDumpIndexFieldInfo::~CQVMySQLDumpIndexFieldInfo() = default;

CQVIndexFieldInfo* CQVMySQLDumpIndexFieldInfo::Clone() { return new CQVMySQLDumpIndexFieldInfo(*this); }
DBTypes CQVMySQLDumpIndexFieldInfo::GetDBType() { return DBTypeMySQLDump; }

// The kind is tested first, so a plain MySQL description with equal values still compares as
// different.
bool CQVMySQLDumpIndexFieldInfo::operator==(CQVIndexFieldInfo& other) {
  return other.GetDBType() == DBTypeMySQLDump && CQVMySQLIndexFieldInfo::operator==(other);
}

// Negates the comparison above, so the kind test counts here too and the two operators cannot
// disagree.
bool CQVMySQLDumpIndexFieldInfo::operator!=(CQVIndexFieldInfo& other) { return !(*this == other); }
