/*
 * Implements one column pair of a foreign key as a plain value whose copies are independent. Names
 * may be empty while IDs are set, as after the constructor taking two IDs.
 */
#include "core/foreign_key_field_info.h"

CQVForeignKeyFieldInfo::CQVForeignKeyFieldInfo() = default;
CQVForeignKeyFieldInfo::CQVForeignKeyFieldInfo(const CQVForeignKeyFieldInfo& other) = default;
CQVForeignKeyFieldInfo::CQVForeignKeyFieldInfo(const std::u16string& fieldId, const std::u16string& referencedFieldId)
    : fieldId_(fieldId), referencedFieldId_(referencedFieldId) {}
CQVForeignKeyFieldInfo& CQVForeignKeyFieldInfo::operator=(const CQVForeignKeyFieldInfo& other) = default;
CQVForeignKeyFieldInfo::~CQVForeignKeyFieldInfo() = default;

CQVForeignKeyFieldInfo* CQVForeignKeyFieldInfo::Clone() { return new CQVForeignKeyFieldInfo(*this); }
DBTypes CQVForeignKeyFieldInfo::GetDBType() { return DBTypeNone; }

// Names do not take part, so pairs with equal IDs but different names are equal.
bool CQVForeignKeyFieldInfo::operator==(CQVForeignKeyFieldInfo& other) {
  return fieldId_ == other.fieldId_ && referencedFieldId_ == other.referencedFieldId_;
}

// Goes through the virtual equality, so an engine that overrides that one changes both.
bool CQVForeignKeyFieldInfo::operator!=(CQVForeignKeyFieldInfo& other) { return !(*this == other); }
