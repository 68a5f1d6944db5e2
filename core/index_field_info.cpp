/*
 * Implements the engine-neutral description of one index column as a plain value that can be
 * copied.
 */
#include "core/index_field_info.h"

CQVIndexFieldInfo::CQVIndexFieldInfo() = default;
CQVIndexFieldInfo::CQVIndexFieldInfo(const std::u16string& fieldId) : fieldId_(fieldId) {}
CQVIndexFieldInfo::CQVIndexFieldInfo(const CQVIndexFieldInfo& other) = default;
CQVIndexFieldInfo& CQVIndexFieldInfo::operator=(const CQVIndexFieldInfo& other) = default;
CQVIndexFieldInfo::~CQVIndexFieldInfo() = default;

std::u16string CQVIndexFieldInfo::GetFieldName() { return fieldName_; }
CQVIndexFieldInfo* CQVIndexFieldInfo::Clone() { return new CQVIndexFieldInfo(*this); }
DBTypes CQVIndexFieldInfo::GetDBType() { return DBTypeNone; }
// Compares engine kinds only; two objects of this base class are equal whatever their columns,
// since both report DBTypeNone.
bool CQVIndexFieldInfo::operator==(CQVIndexFieldInfo& other) { return GetDBType() == other.GetDBType(); }
bool CQVIndexFieldInfo::operator!=(CQVIndexFieldInfo& other) { return !(*this == other); }
