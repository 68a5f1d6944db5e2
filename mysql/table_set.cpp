/*
 * Walks the table names of a MySQL database and runs the statements that create, drop, empty and
 * rename tables. Create must succeed first: it stores the listing and the connection that the
 * statements run on. MoveFirst and MoveNext then set the row, its lengths and the end flag
 * together, and GetTableName reads them. The methods that change the list run their statement and,
 * if asked, list again through Refresh. The functions in qv build the SQL text from a description
 * and a server version without touching a connection, apart from MySQLLastError, which reads the
 * client handle.
 */
#include "mysql/table_set.h"

#include <mutex>
#include <new>
#include <string_view>

#include "core/database_connection_info.h"
#include "base/format.h"
#include "core/table_info.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/char_set_text.h"
#include "mysql/field_info.h"
#include "mysql/foreign_key_info.h"
#include "mysql/index_info.h"
#include "mysql/name_quoting.h"
#include "mysql/field.h"

namespace {

constexpr char16_t kListTables[] = u"SHOW FULL TABLES FROM `%s` WHERE Table_type != 'VIEW'";
constexpr char16_t kCreateTable[] = u"CREATE TABLE `%s` (%s)";
constexpr char16_t kColumnDefinition[] = u"`%s` %s %s %s %s %s";
constexpr char16_t kDropTable[] = u"DROP TABLE `%s`";
constexpr char16_t kTruncateTable[] = u"TRUNCATE TABLE `%s`";
constexpr char16_t kRenameTable[] = u"RENAME TABLE `%s` TO `%s`";
constexpr char16_t kCharSetOption[] = u" DEFAULT CHARSET=";
constexpr char16_t kCollationOption[] = u" COLLATE=";
constexpr char16_t kEngineOption[] = u" ENGINE=";
constexpr char16_t kTypeOption[] = u" TYPE=";
constexpr char16_t kNull[] = u"NULL";
constexpr char16_t kNotNull[] = u"NOT NULL";

constexpr CQVMySQLVersion kCharSetOptionVersion{4, 1, 0};

bool IsOptionWordChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// Whether CREATE TABLE of this server names the storage engine with ENGINE= (else TYPE=).
bool UsesEngineOption(const CQVMySQLVersion& v) {
  // Both 4.0 and 4.1 gained ENGINE= in the middle of their patch releases, so each has its own
  // limit: 4.0.17 and 4.1.1 get TYPE=, 4.0.18 and 4.1.2 get ENGINE=. Any other major version is
  // decided by that number alone.
  if (v.major != 4) return v.major > 4;
  if (v.minor == 0) return v.patch >= 18;
  if (v.minor == 1) return v.patch >= 2;
  return true;
}

// The definition of one column in CREATE TABLE: name, type, null clause, collate clause,
// default clause and extra, one blank between each (empty clauses keep their blanks).
std::u16string ColumnDefinition(CQVFieldInfo* field) {
  if (field->GetDBType() != DBTypeMySQL) throw CQVMySQLException(EngineErrors::WrongDatabaseType);
  // GetDBType reports only the kind; the cast makes sure that the MySQL members used below exist.
  auto* column = dynamic_cast<CQVMySQLFieldInfo*>(field);
  if (!column) throw CQVMySQLException(EngineErrors::WrongDatabaseType);

  const std::u16string nullClause = column->GetNULLable() ? kNull : kNotNull;
  // CREATE TABLE writes no DEFAULT NULL: a nullable column defaults to NULL anyway.
  const std::u16string defaultClause = qv::MySQLDefaultClause(*column, false);
  const std::u16string collateClause = qv::MySQLCollateClause(column->GetFieldCollation());
  // The backticks are in the template, so QuoteName supplies only what stands between them. The
  // temporary strings behind the c_str() pointers live until Format has returned.
  return qv::Format(kColumnDefinition, qv::QuoteName(column->GetName()).c_str(), column->BuildTypeString().c_str(),
                    nullClause.c_str(), collateClause.c_str(), defaultClause.c_str(),
                    column->GetSQLTypeExtra().c_str());
}

}  // namespace

CQVMySQLTableSet::CQVMySQLTableSet() = default;
CQVMySQLTableSet::~CQVMySQLTableSet() = default;

