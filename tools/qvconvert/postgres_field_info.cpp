/*
 * Keeps a column's generic type, length, scale, default and flags in plain fields, and gives the
 * MySQL column made from it the type chosen for it. MapOnto depends on its order: the column
 * carries the grade's type while the mapping first sees it, then the chosen type, length and scale
 * go in, CheckMapping grades them, and the borrowed description is cleared again.
 */
#include "tools/qvconvert/postgres_field_info.h"

#include <string>

#include "core/field_type_mapping.h"
#include "base/format.h"
#include "base/text.h"
#include "mysql/description_functions.h"
#include "tools/qvconvert/tool_error.h"

CQVObjectInfo* CQVPostgresFieldInfo::Clone(int) {
  auto* copy = new CQVPostgresFieldInfo(*this);
  // The copy starts without a table; whoever takes it in must set one, and owns the returned
  // pointer.
  copy->SetTableInfo(nullptr);
  return copy;
}
bool CQVPostgresFieldInfo::operator==(CQVObjectInfo& other) { return qv::EqualsNoCase(GetName(), other.GetName()); }
bool CQVPostgresFieldInfo::operator!=(CQVObjectInfo& other) { return !(*this == other); }

int CQVPostgresFieldInfo::HaveLength() { return length_ > 0; }
int CQVPostgresFieldInfo::NeedLength() { return length_ > 0; }
int CQVPostgresFieldInfo::HaveScale() { return qv::EqualsNoCase(sqlType_, u"DECIMAL"); }
int CQVPostgresFieldInfo::HaveDefault() { return 1; }
std::u16string CQVPostgresFieldInfo::GetSQLTypeString() {
  // A length of 0 means the type has none: VARCHAR with 40 gives VARCHAR(40), TEXT with 0 gives
  // TEXT.
  if (length_ > 0) return qv::Format(u"%s(%ld)", sqlType_.c_str(), length_);
  return sqlType_;
}
std::u16string CQVPostgresFieldInfo::GetSrcTypeString() { return srcTypeString_; }
void CQVPostgresFieldInfo::SetSrcTypeString(const std::u16string& typeString) { srcTypeString_ = typeString; }
DataTypes CQVPostgresFieldInfo::GetDataType() { return kind_; }
std::u16string CQVPostgresFieldInfo::GetSQLType() { return sqlType_; }
long CQVPostgresFieldInfo::GetSQLLength() { return length_; }
long CQVPostgresFieldInfo::GetSQLScale() { return scale_; }
CQVVariant* CQVPostgresFieldInfo::GetDefault() { return &default_; }
int CQVPostgresFieldInfo::GetNULLable() { return nullable_; }
// PostgreSQL's own integer types are signed, so this is constant and SetUnsigned drops its
// argument.
int CQVPostgresFieldInfo::GetUnsigned() { return 0; }
int CQVPostgresFieldInfo::GetAutoIncrement() { return autoIncrement_; }
void CQVPostgresFieldInfo::SetSQLType(const std::u16string& type) { sqlType_ = type; }
void CQVPostgresFieldInfo::SetSQLLength(long length) { length_ = length; }
void CQVPostgresFieldInfo::SetSQLScale(long scale) { scale_ = scale; }
void CQVPostgresFieldInfo::SetDefault(const std::u16string& text, const std::u16string&) {
  default_ = CQVVariant(text);
}
void CQVPostgresFieldInfo::SetDefault(CQVVariant* value, const std::u16string&) {
  // The value is copied; a null pointer resets the default to an empty variant.
  default_ = value ? *value : CQVVariant();
}
void CQVPostgresFieldInfo::SetNULLable(int nullable) { nullable_ = nullable; }
void CQVPostgresFieldInfo::SetUnsigned(int) {}
void CQVPostgresFieldInfo::SetAutoIncrement(int autoIncrement) { autoIncrement_ = autoIncrement; }

void CQVPostgresFieldInfo::MapOnto(CQVFieldTypeMapping& mapping, CQVFieldInfo& column) {
  // The mapping keeps a copy of the column as it first sees it and grades against that copy:
  // it is to see the PostgreSQL type's closest MySQL form, not the generic one.
  column.SetTypeName(grade_.type);
  // Kind and length must be in place before SetField, which takes its copy for the comparison.
  column.SetDataType(grade_.kind);
  column.SetLength(static_cast<int>(grade_.length));
  mapping.SetField(&column);
  if (!mapping.CreateType(column.GetID(), choice_.type))
    throw ToolError("the type mapping refused " + qv::Utf16ToUtf8(choice_.type) + " for column \"" +
                    qv::Utf16ToUtf8(column.GetName()) + "\"");
  if (choice_.length > 0) {
    mapping.SetLength(qv::Utf8ToUtf16(std::to_string(choice_.length)));
    // The type list gives TIME and DATETIME no length: their fraction digits are set here.
    if (column.GetSQLLength() != choice_.length) column.SetSQLLength(choice_.length);
  }
  // Scale 0 is passed on, as DECIMAL(20,0) has one; only a negative scale skips the call.
  if (choice_.scale >= 0) mapping.UpdateScale(qv::Utf8ToUtf16(std::to_string(choice_.scale)));
  mapping.CheckMapping();
  // The ENUM labels go straight to the column, after the grading, and not through the mapping.
  if (!choice_.values.empty()) QVMySQLSetSQLTypeValues(&column, choice_.values);
  // Name, kind and length served the comparison only, so they go back to empty, unknown and -1.
  column.SetTypeName(std::u16string());
  column.SetDataType(DataTypeUnknown);
  column.SetLength(-1);
  column.SetDefault(&default_, std::u16string());
}
