/*
 * Builds the table of MySQL column types that a source column may be mapped to, and applies a
 * chosen type to the target column description. The constructor fills the table once, with the
 * VARCHAR limit taken from the server version. CreateType then looks the chosen name up there and
 * uses the record to decide which length, modifiers and extra text the target may carry.
 * UpdateScale adjusts the same target afterwards, while HaveConvert answers from the two type
 * names alone, without the table.
 */
#include "mysql/field_type_mapping.h"

#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/field_info.h"
#include "mysql/version.h"

namespace {

// Marks a length, minimum or maximum that a type does not have; CreateType tests the record's
// length against it to drop a leftover length.
constexpr int kNone = -1;
constexpr int kVarcharMaxLong = 15000;
constexpr int kVarcharMaxShort = 255;
// Servers after this one take string VARCHAR columns longer than 255 characters.
constexpr CQVMySQLVersion kLongVarcharAfter{5, 0, 3};

}  // namespace

namespace qv {

// The comparison is strict: 5.0.3 itself still gives 255, while 5.0.4 gives 15000. An unknown
// (empty) version gets the smaller limit, which servers on both sides of the boundary accept.
int MySQLMappedVarcharMax(const std::u16string& version) {
  if (version.empty()) return kVarcharMaxShort;
  return ParseMySQLVersion(version) > kLongVarcharAfter ? kVarcharMaxLong : kVarcharMaxShort;
}

}  // namespace qv

CQVFieldTypeMappingMySQL::CQVFieldTypeMappingMySQL(const std::u16string& version) : CQVFieldTypeMapping(version) {
  CreateMap();
}

CQVFieldTypeMappingMySQL::~CQVFieldTypeMappingMySQL() = default;

// The kind groups the entries, so one name may occur under several kinds, as BIT does under
// Boolean and Number. CreateType searches by name alone.
void CQVFieldTypeMappingMySQL::CreateMap() {
  const int varcharMax = qv::MySQLMappedVarcharMax(version_);
  //      name            kind                rank len    min    max         auto unsigned last
  AddType(u"BOOL", DataTypeBoolean, 1, kNone, kNone, kNone, 0, 0, 1);
  AddType(u"BIT", DataTypeBoolean, 2, 1, 1, 64, 1, 1, 1);
  AddType(u"CHAR", DataTypeString, 1, 255, 1, 255, 0, 0, 1);
  AddType(u"VARCHAR", DataTypeString, 1, 255, 1, varcharMax, 0, 0, 1);
  AddType(u"TINYBLOB", DataTypeString, 1, kNone, kNone, kNone, 0, 0, 0);
  AddType(u"TINYTEXT", DataTypeString, 1, kNone, kNone, kNone, 0, 0, 0);
  AddType(u"BLOB", DataTypeString, 2, kNone, kNone, kNone, 0, 0, 0);
  AddType(u"TEXT", DataTypeString, 2, kNone, kNone, kNone, 0, 0, 0);
  AddType(u"MEDIUMBLOB", DataTypeString, 3, kNone, kNone, kNone, 0, 0, 0);
  AddType(u"MEDIUMTEXT", DataTypeString, 3, kNone, kNone, kNone, 0, 0, 0);
  AddType(u"LONGBLOB", DataTypeString, 4, kNone, kNone, kNone, 0, 0, 0);
  AddType(u"LONGTEXT", DataTypeString, 4, kNone, kNone, kNone, 0, 0, 0);
  AddType(kSeparatorName, DataTypeString, 1, 255, 1, 255, 0, 0, 1);
  AddType(u"TINYINT", DataTypeNumber, 1, kNone, kNone, kNone, 1, 1, 1);
  AddType(u"BIT", DataTypeNumber, 2, 1, 1, 64, 1, 1, 1);
  AddType(u"SMALLINT", DataTypeNumber, 2, kNone, kNone, kNone, 1, 1, 1);
  AddType(u"MEDIUMINT", DataTypeNumber, 3, kNone, kNone, kNone, 1, 1, 1);
  AddType(u"INT", DataTypeNumber, 4, kNone, kNone, kNone, 1, 1, 1);
  AddType(u"BIGINT", DataTypeNumber, 8, kNone, kNone, kNone, 1, 1, 1);
  AddType(u"FLOAT", DataTypeNumber, 4, 10, kNone, kNone, 0, 0, 1);
  AddType(u"DOUBLE", DataTypeNumber, 8, 10, kNone, kNone, 0, 0, 1);
  AddType(u"DECIMAL", DataTypeNumber, 8, 10, kNone, kNone, 0, 0, 1);
  AddType(kSeparatorName, DataTypeNumber, 4, 10, kNone, kNone, 0, 0, 1);
  AddType(u"YEAR", DataTypeDateTime, 1, kNone, kNone, kNone, 0, 0, 1);
  AddType(u"DATE", DataTypeDateTime, 3, kNone, kNone, kNone, 0, 0, 1);
  AddType(u"TIME", DataTypeDateTime, 3, kNone, kNone, kNone, 0, 0, 1);
  AddType(u"DATETIME", DataTypeDateTime, 8, kNone, kNone, kNone, 0, 0, 1);
  AddType(u"TIMESTAMP", DataTypeDateTime, 5, kNone, kNone, kNone, 0, 0, 1);
  AddType(u"DATE(3)", DataTypeDateTime, 3, kNone, kNone, kNone, 0, 0, 1);
  AddType(u"TIME(3)", DataTypeDateTime, 3, kNone, kNone, kNone, 0, 0, 1);
  AddType(u"DATETIME(3)", DataTypeDateTime, 8, kNone, kNone, kNone, 0, 0, 1);
  AddType(u"TIMESTAMP(3)", DataTypeDateTime, 5, kNone, kNone, kNone, 0, 0, 1);
  AddType(u"MEDIUMBLOB", DataTypeBinary, 3, kNone, kNone, kNone, 0, 0, 0);
  AddType(u"LONGBLOB", DataTypeBinary, 4, kNone, kNone, kNone, 0, 0, 0);
  AddType(u"VARCHAR", DataTypeBinary, 1, 255, 1, 15000, 0, 0, 1);
}

