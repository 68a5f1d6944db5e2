/*
 * Walks the tables of the connection's in-memory description and writes the statements that
 * create, rename, drop and empty them. The cursor is the pair current_ and next_, and Database()
 * puts it back on the first table whenever the connection has moved to another description.
 * Creating, renaming and dropping write the statement first and change the description afterwards.
 * Code that removes a table must also mend the cursor, since current_ points into the description.
 */
#include "dump/table_set.h"

#include <memory>

#include "core/database_info.h"
#include "base/format.h"
#include "base/text.h"
#include "dump/field.h"
#include "dump/table_info.h"
#include "engine/messages.h"
#include "engine/mysql_exception.h"
#include "mysql/field.h"
#include "mysql/field_info.h"
#include "mysql/foreign_key_info.h"
#include "mysql/index_info.h"
#include "mysql/table_info.h"

namespace {

// The second slot is the whole body, which begins and ends with a line feed, so the closing
// parenthesis stands on its own line.
constexpr char16_t kCreateTableQuoted[] = u"CREATE TABLE `%s` (%s)";
constexpr char16_t kCreateTableBare[] = u"CREATE TABLE %s (%s)";
constexpr char16_t kColumnQuoted[] = u"`%s` %s %s %s %s";
constexpr char16_t kColumnBare[] = u"%s %s %s %s %s";
constexpr char16_t kRenameTableQuoted[] = u"RENAME TABLE `%s` TO `%s`;";
constexpr char16_t kRenameTableBare[] = u"RENAME TABLE %s TO %s;";
constexpr char16_t kDropTableQuoted[] = u"DROP TABLE IF EXISTS `%s`;";
constexpr char16_t kDropTableBare[] = u"DROP TABLE IF EXISTS %s;";
constexpr char16_t kTruncateTableQuoted[] = u"TRUNCATE TABLE `%s`;";
constexpr char16_t kTruncateTableBare[] = u"TRUNCATE TABLE %s;";
constexpr char16_t kNull[] = u"NULL";
constexpr char16_t kNotNull[] = u"NOT NULL";

// The server a script is written for: one that names table character sets, collations and
// engines (DEFAULT CHARSET=, COLLATE=, ENGINE=).
constexpr CQVMySQLVersion kScriptServer{5, 0, 0};

// The table collation the script names after the character set, or nothing. A collation is
// written only with a character set it belongs to (its name starts with the set's name and
// "_"), so a table given only a character set keeps that set's default collation instead of a
// collation of another set the server would refuse. The pair a new description starts with
// stands for no choice and is not written either.
std::u16string WrittenCollation(CQVMySQLTableInfo& table) {
  // With the set utf8mb4, "utf8mb4_bin" is written, since the prefix matches and "_" follows at
  // index 7. With utf8 the same collation gives nothing: the first four letters match, but index 4
  // holds "m". The length test comes first so that the index is in range, and it also drops a
  // collation named just like its set.
  const std::u16string charSet = table.GetCharSet();
  const std::u16string collation = table.GetCollation();
  if (charSet.empty() || collation.size() <= charSet.size() + 1 ||
      !qv::EqualsNoCase(std::u16string_view(collation).substr(0, charSet.size()), charSet) ||
      collation[charSet.size()] != u'_')
    return {};
  // A newly made description supplies the starting pair, so this test follows the defaults of the
  // class instead of repeating them.
  CQVMySQLTableInfo fresh;
  if (qv::EqualsNoCase(charSet, fresh.GetCharSet()) && qv::EqualsNoCase(collation, fresh.GetCollation())) return {};
  return collation;
}

void RightTrimBlanks(std::u16string& text) {
  while (!text.empty() && text.back() == u' ') text.pop_back();
}

}  // namespace

CQVMySQLDumpTableSet::CQVMySQLDumpTableSet() = default;
CQVMySQLDumpTableSet::~CQVMySQLDumpTableSet() = default;

CQVMySQLDumpDatabaseConnection* CQVMySQLDumpTableSet::RequireConnection() const {
  qv::RequireArgument(connection_);
  return connection_;
}

