/*
 * Reads one column of a MySQL table into a description and changes that column on the server. A
 * row of SHOW FULL COLUMNS is decoded to texts, and these build a new description that replaces
 * the old one. A setter merges its change into a copy of that description, writes the copy out as
 * a whole column definition, runs it and, if asked, reads the column back. A Create call must have
 * supplied the table before a setter is used, and the connection is the table's own.
 */
#include "mysql/field.h"

#include <new>
#include <string_view>

#include "base/format.h"
#include "core/table_info.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/char_set_text.h"
#include "mysql/field_info.h"
#include "mysql/name_quoting.h"
#include "mysql/table.h"
#include "mysql/value_literal.h"

namespace {

constexpr char16_t kShowColumn[] = u"SHOW FULL COLUMNS FROM `%s` LIKE '%s'";
// The last five places are type, character set, null, default and extra clause. A clause that does
// not apply is passed empty and leaves just a surplus blank, which SQL ignores.
constexpr char16_t kChangeColumn[] = u"ALTER TABLE `%s` CHANGE COLUMN `%s` `%s` %s %s %s %s %s";
constexpr char16_t kCharSetClause[] = u"CHARSET %s COLLATE %s";
constexpr char16_t kCollateClause[] = u"COLLATE %s";
constexpr char16_t kCommentClause[] = u" COMMENT %s";
constexpr char16_t kDefaultClause[] = u"DEFAULT %s";
constexpr char16_t kDefaultNull[] = u"DEFAULT NULL";
constexpr char16_t kNull[] = u"NULL";
constexpr char16_t kNotNull[] = u"NOT NULL";
constexpr char16_t kYes[] = u"YES";

// SHOW FULL COLUMNS positions.
constexpr unsigned kFieldColumn = 0;
constexpr unsigned kTypeColumn = 1;
constexpr unsigned kCollationColumn = 2;
constexpr unsigned kNullColumn = 3;
constexpr unsigned kKeyColumn = 4;
constexpr unsigned kDefaultColumn = 5;
constexpr unsigned kExtraColumn = 6;
// Position 7 holds the privileges, which the description has no use for.
constexpr unsigned kCommentColumn = 8;

// Gives an empty text both for SQL NULL and for a position the result does not have. A caller that
// must tell NULL from an empty text has to look at the row itself, as the default does below. The
// length comes from the client library, so a zero byte does not end the text.
std::u16string RowText(MYSQL_ROW row, const unsigned long* lengths, unsigned count, unsigned position, int charSet) {
  if (position >= count || !row[position]) return {};
  return qv::DecodeText(std::string_view(row[position], lengths[position]), charSet);
}

}  // namespace

// The getters use info_ without a check, so it must never be null: it is filled here, and Create
// and DetachFieldInfo replace it with another object.
CQVMySQLField::CQVMySQLField() : info_(std::make_unique<CQVMySQLFieldInfo>()) {}
CQVMySQLField::~CQVMySQLField() = default;

void CQVMySQLField::Create(CQVTable* table, const std::u16string& name) {
  auto* mysqlTable = dynamic_cast<CQVMySQLTable*>(table);
  qv::RequireArgument(mysqlTable);
  CQVMySQLDatabaseConnection* connection = mysqlTable->GetDatabaseConnection();
  if (!connection) throw CQVMySQLException(EngineErrors::NotConnected);
  table_ = mysqlTable;
  connection_ = connection;
  number_ = mysqlTable->GetFieldIndexByName(name);

  // The holder frees the result on every way out, including the throws. The row and its lengths
  // point into the result, so it has to live until the Create call below has copied the texts.
  std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(
      connection->ExecuteStoreResult(qv::MySQLShowColumnStatement(mysqlTable->GetTableName(), name)),
      mysql_free_result);
  MYSQL_ROW row = mysql_fetch_row(result.get());
  if (!row) throw qv::MySQLLastError(connection);
  Create(mysqlTable, number_, row, mysql_fetch_lengths(result.get()), mysql_num_fields(result.get()),
         connection->GetCharSet());
}

void CQVMySQLField::Create(CQVMySQLTable* table, int number, MYSQL_ROW row, const unsigned long* lengths,
                           unsigned fieldCount, int charSet) {
  auto text = [&](unsigned position) { return RowText(row, lengths, fieldCount, position, charSet); };
  const std::u16string type = text(kTypeColumn);
  // The default as a text of the type's kind; SQL NULL means no default.
  CQVVariant defaultValue;
  // A default of '' has a row pointer and is stored as an empty text, while SQL NULL leaves the
  // value without data. Testing the decoded text instead would make both look alike.
  if (kDefaultColumn < fieldCount && row[kDefaultColumn])
    defaultValue.SetWideString(text(kDefaultColumn), qv::MySQLColumnTypeDataType(type));
  Create(table, number, text(kFieldColumn), type, text(kNullColumn), text(kKeyColumn), text(kExtraColumn),
         &defaultValue, text(kCollationColumn), text(kCommentColumn));
}

