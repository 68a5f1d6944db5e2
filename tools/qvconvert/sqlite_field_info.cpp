/*
 * Keeps one SQLite column behind the engine's generic field interface as plain stored values.
 * Setters overwrite what getters return, with no checks between them, and the server version
 * arguments of the default setters are ignored. Only the unsigned flag is fixed at 0, as SQLite
 * has no unsigned column types.
 */
#include "tools/qvconvert/sqlite_field_info.h"

#include "base/format.h"
#include "base/text.h"

CQVObjectInfo* CQVSqliteFieldInfo::Clone(int) {
  auto* copy = new CQVSqliteFieldInfo(*this);
  // The copy constructor brings the original's table along; the copy must not claim to belong to
  // it.
  copy->SetTableInfo(nullptr);
  return copy;
}
bool CQVSqliteFieldInfo::operator==(CQVObjectInfo& other) { return qv::EqualsNoCase(GetName(), other.GetName()); }
bool CQVSqliteFieldInfo::operator!=(CQVObjectInfo& other) { return !(*this == other); }

int CQVSqliteFieldInfo::HaveLength() { return length_ > 0; }
int CQVSqliteFieldInfo::NeedLength() { return length_ > 0; }
int CQVSqliteFieldInfo::HaveScale() { return qv::EqualsNoCase(sqlType_, u"DECIMAL"); }
int CQVSqliteFieldInfo::HaveDefault() { return 1; }
std::u16string CQVSqliteFieldInfo::GetSQLTypeString() {
  // The length appears only when it is set: TEXT with length 20 reads TEXT(20), and with length 0
  // plain TEXT.
  if (length_ > 0) return qv::Format(u"%s(%ld)", sqlType_.c_str(), length_);
  return sqlType_;
}
std::u16string CQVSqliteFieldInfo::GetSrcTypeString() { return srcTypeString_; }
void CQVSqliteFieldInfo::SetSrcTypeString(const std::u16string& typeString) { srcTypeString_ = typeString; }
DataTypes CQVSqliteFieldInfo::GetDataType() { return kind_; }
std::u16string CQVSqliteFieldInfo::GetSQLType() { return sqlType_; }
long CQVSqliteFieldInfo::GetSQLLength() { return length_; }
long CQVSqliteFieldInfo::GetSQLScale() { return scale_; }
CQVVariant* CQVSqliteFieldInfo::GetDefault() { return &default_; }
int CQVSqliteFieldInfo::GetNULLable() { return nullable_; }
int CQVSqliteFieldInfo::GetUnsigned() { return 0; }
int CQVSqliteFieldInfo::GetAutoIncrement() { return autoIncrement_; }
void CQVSqliteFieldInfo::SetSQLType(const std::u16string& type) { sqlType_ = type; }
void CQVSqliteFieldInfo::SetSQLLength(long length) { length_ = length; }
void CQVSqliteFieldInfo::SetSQLScale(long scale) { scale_ = scale; }
void CQVSqliteFieldInfo::SetDefault(const std::u16string& text, const std::u16string&) { default_ = CQVVariant(text); }
void CQVSqliteFieldInfo::SetDefault(CQVVariant* value, const std::u16string&) {
  // A null pointer clears the default to an empty variant instead of being dereferenced.
  default_ = value ? *value : CQVVariant();
}
void CQVSqliteFieldInfo::SetNULLable(int nullable) { nullable_ = nullable; }
void CQVSqliteFieldInfo::SetUnsigned(int) {}
void CQVSqliteFieldInfo::SetAutoIncrement(int autoIncrement) { autoIncrement_ = autoIncrement; }