// Returns the connection's present description and must run before database_ or the cursor is
// used. Both the pointer and the number are compared, and a difference in either restarts the
// cursor.
CQVDatabaseInfo* CQVMySQLDumpTableSet::Database() {
  CQVMySQLDumpDatabaseConnection* dump = RequireConnection();
  CQVDatabaseInfo* now = dump->GetDumpDatabaseInfo();
  if (now != database_ || dump->GetDescriptionNumber() != databaseNumber_) {
    // Updated before MoveFirst, which reads database_ directly.
    database_ = now;
    databaseNumber_ = dump->GetDescriptionNumber();
    MoveFirst();
  }
  return database_;
}

void CQVMySQLDumpTableSet::Create(CQVDatabaseConnection* connection) {
  qv::RequireArgument(connection);
  auto* dump = dynamic_cast<CQVMySQLDumpDatabaseConnection*>(connection);
  if (!dump) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
  connection_ = dump;
  database_ = dump->GetDatabaseInfo(0, 0);
  databaseNumber_ = dump->GetDescriptionNumber();
  MoveFirst();
}

// Empty before Create and when the cursor is on no table. After a change of description it answers
// the new first table, because Database() has moved the cursor.
std::u16string CQVMySQLDumpTableSet::GetTableName() {
  if (!connection_) return {};
  Database();
  return current_ ? current_->GetName() : std::u16string();
}

// While the cursor is on a table, next_ is that table's position plus one. An empty description
// leaves null and 0, and the result is 0.
int CQVMySQLDumpTableSet::MoveFirst() {
  current_ = nullptr;
  next_ = 0;
  if (!database_ || database_->GetTableCount() == 0) return 0;
  current_ = database_->GetTable(0);
  next_ = 1;
  return 1;
}

// With two tables, MoveFirst leaves next_ at 1, the next call reaches the second table and sets it
// to 2, and the one after returns 0 with current_ null and next_ still 2.
int CQVMySQLDumpTableSet::MoveNext() {
  if (!connection_) return 0;
  CQVDatabaseInfo* db = Database();
  if (next_ < db->GetTableCount()) {
    current_ = db->GetTable(next_++);
    return 1;
  }
  current_ = nullptr;
  return 0;
}

int CQVMySQLDumpTableSet::MovePrev() {
  if (!connection_) return 0;
  CQVDatabaseInfo* db = Database();
  const int at = next_ - 1;
  if (!current_ || at <= 0 || next_ >= db->GetTableCount()) return 0;
  current_ = db->GetTable(at - 1);
  next_ = at;
  return 1;
}

int CQVMySQLDumpTableSet::GetEOF() {
  if (!connection_) return 1;
  CQVDatabaseInfo* db = Database();
  // Both tests are needed. On the last table next_ already equals the count but current_ is set,
  // and after the current table is removed current_ is null while next_ may still name a table to
  // come.
  return !current_ && next_ >= db->GetTableCount() ? 1 : 0;
}

int CQVMySQLDumpTableSet::MoveTo(const std::u16string& name) {
  if (!connection_) return 0;
  // Refreshes first, as MoveFirst alone would start in the old description. A name that is not
  // found leaves the cursor on the first table, not where it was.
  Database();
  for (int ok = MoveFirst(); ok; ok = MoveNext())
    if (current_->GetName() == name) return 1;
  MoveFirst();
  return 0;
}

CQVMySQLDumpDatabaseConnection* CQVMySQLDumpTableSet::GetDatabaseConnection() { return connection_; }

int CQVMySQLDumpTableSet::AddTable(const std::u16string&, const std::u16string&, int) {
  throw CQVMySQLException(NeutralErrors::Unsupported);
}

// Searches without the cursor, so a lookup does not disturb a walk unless the description itself
// has changed.
int CQVMySQLDumpTableSet::Position(const std::u16string& name) {
  CQVDatabaseInfo* db = Database();
  for (int i = 0; i < db->GetTableCount(); ++i)
    if (db->GetTable(i)->GetName() == name) return i;
  return -1;
}