void CQVMySQLField::Create(CQVMySQLTable* table, int number) {
  qv::RequireArgument(table);
  const std::u16string name = table->GetFieldName(number);
  Create(static_cast<CQVTable*>(table), name);
  // The lookup by name has stored an index of its own, so the number the caller asked for is put
  // back.
  number_ = number;
}

void CQVMySQLField::Create(CQVMySQLTable* table, int number, const std::u16string& name, const std::u16string& type,
                           const std::u16string& nullText, const std::u16string& keyText, const std::u16string& extra,
                           CQVVariant* defaultValue, const std::u16string& collation, const std::u16string& comment) {
  qv::RequireArgument(table);
  try {
    table_ = table;
    connection_ = table->GetDatabaseConnection();
    number_ = number;
    // The description is built aside and put in place when complete, so a failure halfway keeps
    // the old one. The order matters: the name comes before ParseTypeString, which copies it to
    // the source name, and the type before SetDefault, which treats a text by the type's kind.
    auto info = std::make_unique<CQVMySQLFieldInfo>();
    info->SetName(name);
    info->ParseTypeString(type);
    info->SetSQLTypeExtra(extra);
    info->SetNULLable(qv::EqualsNoCase(nullText, kYes) ? 1 : 0);
    info->SetDefault(defaultValue, u"");
    info->SetFieldCollation(collation);
    info->SetFieldComment(comment);
    // This comes last because the string is put together from type, modifiers, extra, nullability
    // and collation, which must be set by now.
    info->SetSrcTypeString(info->GetSQLTypeString());
    info_ = std::move(info);
    keyText_ = keyText;
  } catch (const std::bad_alloc&) {
    qv::ThrowOutOfMemory();
  }
}

std::u16string CQVMySQLField::GetFieldName() { return info_->GetName(); }
std::u16string CQVMySQLField::GetSQLType() { return info_->GetSQLType(); }
long CQVMySQLField::GetSQLLength() { return info_->GetSQLLength(); }
long CQVMySQLField::GetSQLScale() { return info_->GetSQLScale(); }
CQVVariant* CQVMySQLField::GetDefault() { return info_->GetDefault(); }
int CQVMySQLField::GetNullable() { return info_->GetNULLable(); }
int CQVMySQLField::GetAutoIncrement() { return info_->GetAutoIncrement(); }
int CQVMySQLField::GetUnsigned() { return info_->GetUnsigned(); }
std::u16string CQVMySQLField::GetFieldCollation() { return info_->GetFieldCollation(); }
CQVFieldInfo* CQVMySQLField::GetFieldInfo() { return info_.get(); }

// A null pointer in the call keeps that part of the current definition, so here the name alone
// changes. The column is read back under the new name, since the server no longer knows the old
// one.
int CQVMySQLField::SetFieldName(const std::u16string& name, int reread) {
  RequireTable();
  const std::u16string statement = MakeChangeFieldQuery(table_->GetTableName(), info_.get(), &name, nullptr, nullptr,
                                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, u"", u"");
  return RunChange(statement, name, reread);
}

// A null `value` leaves the default as it is. To drop a default, pass a value without data: a
// nullable column then gets DEFAULT NULL and a NOT NULL column no DEFAULT clause.
int CQVMySQLField::SetDefault(CQVVariant* value, int reread) {
  RequireTable();
  const std::u16string statement = MakeChangeFieldQuery(table_->GetTableName(), info_.get(), nullptr, nullptr, nullptr,
                                                        nullptr, nullptr, nullptr, nullptr, nullptr, value, u"", u"");
  return RunChange(statement, info_->GetName(), reread);
}

// The modifiers and ENUM or SET values of the current type are carried over to the new one. The
// length and scale may be passed for any type, because BuildTypeString writes them just for types
// that take them.
int CQVMySQLField::SetSQLType(const std::u16string& type, long length, long scale, int reread) {
  RequireTable();
  const std::u16string statement = MakeChangeFieldQuery(table_->GetTableName(), info_.get(), nullptr, &type, nullptr,
                                                        nullptr, nullptr, nullptr, &length, &scale, nullptr, u"", u"");
  return RunChange(statement, info_->GetName(), reread);
}

int CQVMySQLField::SetSQLLength(long length, long scale, int reread) {
  RequireTable();
  const std::u16string statement = MakeChangeFieldQuery(table_->GetTableName(), info_.get(), nullptr, nullptr, nullptr,
                                                        nullptr, nullptr, nullptr, &length, &scale, nullptr, u"", u"");
  return RunChange(statement, info_->GetName(), reread);
}