void CQVMySQLTableSet::Create(CQVDatabaseConnection* connection) {
  // The old listing goes first, so a call that throws leaves the cursor at the end instead of on a
  // freed row. The connection is replaced only after success: a failed repeat keeps the earlier
  // one, and a failed first call leaves none.
  result_.reset();
  row_ = nullptr;
  lengths_ = nullptr;
  eof_ = 1;
  columnCount_ = -1;
  if (!connection) throw CQVMySQLException();
  auto* mysql = dynamic_cast<CQVMySQLDatabaseConnection*>(connection);
  if (!mysql) throw CQVMySQLException(EngineErrors::WrongDatabaseType);

  MYSQL_RES* result = nullptr;
  {
    // The lock covers the listing and the reading of its error, since another statement on the
    // same handle would overwrite the error text and number.
    std::lock_guard<std::recursive_mutex> guard(mysql->GetLock());
    if (!qv::MySQLListsTablesWithStatement(mysql->GetVersion())) {
      MYSQL* handle = mysql->GetMySQL();
      // The null pattern asks for all tables. Without a handle the result stays null and is
      // reported below by MySQLLastError.
      result = handle ? mysql_list_tables(handle, nullptr) : nullptr;
    } else {
      CQVDatabaseConnectionInfo* settings = mysql->GetDatabaseConnectionInfo();
      const std::u16string database = settings ? settings->GetDatabaseName() : std::u16string();
      result = mysql->ExecuteStoreResult(qv::MySQLListTablesStatement(database));
    }
    if (!result) throw qv::MySQLLastError(mysql);
  }
  result_.reset(result);
  columnCount_ = static_cast<int>(mysql_num_fields(result));
  connection_ = mysql;
  MoveNext();
}

std::u16string CQVMySQLTableSet::GetTableName() {
  // A row pointer can be null for an SQL NULL, which reads as an empty name like the end of the
  // list.
  if (eof_ || !row_ || columnCount_ < 1 || !row_[0] || !connection_) return {};
  return qv::DecodeText(std::string_view(row_[0], lengths_ ? lengths_[0] : 0), connection_->GetCharSet());
}

int CQVMySQLTableSet::AddTableEx(CQVTableInfo* table, int reread) {
  CQVMySQLDatabaseConnection* connection = RequireConnection();
  // The statement is built completely before Execute is called, so a description that is refused
  // sends nothing to the server.
  connection->Execute(qv::MySQLCreateTableStatement(table, connection->GetVersion()));
  Refresh(reread);
  return 1;
}

// The name is a decoded copy, so it stays valid when the refresh frees the row it came from. At
// the end of the list it is empty and the result is 0.
int CQVMySQLTableSet::RemoveTable(int reread) { return RemoveTable(GetTableName(), reread); }

int CQVMySQLTableSet::RemoveTable(const std::u16string& name, int reread) {
  // This test comes before RequireConnection, so an empty name gives 0 even before Create.
  if (name.empty()) return 0;
  RequireConnection()->Execute(qv::Format(kDropTable, qv::QuoteName(name).c_str()));
  Refresh(reread);
  return 1;
}

int CQVMySQLTableSet::TruncateTable(const std::u16string& name) {
  if (name.empty()) return 0;
  RequireConnection()->Execute(qv::Format(kTruncateTable, qv::QuoteName(name).c_str()));
  // No refresh is needed, as emptying a table leaves the list of names unchanged.
  return 1;
}

int CQVMySQLTableSet::RenameTable(const std::u16string& newName, int reread) {
  return RenameTable(GetTableName(), newName, reread);
}

int CQVMySQLTableSet::RenameTable(const std::u16string& oldName, const std::u16string& newName, int reread) {
  // The comparison is exact, so a change of case such as Orders to orders is still sent to the
  // server.
  if (oldName.empty() || newName.empty() || oldName == newName) return 0;
  RequireConnection()->Execute(
      qv::Format(kRenameTable, qv::QuoteName(oldName).c_str(), qv::QuoteName(newName).c_str()));
  Refresh(reread);
  return 1;
}

int CQVMySQLTableSet::GetEOF() { return eof_; }

int CQVMySQLTableSet::MoveFirst() {
  if (!result_) return 0;
  // Seeking needs a result held completely on the client. With no rows, the fetch in MoveNext
  // returns null and sets the end flag.
  mysql_data_seek(result_.get(), 0);
  return MoveNext();
}

int CQVMySQLTableSet::MoveNext() {
  row_ = result_ ? mysql_fetch_row(result_.get()) : nullptr;
  if (!row_) {
    lengths_ = nullptr;
    eof_ = 1;
    return 0;
  }
  // The lengths belong to the row fetched last, so they are read again after each fetch; a stale
  // array would cut names at the wrong place.
  lengths_ = mysql_fetch_lengths(result_.get());
  eof_ = 0;
  return 1;
}

int CQVMySQLTableSet::MovePrev() { return 0; }

int CQVMySQLTableSet::MoveTo(const std::u16string& name) {
  // The scan starts from the first row wherever the cursor stood, and the first match wins if two
  // names differ only in case.
  for (MoveFirst(); !GetEOF(); MoveNext())
    if (qv::EqualsNoCase(GetTableName(), name)) return 1;
  MoveFirst();
  return 0;
}

CQVMySQLDatabaseConnection* CQVMySQLTableSet::GetDatabaseConnection() { return connection_; }

MYSQL* CQVMySQLTableSet::GetMySQL() { return connection_ ? connection_->GetMySQL() : nullptr; }