// Returns target_ itself, modified in place, not a new object. The null returns and the exception
// all come before the first change, so a failed call leaves both source_ and the target as they
// were.
CQVFieldInfo* CQVFieldTypeMappingMySQL::CreateType(const std::u16string& columnId, const std::u16string& typeName) {
  if (columnId.empty() || typeName.empty()) return nullptr;
  CQVFieldInfo* source = FindKeptCopy(columnId);
  if (!source || !target_) return nullptr;
  auto* column = dynamic_cast<CQVMySQLFieldInfo*>(target_);
  if (!column) throw CQVMySQLException(EngineErrors::WrongDatabaseType);
  source_ = source;

  column->SetSQLType(typeName);
  const FieldTypeRecord* record = FindType(typeName);
  // INT, for example, is listed with kNone, so a 255 left from an earlier VARCHAR becomes 0.
  // VARCHAR has a listed length, so the target's current one stays.
  if (record && record->length == kNone) {
    column->SetSQLLength(0);
    if (column->HaveScale()) column->SetSQLScale(0);
  }
  if (record && record->isUnsigned) {
    if (source->GetUnsigned()) column->SetSQLTypeModifiers(u"UNSIGNED");
  } else if (record) {
    // A type that cannot be unsigned must not keep the word from an earlier choice: the
    // server refuses, say, VARCHAR(255) UNSIGNED.
    column->SetUnsigned(0);
  }
  // Both the source column and the chosen type must allow it: an auto-increment INT mapped to
  // DECIMAL loses the word. Either branch replaces the whole extra text.
  if (source->GetAutoIncrement() && record && record->autoIncrement) {
    column->SetSQLTypeExtra(u"AUTO_INCREMENT");
  } else {
    column->SetSQLTypeExtra(std::u16string());
    column->SetSrcTypeString(std::u16string());
  }
  column->SetNULLable(source->GetNULLable());
  return column;
}

// CheckMapping runs even when the type takes no scale; only a missing target skips it.
void CQVFieldTypeMappingMySQL::UpdateScale(const std::u16string& text) {
  if (!target_) return;
  if (target_->HaveScale()) target_->SetSQLScale(qv::LeadingInt(text));
  CheckMapping();
}

void CQVFieldTypeMappingMySQL::Clear() {}

// Refuses only the listed pairs, in any letter case. Direction matters: TIME to DATE gives 0, DATE
// to TIME gives 1.
int CQVFieldTypeMappingMySQL::HaveConvert(const std::u16string& from, const std::u16string& to) {
  if (qv::EqualsNoCase(to, u"BOOL")) return 0;
  if (qv::EqualsNoCase(from, u"TIME") && (qv::EqualsNoCase(to, u"DATE") || qv::EqualsNoCase(to, u"YEAR"))) return 0;
  if (qv::EqualsNoCase(to, u"VARBINARY")) return 0;
  return 1;
}