int CQVMySQLField::SetNullable(int nullable, int reread) {
  RequireTable();
  const std::u16string nullText = nullable ? kNull : kNotNull;
  const std::u16string statement =
      MakeChangeFieldQuery(table_->GetTableName(), info_.get(), nullptr, nullptr, nullptr, nullptr, &nullText, nullptr,
                           nullptr, nullptr, nullptr, u"", u"");
  return RunChange(statement, info_->GetName(), reread);
}

int CQVMySQLField::SetFieldCollation(const std::u16string&, int) { return 1; }

int CQVMySQLField::SetFieldInfo(CQVFieldInfo* field, int reread) {
  qv::RequireArgument(field);
  auto* description = dynamic_cast<CQVMySQLFieldInfo*>(field);
  // The cast is needed beside the type number, because a description of another class could report
  // the same number.
  if (field->GetDBType() != DBTypeMySQL || !description) throw CQVMySQLException(EngineErrors::WrongDatabaseType);
  RequireTable();

  const std::u16string name = description->GetName();
  const std::u16string type = description->GetSQLType();
  const std::u16string modifiers = description->GetSQLTypeModifiers();
  const std::u16string values = description->GetSQLTypeValues();
  const std::u16string nullText = description->GetNULLable() ? kNull : kNotNull;
  const std::u16string extra = description->GetSQLTypeExtra();
  const long length = description->GetSQLLength();
  const long scale = description->GetSQLScale();
  std::u16string charSet;
  std::u16string collation;
  CQVTableInfo* owner = description->GetTableInfo();
  if (owner && description->GetDataType() == DataTypeString) {
    charSet = owner->GetCharSet();
    collation = owner->GetCollation();
    // The pair is used whole or not at all. A collation left alone would still replace the
    // column's own in MakeChangeFieldQuery, which applies it without asking for a character set.
    if (charSet.empty() || collation.empty()) {
      charSet.clear();
      collation.clear();
    }
  }
  // The description's default is handed over even when it holds no data, so it replaces the live
  // column's default in that case too. The comment in the statement is the live column's.
  const std::u16string statement =
      MakeChangeFieldQuery(table_->GetTableName(), info_.get(), &name, &type, &modifiers, &values, &nullText, &extra,
                           &length, &scale, description->GetDefault(), charSet, collation);
  return RunChange(statement, name, reread);
}

CQVMySQLDatabaseConnection* CQVMySQLField::GetDatabaseConnection() { return connection_; }
CQVTableSet* CQVMySQLField::GetTableSet() { return table_ ? table_->GetTableSet() : nullptr; }
CQVTable* CQVMySQLField::GetTable() { return table_; }

CQVMySQLFieldInfo* CQVMySQLField::DetachFieldInfo() {
  // The replacement is allocated before the old description is released, so running out of memory
  // leaves the column owning what it had.
  auto fresh = std::make_unique<CQVMySQLFieldInfo>();
  CQVMySQLFieldInfo* detached = info_.release();
  info_ = std::move(fresh);
  return detached;
}

std::u16string CQVMySQLField::GetExtra() { return info_->GetSQLTypeExtra(); }
std::u16string CQVMySQLField::GetSQLTypeModifiers() { return info_->GetSQLTypeModifiers(); }
std::u16string CQVMySQLField::GetSQLTypeValues() { return info_->GetSQLTypeValues(); }
std::u16string CQVMySQLField::GetSQLTypeString() { return info_->BuildTypeString(); }
MYSQL* CQVMySQLField::GetMySQL() { return connection_ ? connection_->GetMySQL() : nullptr; }

