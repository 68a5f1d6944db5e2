/*
 * Turns a change to one column of a dump table into a written ALTER TABLE statement and then into
 * an updated description. Create binds the object to a table, its connection and the description
 * at a position, and must succeed before a setter can run. Each setter fills a Change and hands it
 * to Run, which has MakeChangeFieldQuery restate the column, writes the text through the
 * connection, updates the description and binds again. DumpColumnType supplies the type part of
 * that text.
 */
#include "dump/field.h"

#include "base/format.h"
#include "core/table_info.h"
#include "base/text.h"
#include "dump/field_info.h"
#include "dump/table.h"
#include "engine/mysql_exception.h"

namespace {

constexpr char16_t kChangeColumnQuoted[] = u"ALTER TABLE `%s` CHANGE COLUMN `%s` `%s` %s %s %s %s;";
constexpr char16_t kChangeColumnBare[] = u"ALTER TABLE %s CHANGE COLUMN %s %s %s %s %s %s;";
constexpr char16_t kNull[] = u"NULL";
constexpr char16_t kNotNull[] = u"NOT NULL";

// Applies a change to a column description; the default goes in from the value's text.
void Apply(CQVMySQLFieldInfo& column, const CQVMySQLDumpField::Change& change) {
  if (change.name) column.SetName(*change.name);
  // SetSQLType corrects the type in the same way for the stored description, so the statement and
  // the dump hold the same spelling.
  if (change.type) column.SetSQLType(column.CorrectSQLSynonymous(*change.type));
  if (change.modifiers) column.SetSQLTypeModifiers(*change.modifiers);
  if (change.values) column.SetSQLTypeValues(*change.values);
  // Only the text NOT NULL, in either letter case, makes the column refuse nulls; other text makes
  // it nullable.
  if (change.nullText) column.SetNULLable(qv::EqualsNoCase(*change.nullText, kNotNull) ? 0 : 1);
  if (change.extra) column.SetSQLTypeExtra(*change.extra);
  if (change.length) column.SetSQLLength(*change.length);
  if (change.scale) column.SetSQLScale(*change.scale);
  if (change.collation) column.SetFieldCollation(*change.collation);
  // A null pointer leaves the default alone, so callers with no default to give pass a pointer to
  // an empty variant, which still replaces the old one.
  if (change.defaultValue) column.SetDefault(change.defaultValue, u"");
}

}  // namespace

CQVMySQLDumpField::CQVMySQLDumpField() = default;
CQVMySQLDumpField::~CQVMySQLDumpField() = default;

CQVMySQLDumpFieldInfo* CQVMySQLDumpField::RequireInfo() const {
  qv::RequireArgument(column_);
  return column_;
}

void CQVMySQLDumpField::Create(CQVTable* table, const std::u16string& name) {
  auto* dumpTable = dynamic_cast<CQVMySQLDumpTable*>(table);
  if (!dumpTable) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
  const int at = dumpTable->GetFieldIndexByName(name);
  if (at < 0) throw CQVMySQLException(NeutralErrors::DeleteFieldNotFound);
  Create(dumpTable, at);
}

// Checks everything before assigning a member, so a Create that throws leaves the earlier binding
// as it was. With three columns, positions 0 to 2 are in range and 3 throws DeleteFieldNotFound.
void CQVMySQLDumpField::Create(CQVMySQLDumpTable* table, int position) {
  qv::RequireArgument(table);
  CQVTableInfo* info = table->GetTableInfo();
  if (!info || position < 0 || position >= info->GetFieldCount())
    throw CQVMySQLException(NeutralErrors::DeleteFieldNotFound);
  auto* column = dynamic_cast<CQVMySQLDumpFieldInfo*>(info->GetField(position));
  if (!column) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
  dumpTable_ = table;
  dumpConnection_ = table->GetDatabaseConnection();
  column_ = column;
  position_ = position;
}

std::u16string CQVMySQLDumpField::GetFieldName() { return RequireInfo()->GetName(); }
std::u16string CQVMySQLDumpField::GetSQLType() { return RequireInfo()->GetSQLType(); }
long CQVMySQLDumpField::GetSQLLength() { return RequireInfo()->GetSQLLength(); }
long CQVMySQLDumpField::GetSQLScale() { return RequireInfo()->GetSQLScale(); }
CQVVariant* CQVMySQLDumpField::GetDefault() { return RequireInfo()->GetDefault(); }
int CQVMySQLDumpField::GetNullable() { return RequireInfo()->GetNULLable(); }
int CQVMySQLDumpField::GetAutoIncrement() { return RequireInfo()->GetAutoIncrement(); }
int CQVMySQLDumpField::GetUnsigned() { return RequireInfo()->GetUnsigned(); }
std::u16string CQVMySQLDumpField::GetFieldCollation() { return RequireInfo()->GetFieldCollation(); }
// Returns null before Create, unlike the getters that go through RequireInfo.
CQVFieldInfo* CQVMySQLDumpField::GetFieldInfo() { return column_; }
std::u16string CQVMySQLDumpField::GetExtra() { return RequireInfo()->GetSQLTypeExtra(); }
std::u16string CQVMySQLDumpField::GetSQLTypeModifiers() { return RequireInfo()->GetSQLTypeModifiers(); }
std::u16string CQVMySQLDumpField::GetSQLTypeValues() { return RequireInfo()->GetSQLTypeValues(); }
std::u16string CQVMySQLDumpField::GetSQLTypeString() { return RequireInfo()->BuildTypeString(); }