CQVTableInfo* CQVMySQLDumpTableSet::FindTable(const std::u16string& name) {
  const int at = Position(name);
  // database_ can be used directly because Position has just refreshed it. The table stays owned
  // by the description.
  return at < 0 ? nullptr : database_->GetTable(at);
}

// Only builds the text and writes nothing, so it can throw for a wrong kind of part or an
// incomplete key without leaving half a statement in the script.
std::u16string CQVMySQLDumpTableSet::MakeCreateTableQuery(CQVTableInfo* table) {
  CQVMySQLDumpDatabaseConnection* dump = RequireConnection();
  auto* mysqlTable = dynamic_cast<CQVMySQLTableInfo*>(table);
  if (!mysqlTable) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
  const std::u16string& lineFeed = dump->GetLineFeedChars();

  std::u16string body;
  for (int i = 0; i < table->GetFieldCount(); ++i) {
    CQVFieldInfo* part = table->GetField(i);
    if (!part->GetSelected()) continue;
    auto* column = dynamic_cast<CQVMySQLFieldInfo*>(part);
    if (!column) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
    const std::u16string name = column->GetName();
    // Decided for each column separately, so one statement may hold both quoted and bare names.
    const bool quoted = dump->QuotesNames({name});
    std::u16string text =
        qv::Format(quoted ? kColumnQuoted : kColumnBare, CQVMySQLDumpDatabaseConnection::NameText(name, quoted).c_str(),
                   qv::DumpColumnType(*column).c_str(), column->GetNULLable() ? kNull : kNotNull,
                   qv::MySQLDefaultClause(*column, true).c_str(), column->GetSQLTypeExtra().c_str());
    // Empty default and extra texts leave blanks at the end: "`a` int NOT NULL  " becomes "`a` int
    // NOT NULL", and the comma or line feed follows directly.
    RightTrimBlanks(text);
    if (!body.empty()) body += u',';
    body += lineFeed;
    body += u"  ";
    body += text;
  }
  for (int i = 0; i < table->GetIndexCount(); ++i) {
    CQVIndexInfo* part = table->GetIndex(i);
    if (!part->GetSelected()) continue;
    auto* index = dynamic_cast<CQVMySQLIndexInfo*>(part);
    if (!index) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
    body += u',';
    body += lineFeed;
    body += u"  ";
    body += index->BuildQuery();
  }
  for (int i = 0; i < table->GetForeignKeyCount(); ++i) {
    CQVForeignKeyInfo* part = table->GetForeignKey(i);
    if (!part->GetSelected()) continue;
    auto* key = dynamic_cast<CQVMySQLForeignKeyInfo*>(part);
    if (!key) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
    const std::u16string clause = key->MySQLBuildQuery();
    // A key whose referenced table or columns are not described cannot be written.
    if (clause.empty()) throw CQVMySQLException(EngineErrors::InvalidArgument);
    body += u',';
    body += lineFeed;
    body += u"  ";
    body += clause;
  }
  body += lineFeed;

  const std::u16string name = table->GetName();
  const bool quoted = dump->QuotesNames({name});
  std::u16string statement = qv::Format(quoted ? kCreateTableQuoted : kCreateTableBare,
                                        CQVMySQLDumpDatabaseConnection::NameText(name, quoted).c_str(), body.c_str());
  // The options as a current server takes them: character set, collation, ENGINE=.
  statement += qv::MySQLTableOptions(kScriptServer, mysqlTable->GetCharSet(), WrittenCollation(*mysqlTable),
                                     mysqlTable->GetTableType());
  statement += u';';
  return statement;
}

int CQVMySQLDumpTableSet::AddTableEx(CQVTableInfo* table, int reread) {
  CQVMySQLDumpDatabaseConnection* dump = RequireConnection();
  qv::RequireArgument(table);
  if (table->GetFieldCount() == 0) throw CQVMySQLException(NeutralErrors::NoFields);
  // Everything is checked and built before the first byte is written.
  const std::u16string statement = MakeCreateTableQuery(table);
  // The cast cannot give null here, because MakeCreateTableQuery has already thrown for a table of
  // another kind.
  auto copy = std::make_unique<CQVMySQLDumpTableInfo>(*dynamic_cast<CQVMySQLTableInfo*>(table));
  if (dump->GetInsertComments()) dump->WriteQuery(dump->CommentText(qv::kMsgDumpTableStructure, table->GetName()));
  dump->WriteQuery(statement);
  Database()->AddTable(std::move(copy));
  if (reread) Create(dump);
  return 1;
}