std::u16string CQVMySQLField::MakeChangeFieldQuery(const std::u16string& tableName, CQVMySQLFieldInfo* column,
                                                   const std::u16string* newName, const std::u16string* type,
                                                   const std::u16string* modifiers, const std::u16string* values,
                                                   const std::u16string* nullText, const std::u16string* extra,
                                                   const long* length, const long* scale, CQVVariant* defaultValue,
                                                   const std::u16string& charSet, const std::u16string& collation) {
  qv::RequireArgument(column);
  try {
    // The changes go into a copy because the server may refuse the statement, and the live
    // description must then still show the column as it is.
    CQVMySQLFieldInfo copy(*column);
    if (type) copy.SetSQLType(copy.CorrectSQLSynonymous(*type));
    if (modifiers) copy.SetSQLTypeModifiers(*modifiers);
    if (values) copy.SetSQLTypeValues(*values);
    if (nullText) copy.SetNULLable(qv::EqualsNoCase(*nullText, kNotNull) ? 0 : 1);
    if (extra) copy.SetSQLTypeExtra(*extra);
    if (length) copy.SetSQLLength(*length);
    if (scale) copy.SetSQLScale(*scale);
    // The value is assigned directly and not through SetDefault, so it is not normalised for the
    // column type on the way.
    if (defaultValue) *copy.GetDefault() = *defaultValue;
    if (!collation.empty()) copy.SetFieldCollation(collation);

    // CHANGE COLUMN names the column twice, first as it is and then as it shall be. Without a new
    // name both are the same.
    const std::u16string currentName = column->GetName();
    const std::u16string name = newName ? *newName : currentName;
    const std::u16string nullClause = copy.GetNULLable() ? kNull : kNotNull;
    const std::u16string defaultClause = qv::MySQLDefaultClause(copy, true);

    // The statement restates the whole column: a text column keeps its own collation and
    // every column its comment, unless the change names a character set and collation.
    std::u16string charSetClause;
    if (!charSet.empty() && !collation.empty()) {
      // Both words go into the statement without quotes, so each must be a plain word.
      qv::MySQLCheckOptionWord(charSet);
      qv::MySQLCheckOptionWord(collation);
      charSetClause = qv::Format(kCharSetClause, charSet.c_str(), collation.c_str());
    } else if (copy.GetDataType() == DataTypeString) {
      // Without this clause the server would give the column the table's default collation and
      // convert its text.
      charSetClause = qv::MySQLCollateClause(copy.GetFieldCollation());
    }
    // Renaming a nullable VARCHAR(20) column a of table t, with collation utf8mb4_bin and no
    // default, to b gives: ALTER TABLE `t` CHANGE COLUMN `a` `b` VARCHAR(20) COLLATE utf8mb4_bin
    // NULL DEFAULT NULL.
    std::u16string statement =
        qv::Format(kChangeColumn, qv::QuoteName(tableName).c_str(), qv::QuoteName(currentName).c_str(),
                   qv::QuoteName(name).c_str(), copy.BuildTypeString().c_str(), charSetClause.c_str(),
                   nullClause.c_str(), defaultClause.c_str(), copy.GetSQLTypeExtra().c_str());
    const std::u16string comment = copy.GetFieldComment();
    // The comment must be restated, or the change would erase it. It is added after formatting, so
    // a percent sign in it is not read as a place holder.
    if (!comment.empty()) statement += qv::Format(kCommentClause, qv::QuotedLiteral(CQVVariant(comment)).c_str());
    return statement;
  } catch (const std::bad_alloc&) {
    qv::ThrowOutOfMemory();
  }
}

CQVMySQLTable* CQVMySQLField::RequireTable() const {
  qv::RequireArgument(table_);
  return table_;
}

// `name` must not refer into the description, because Create replaces that while the name is in
// use; the setters pass a copy or their caller's argument. When the reread throws, the change has
// already been made on the server.
int CQVMySQLField::RunChange(const std::u16string& statement, const std::u16string& name, int reread) {
  if (!connection_) throw CQVMySQLException(EngineErrors::NotConnected);
  connection_->Execute(statement);
  if (reread) Create(static_cast<CQVTable*>(table_), name);
  return 1;
}

namespace qv {

// An unescaped a_b would also match a column axb, and Create, which takes the first row, could
// then read the wrong one.
std::u16string MySQLShowColumnStatement(const std::u16string& table, const std::u16string& column) {
  return Format(kShowColumn, QuoteName(table).c_str(), QuoteLikePattern(column).c_str());
}

// The first test leaves out BLOB, TEXT and BIT columns and those with AUTO_INCREMENT, even when a
// default is stored for them. A NOT NULL column whose default holds no data gets no clause
// whatever `nullDefault` says.
std::u16string MySQLDefaultClause(CQVMySQLFieldInfo& column, bool nullDefault) {
  if (!column.HaveDefault()) return {};
  CQVVariant* value = column.GetDefault();
  if (value && !value->IsNull()) return Format(kDefaultClause, DefaultValueLiteral(*value).c_str());
  if (nullDefault && column.GetNULLable()) return kDefaultNull;
  return {};
}

std::u16string MySQLCollateClause(const std::u16string& collation) {
  if (collation.empty()) return {};
  MySQLCheckOptionWord(collation);
  return Format(kCollateClause, collation.c_str());
}

// Lets a default be given its kind before the column's description exists. For "int(11) unsigned"
// the parser finds INT, which is DataTypeNumber.
int MySQLColumnTypeDataType(const std::u16string& typeString) {
  CQVMySQLFieldInfo scratch;
  scratch.ParseTypeString(typeString);
  return scratch.GetDataType();
}

}  // namespace qv