CQVMySQLDumpDatabaseConnection* CQVMySQLDumpField::GetDatabaseConnection() { return dumpConnection_; }
CQVTableSet* CQVMySQLDumpField::GetTableSet() { return dumpTable_ ? dumpTable_->GetTableSet() : nullptr; }
CQVTable* CQVMySQLDumpField::GetTable() { return dumpTable_; }

std::u16string CQVMySQLDumpField::MakeChangeFieldQuery(const Change& change) {
  CQVMySQLDumpFieldInfo* column = RequireInfo();
  if (!dumpConnection_ || !dumpTable_) throw CQVMySQLException(EngineErrors::InvalidArgument);
  // The change goes into a copy, so building the text, or failing to, leaves the dump's
  // description untouched.
  CQVMySQLDumpFieldInfo copy(*column);
  Apply(copy, change);
  const std::u16string table = dumpTable_->GetTableName();
  // Read from the stored description, not the copy, because CHANGE COLUMN takes the old name
  // first: renaming a to b gives CHANGE COLUMN a b. Without a new name the current one stands
  // twice.
  const std::u16string current = column->GetName();
  const std::u16string name = change.name ? *change.name : current;
  // One decision covers all three names, because each format puts backquotes around all of them or
  // none.
  const bool quoted = dumpConnection_->QuotesNames({table, current, name});
  return qv::Format(quoted ? kChangeColumnQuoted : kChangeColumnBare,
                    CQVMySQLDumpDatabaseConnection::NameText(table, quoted).c_str(),
                    CQVMySQLDumpDatabaseConnection::NameText(current, quoted).c_str(),
                    CQVMySQLDumpDatabaseConnection::NameText(name, quoted).c_str(), qv::DumpColumnType(copy).c_str(),
                    copy.GetNULLable() ? kNull : kNotNull, qv::MySQLDefaultClause(copy, true).c_str(),
                    copy.GetSQLTypeExtra().c_str());
}

// The statement is built from the old description and written before apply changes anything. If
// building or writing throws, the description keeps its old values, and a rename can still name
// the old column.
template <class ApplyChange>
int CQVMySQLDumpField::Run(const Change& change, ApplyChange apply) {
  const std::u16string statement = MakeChangeFieldQuery(change);
  dumpConnection_->WriteQuery(statement);
  apply(*column_);
  // The description stays where it is, so the column is found again at its position.
  Create(dumpTable_, position_);
  return 1;
}

int CQVMySQLDumpField::SetFieldName(const std::u16string& name, int) {
  Change change;
  change.name = name;
  return Run(change, [&](CQVMySQLDumpFieldInfo& c) { c.SetName(name); });
}

int CQVMySQLDumpField::SetNullable(int nullable, int) {
  Change change;
  change.nullText = nullable ? kNull : kNotNull;
  return Run(change, [&](CQVMySQLDumpFieldInfo& c) { c.SetNULLable(nullable); });
}

int CQVMySQLDumpField::SetSQLLength(long length, long scale, int) {
  Change change;
  change.length = length;
  change.scale = scale;
  return Run(change, [&](CQVMySQLDumpFieldInfo& c) {
    c.SetSQLLength(length);
    c.SetSQLScale(scale);
  });
}

int CQVMySQLDumpField::SetSQLType(const std::u16string& type, long length, long scale, int) {
  Change change;
  change.type = type;
  change.length = length;
  change.scale = scale;
  return Run(change, [&](CQVMySQLDumpFieldInfo& c) {
    c.SetSQLType(c.CorrectSQLSynonymous(type));
    c.SetSQLLength(length);
    c.SetSQLScale(scale);
  });
}

// Change holds only a pointer, so the empty variant used for a null value has to live here until
// Run is done.
int CQVMySQLDumpField::SetDefault(CQVVariant* value, int) {
  Change change;
  CQVVariant none;
  change.defaultValue = value ? value : &none;
  return Run(change, [&](CQVMySQLDumpFieldInfo& c) { c.SetDefault(change.defaultValue, u""); });
}

// Sets every part of Change, so no value of the old column is carried into the statement. The kind
// is checked by the reported type and again by the cast, which yields the pointer the values are
// read through.
int CQVMySQLDumpField::SetFieldInfo(CQVFieldInfo* field, int) {
  if (!field || field->GetDBType() != DBTypeMySQLDump) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
  auto* given = dynamic_cast<CQVMySQLDumpFieldInfo*>(field);
  if (!given) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
  Change change;
  change.name = given->GetName();
  change.type = given->GetSQLType();
  change.modifiers = given->GetSQLTypeModifiers();
  change.values = given->GetSQLTypeValues();
  change.nullText = given->GetNULLable() ? kNull : kNotNull;
  change.extra = given->GetSQLTypeExtra();
  change.length = given->GetSQLLength();
  change.scale = given->GetSQLScale();
  change.collation = given->GetFieldCollation();
  CQVVariant none;
  change.defaultValue = given->GetDefault() ? given->GetDefault() : &none;
  // Copied first: the given description may be this very column's.
  const CQVMySQLDumpFieldInfo values(*given);
  return Run(change, [&](CQVMySQLDumpFieldInfo& c) { c = values; });
}

namespace qv {

// Appends the clause after one space; the clause brings its own COLLATE keyword, so varchar(20)
// with collation utf8_bin becomes varchar(20) COLLATE utf8_bin. An empty clause adds nothing, not
// even the space.
std::u16string DumpColumnType(CQVMySQLFieldInfo& column) {
  std::u16string type = column.BuildTypeString();
  // Only text has a collation; a column whose type was changed away from text drops it.
  if (column.GetDataType() != DataTypeString) return type;
  const std::u16string collate = MySQLCollateClause(column.GetFieldCollation());
  if (!collate.empty()) {
    type += u' ';
    type += collate;
  }
  return type;
}

}  // namespace qv