CQVMySQLDatabaseConnection* CQVMySQLTableSet::RequireConnection() const {
  if (!connection_) throw CQVMySQLException(EngineErrors::NotConnected);
  return connection_;
}

void CQVMySQLTableSet::Refresh(int reread) {
  // Create puts the cursor on the first name, so the position held before the change is lost.
  if (reread) Create(connection_);
}

namespace qv {

CQVMySQLException MySQLLastError(CQVMySQLDatabaseConnection* connection) {
  MYSQL* handle = connection ? connection->GetMySQL() : nullptr;
  if (!handle) return CQVMySQLException();
  // The client library keeps only the outcome of its latest call on the handle, so this has to run
  // before any other call on it. The exception is returned, and throwing it is left to the caller.
  return CQVMySQLException(DecodeText(mysql_error(handle), connection->GetCharSet()), mysql_errno(handle));
}

std::u16string MySQLListTablesStatement(const std::u16string& database) {
  return Format(kListTables, QuoteName(database).c_str());
}

bool MySQLListsTablesWithStatement(const CQVMySQLVersion& version) { return version.major >= 5; }

void MySQLCheckOptionWord(const std::u16string& value) {
  if (value.empty()) throw CQVMySQLException(EngineErrors::InvalidArgument);
  // For example, utf8_bin passes, while a blank, a quote or a semicolon anywhere in the value
  // throws.
  for (char16_t c : value)
    if (!IsOptionWordChar(c)) throw CQVMySQLException(EngineErrors::InvalidArgument);
}

std::u16string MySQLTableOptions(const CQVMySQLVersion& version, const std::u16string& charSet,
                                 const std::u16string& collation, const std::u16string& tableType) {
  std::u16string options;
  // With utf8, utf8_bin and InnoDB, a 5.0.0 server gets " DEFAULT CHARSET=utf8 COLLATE=utf8_bin
  // ENGINE=InnoDB", and a 4.0.17 server only " TYPE=InnoDB". Below 4.1.0 the character set and
  // collation are not even checked.
  if (version >= kCharSetOptionVersion) {
    if (!charSet.empty()) {
      MySQLCheckOptionWord(charSet);
      options += kCharSetOption + charSet;
    }
    if (!collation.empty()) {
      MySQLCheckOptionWord(collation);
      options += kCollationOption + collation;
    }
  }
  if (!tableType.empty()) {
    MySQLCheckOptionWord(tableType);
    options += (UsesEngineOption(version) ? kEngineOption : kTypeOption) + tableType;
  }
  return options;
}

std::u16string MySQLCreateTableStatement(CQVTableInfo* table, const CQVMySQLVersion& version) {
  qv::RequireArgument(table);
  // This counts all columns, selected or not.
  if (table->GetFieldCount() == 0) throw CQVMySQLException(EngineErrors::NoFields);
  if (table->GetDBType() != DBTypeMySQL) throw CQVMySQLException(EngineErrors::WrongDatabaseType);
  try {
    std::u16string body;
    for (int i = 0; i < table->GetFieldCount(); ++i) {
      CQVFieldInfo* field = table->GetField(i);
      if (!field->GetSelected()) continue;
      // The comma depends on the text written so far, not on i: if the first of three columns is
      // not selected, the second must still start without one.
      if (!body.empty()) body += u",";
      body += ColumnDefinition(field);
    }
    for (int i = 0; i < table->GetIndexCount(); ++i) {
      CQVIndexInfo* index = table->GetIndex(i);
      if (!index->GetSelected()) continue;
      auto* mysqlIndex = dynamic_cast<CQVMySQLIndexInfo*>(index);
      // Both the reported kind and the actual class must be MySQL, because BuildQuery is called on
      // the derived type. An index that is not selected is skipped before this test and may be of
      // any kind.
      if (index->GetDBType() != DBTypeMySQL || !mysqlIndex) throw CQVMySQLException(EngineErrors::WrongDatabaseType);
      body += u"," + mysqlIndex->BuildQuery();
    }
    for (int i = 0; i < table->GetForeignKeyCount(); ++i) {
      CQVForeignKeyInfo* key = table->GetForeignKey(i);
      if (!key->GetSelected()) continue;
      auto* mysqlKey = dynamic_cast<CQVMySQLForeignKeyInfo*>(key);
      if (key->GetDBType() != DBTypeMySQL || !mysqlKey) throw CQVMySQLException(EngineErrors::WrongDatabaseType);
      body += u"," + mysqlKey->MySQLBuildQuery();
    }
    // The options follow the closing bracket of the column list and take their values from the
    // description, their form from the server version.
    return Format(kCreateTable, QuoteName(table->GetName()).c_str(), body.c_str()) +
           MySQLTableOptions(version, table->GetCharSet(), table->GetCollation(), table->GetTableType());
  } catch (const std::bad_alloc&) {
    ThrowOutOfMemory();
  }
}

}  // namespace qv
