/*
 * Adds to the base column pair its MySQL type, copying with new, and comparison; inequality is
 * derived from equality, so the two cannot disagree.
 */
#include "mysql/foreign_key_field_info.h"

CQVMySQLForeignKeyFieldInfo::CQVMySQLForeignKeyFieldInfo() = default;
CQVMySQLForeignKeyFieldInfo::CQVMySQLForeignKeyFieldInfo(const std::u16string& fieldId,
                                                         const std::u16string& referencedFieldId)
    : CQVForeignKeyFieldInfo(fieldId, referencedFieldId) {}
CQVMySQLForeignKeyFieldInfo::CQVMySQLForeignKeyFieldInfo(const CQVMySQLForeignKeyFieldInfo& other) = default;
CQVMySQLForeignKeyFieldInfo& CQVMySQLForeignKeyFieldInfo::operator=(const CQVMySQLForeignKeyFieldInfo& other) = default;
CQVMySQLForeignKeyFieldInfo::~CQVMySQLForeignKeyFieldInfo() = default;

CQVForeignKeyFieldInfo* CQVMySQLForeignKeyFieldInfo::Clone() { return new CQVMySQLForeignKeyFieldInfo(*this); }
DBTypes CQVMySQLForeignKeyFieldInfo::GetDBType() { return DBTypeMySQL; }

// Names take no part, so two pairs just parsed from a clause, whose IDs are still empty, compare
// equal whatever columns they name.
bool CQVMySQLForeignKeyFieldInfo::operator==(CQVForeignKeyFieldInfo& other) {
  return GetFieldID() == other.GetFieldID() && GetReferencedFieldID() == other.GetReferencedFieldID();
}

bool CQVMySQLForeignKeyFieldInfo::operator!=(CQVForeignKeyFieldInfo& other) { return !(*this == other); }