// Changes the description only and writes nothing to the script. A table already described under
// the same name is replaced.
int CQVMySQLDumpTableSet::AddTableDescription(CQVTableInfo* table) {
  RequireConnection();
  qv::RequireArgument(table);
  auto* mysqlTable = dynamic_cast<CQVMySQLTableInfo*>(table);
  if (!mysqlTable) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
  // Copied before the removal below, since `table` may be the very description that is removed.
  auto copy = std::make_unique<CQVMySQLDumpTableInfo>(*mysqlTable);
  const int at = Position(table->GetName());
  if (at >= 0) database_->RemoveTable(at);
  Database()->AddTable(std::move(copy));
  // The removed table may have been the current one, so the cursor starts again.
  MoveFirst();
  return 1;
}

int CQVMySQLDumpTableSet::RenameTable(const std::u16string& oldName, const std::u16string& newName, int reread) {
  CQVMySQLDumpDatabaseConnection* dump = RequireConnection();
  // Comes before the test for empty names, so two equal names, even empty ones, count as done and
  // nothing is written.
  if (newName == oldName) return 1;
  if (oldName.empty() || newName.empty()) throw CQVMySQLException(NeutralErrors::RenameTableNoName);
  CQVTableInfo* table = FindTable(oldName);
  if (!table) throw CQVMySQLException(NeutralErrors::RenameTableNotFound);
  const bool quoted = dump->QuotesNames({oldName, newName});
  dump->WriteQuery(qv::Format(quoted ? kRenameTableQuoted : kRenameTableBare,
                              CQVMySQLDumpDatabaseConnection::NameText(oldName, quoted).c_str(),
                              CQVMySQLDumpDatabaseConnection::NameText(newName, quoted).c_str()));
  // Renamed in place, so pointers to this description stay valid.
  table->SetName(newName);
  if (reread) Create(dump);
  return 1;
}

int CQVMySQLDumpTableSet::RemoveTable(const std::u16string& name, int reread) {
  CQVMySQLDumpDatabaseConnection* dump = RequireConnection();
  if (name.empty()) throw CQVMySQLException(NeutralErrors::DeleteTableNoName);
  const bool quoted = dump->QuotesNames({name});
  // Written whether or not the table is described: IF EXISTS lets the script drop a table this
  // dump knows nothing about.
  dump->WriteQuery(qv::Format(quoted ? kDropTableQuoted : kDropTableBare,
                              CQVMySQLDumpDatabaseConnection::NameText(name, quoted).c_str()));
  const int at = Position(name);
  if (at >= 0) {
    // Compared before the removal, while the table still exists.
    const bool wasCurrent = current_ == database_->GetTable(at);
    database_->RemoveTable(at);
    if (wasCurrent) {
      current_ = nullptr;
      // The following table moves into the freed position, so MoveNext goes there. With A, B, C
      // and the cursor on B, removing B leaves next_ at 1, where C now is.
      next_ = at;
    } else if (at < next_) {
      // A table before the cursor is gone, so positions shift down by one: on C of A, B, C,
      // removing A takes next_ from 3 to 2, and C is at position 1.
      --next_;
    }
  }
  if (reread) Create(dump);
  return 1;
}

int CQVMySQLDumpTableSet::TruncateTable(const std::u16string& name) {
  CQVMySQLDumpDatabaseConnection* dump = RequireConnection();
  // An empty name gives 0 and writes nothing. Other names are not looked up, so an undescribed
  // table gets its statement too.
  if (name.empty()) return 0;
  const bool quoted = dump->QuotesNames({name});
  dump->WriteQuery(qv::Format(quoted ? kTruncateTableQuoted : kTruncateTableBare,
                              CQVMySQLDumpDatabaseConnection::NameText(name, quoted).c_str()));
  return 1;
}
