/*
 * Reads the structure of one MySQL table from SHOW statements into live columns, indexes and
 * foreign keys, and sends the ALTER, TRUNCATE and trigger statements for it. Create has to run
 * first, because it stores the borrowed connection and table set that the other operations use.
 * The list readings fill a local vector and move it into the member at the end, so a failure
 * leaves no partial list. An altering method sends its statement and then, if asked, runs Create
 * again, which replaces the live objects.
 */
#include "mysql/table.h"

#include <new>
#include <string_view>
#include <utility>

#include "core/clone_as.h"
#include "base/format.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/change_triggers.h"
#include "mysql/char_set_text.h"
#include "mysql/field_info.h"
#include "mysql/name_quoting.h"

namespace {

constexpr char16_t kShowColumns[] = u"SHOW FULL COLUMNS FROM `%s`";
constexpr char16_t kShowIndex[] = u"SHOW INDEX FROM `%s`";
// The name stands in a quoted LIKE pattern here, not in backticks, so it goes through
// QuoteLikePattern instead of QuoteName.
constexpr char16_t kShowTableStatus[] = u"SHOW TABLE STATUS LIKE '%s'";
constexpr char16_t kShowCreateTable[] = u"SHOW CREATE TABLE `%s`";
constexpr char16_t kAddColumn[] = u"ALTER TABLE `%s` ADD COLUMN `%s` %s %s %s %s %s";
// The second argument is a finished index or foreign key definition, so it is inserted without
// quotes.
constexpr char16_t kAddPart[] = u"ALTER TABLE `%s` ADD %s";
constexpr char16_t kDropColumn[] = u"ALTER TABLE `%s` DROP COLUMN `%s`";
constexpr char16_t kDropIndex[] = u"ALTER TABLE `%s` DROP INDEX `%s`";
constexpr char16_t kTruncateTable[] = u"TRUNCATE TABLE `%s`";
constexpr char16_t kNull[] = u"NULL";
constexpr char16_t kNotNull[] = u"NOT NULL";
constexpr char16_t kAscending = u'A';
constexpr char16_t kCharSetMark[] = u"DEFAULT CHARSET=";
// The leading blank makes the mark match only where a new word begins.
constexpr char16_t kCollationMark[] = u" COLLATE=";

// SHOW INDEX: the position of Seq_in_index, and the column count from which the result has
// the Null and Index_type columns.
constexpr unsigned kSeqInIndexColumn = 3;
constexpr unsigned kIndexTypeColumns = 12;
// SHOW TABLE STATUS: Engine (Type on old servers). SHOW CREATE TABLE: the statement.
constexpr unsigned kEngineColumn = 1;
constexpr unsigned kCreateTableColumn = 1;

// Lets the unique_ptr release the stored result on every way out of a reading, exceptions
// included.
struct ResultFree {
  void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
};
using Result = std::unique_ptr<MYSQL_RES, ResultFree>;

// One stored result with its current row, read as text in the session's character set.
class Rows {
 public:
  Rows(CQVMySQLDatabaseConnection* connection, const std::u16string& statement)
      : connection_(connection), result_(connection->ExecuteStoreResult(statement)) {
    count_ = mysql_num_fields(result_.get());
  }
  // Known before the first Next because the result is stored as a whole; the reading loops use it
  // to call Next exactly once per row.
  unsigned long long RowCount() const { return mysql_num_rows(result_.get()); }
  unsigned FieldCount() const { return count_; }
  // The next row; throws the connection's last error when there is none.
  void Next() {
    row_ = mysql_fetch_row(result_.get());
    if (!row_) throw qv::MySQLLastError(connection_);
    // The lengths belong to the current row only, so they are fetched again after every row.
    lengths_ = mysql_fetch_lengths(result_.get());
  }
  // A position beyond the last column counts as NULL, so a column that an older server does not
  // send reads as empty text. The range test must come first, and Next must have succeeded before,
  // since row_ is null until then.
  bool IsNull(unsigned position) const { return position >= count_ || !row_[position]; }
  // NULL and an empty value both give empty text. The length is passed along, so a value with zero
  // bytes inside is not cut short.
  std::u16string Text(unsigned position) const {
    if (IsNull(position)) return {};
    return qv::DecodeText(std::string_view(row_[position], lengths_[position]), connection_->GetCharSet());
  }
  // Row and Lengths point into result_ and must not be used after this object is gone.
  MYSQL_ROW Row() const { return row_; }
  const unsigned long* Lengths() const { return lengths_; }

 private:
  CQVMySQLDatabaseConnection* connection_;
  Result result_;
  unsigned count_ = 0;
  MYSQL_ROW row_ = nullptr;
  unsigned long* lengths_ = nullptr;
};

// The word that follows `mark` in `line`: up to a blank, a ";" or the end.
std::u16string WordAfter(const std::u16string& line, const char16_t* mark) {
  // For ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin" and the mark "DEFAULT
  // CHARSET=", the mark is found at 16 and is 16 long, so the word starts at 32 and ends before
  // the blank at 39: "utf8mb4". Only the first occurrence of the mark counts.
  const size_t at = line.find(mark);
  if (at == std::u16string::npos) return {};
  const size_t start = at + std::char_traits<char16_t>::length(mark);
  size_t end = start;
  while (end < line.size() && line[end] != u' ' && line[end] != u';' && line[end] != u'\t' && line[end] != u'\r') ++end;
  return line.substr(start, end - start);
}

// Both the reported database type and the actual class must match, because the statement builder
// calls members of the MySQL class. A null description throws OutOfMemory, as in AddIndexEx and
// AddForeignKeyEx.
CQVMySQLFieldInfo* RequireMySQLColumn(CQVFieldInfo* field) {
  if (!field) throw CQVMySQLException(EngineErrors::OutOfMemory);
  auto* column = dynamic_cast<CQVMySQLFieldInfo*>(field);
  if (field->GetDBType() != DBTypeMySQL || !column) throw CQVMySQLException(EngineErrors::WrongDatabaseType);
  return column;
}

}  // namespace

CQVMySQLTable::CQVMySQLTable() = default;
CQVMySQLTable::~CQVMySQLTable() = default;

void CQVMySQLTable::Create(CQVTableSet* tableSet, const std::u16string& name, const std::u16string&, int skipReading) {
  // All checks come before the first assignment, so a refused call leaves the table as it was.
  if (name.empty() || !tableSet) throw CQVMySQLException(EngineErrors::InvalidArgument);
  auto* mysqlSet = dynamic_cast<CQVMySQLTableSet*>(tableSet);
  if (!mysqlSet) throw CQVMySQLException(EngineErrors::WrongDatabaseType);
  CQVMySQLDatabaseConnection* connection = mysqlSet->GetDatabaseConnection();
  if (!connection) throw CQVMySQLException(EngineErrors::NotConnected);
  connection_ = connection;
  tableSet_ = mysqlSet;
  name_ = name;
  // The old structure goes even when reading is skipped, so a table opened that way has no
  // columns, indexes or keys. It also keeps old and new parts from mixing: if the table status
  // reading fails, the new columns and indexes are there, while the engine, foreign keys and
  // character set are empty.
  FreeStructure();
  if (skipReading) return;
  CreateQueryFields();
  CreateQueryIndexes();
  CreateQueryTableStatus();
  CreateQueryForeignKeysAndCharset();
}

int CQVMySQLTable::GetFieldIndexByName(const std::u16string& name) {
  for (size_t i = 0; i < fields_.size(); ++i)
    if (qv::EqualsNoCase(fields_[i]->GetFieldName(), name)) return static_cast<int>(i);
  return -1;
}

int CQVMySQLTable::GetIndexIndexByName(const std::u16string& name) {
  for (size_t i = 0; i < indexes_.size(); ++i)
    if (indexes_[i]->GetIndexName() == name) return static_cast<int>(i);
  return -1;
}

int CQVMySQLTable::GetFieldCount() { return static_cast<int>(fields_.size()); }
int CQVMySQLTable::GetIndexCount() { return static_cast<int>(indexes_.size()); }
int CQVMySQLTable::GetForeignKeyCount() { return static_cast<int>(foreignKeys_.size()); }

CQVMySQLField* CQVMySQLTable::GetField(int position) {
  if (position < 0 || position >= GetFieldCount()) return nullptr;
  return fields_[position].get();
}

CQVMySQLIndex* CQVMySQLTable::GetIndex(int position) {
  if (position < 0 || position >= GetIndexCount()) return nullptr;
  return indexes_[position].get();
}

CQVMySQLForeignKey* CQVMySQLTable::GetForeignKey(int position) {
  if (position < 0 || position >= GetForeignKeyCount()) return nullptr;
  return foreignKeys_[position].get();
}

std::u16string CQVMySQLTable::GetFieldName(int position) {
  CQVMySQLField* field = GetField(position);
  // GetField gives null for a position out of range; RequireArgument turns that into the
  // exception, so the next line has an object to work on. The index and foreign key versions work
  // the same way.
  qv::RequireArgument(field);
  return field->GetFieldName();
}

std::u16string CQVMySQLTable::GetIndexName(int position) {
  CQVMySQLIndex* index = GetIndex(position);
  qv::RequireArgument(index);
  return index->GetIndexName();
}

std::u16string CQVMySQLTable::GetForeignKeyName(int position) {
  CQVMySQLForeignKey* key = GetForeignKey(position);
  qv::RequireArgument(key);
  return key->GetForeignKeyName();
}

std::u16string CQVMySQLTable::GetTableName() { return name_; }

int CQVMySQLTable::SetTableName(const std::u16string& name) {
  if (!tableSet_) throw CQVMySQLException(EngineErrors::NotConnected);
  // name_ is still the old name here. If the rename throws, Create is not reached and the
  // structure is not read again.
  tableSet_->RenameTable(name_, name, 1);
  // There is no flag to skip this reading, so pointers to live columns, indexes and foreign keys
  // are invalid after every successful rename.
  Create(tableSet_, name, u"", 0);
  return 1;
}

int CQVMySQLTable::AddFieldEx(CQVFieldInfo* field, int reread) {
  // The statement builder checks the description, so a null or non-MySQL one throws before
  // anything is sent.
  RequireConnection()->Execute(qv::MySQLAddColumnStatement(name_, field));
  Reread(reread);
  return 1;
}

int CQVMySQLTable::AddIndexEx(CQVIndexInfo* index, int reread) {
  if (!index) throw CQVMySQLException(EngineErrors::OutOfMemory);
  auto* mysqlIndex = dynamic_cast<CQVMySQLIndexInfo*>(index);
  if (index->GetDBType() != DBTypeMySQL || !mysqlIndex) throw CQVMySQLException(EngineErrors::WrongDatabaseType);
  RequireConnection()->Execute(qv::Format(kAddPart, qv::QuoteName(name_).c_str(), mysqlIndex->BuildQuery().c_str()));
  Reread(reread);
  return 1;
}

int CQVMySQLTable::AddForeignKeyEx(CQVForeignKeyInfo* foreignKey, int reread) {
  if (!foreignKey) throw CQVMySQLException(EngineErrors::OutOfMemory);
  auto* key = dynamic_cast<CQVMySQLForeignKeyInfo*>(foreignKey);
  if (foreignKey->GetDBType() != DBTypeMySQL || !key) throw CQVMySQLException(EngineErrors::WrongDatabaseType);
  RequireConnection()->Execute(qv::Format(kAddPart, qv::QuoteName(name_).c_str(), key->MySQLBuildQuery().c_str()));
  Reread(reread);
  return 1;
}

int CQVMySQLTable::RemoveField(int position, int reread) {
  CQVMySQLField* field = GetField(position);
  // Positions refer to the structure as last read. On a table opened with skipReading every
  // position is out of range and ends here; removal by name does not need the structure.
  if (!field) throw CQVMySQLException(NeutralErrors::DeleteFieldNotFound);
  return RemoveField(field->GetFieldName(), reread);
}

int CQVMySQLTable::RemoveField(const std::u16string& name, int reread) {
  RequireConnection()->Execute(qv::Format(kDropColumn, qv::QuoteName(name_).c_str(), qv::QuoteName(name).c_str()));
  Reread(reread);
  return 1;
}

int CQVMySQLTable::RemoveIndex(int position, int reread) {
  CQVMySQLIndex* index = GetIndex(position);
  if (!index) throw CQVMySQLException(NeutralErrors::DeleteIndexNotFound);
  return RemoveIndex(index->GetIndexName(), reread);
}

int CQVMySQLTable::RemoveIndex(const std::u16string& name, int reread) {
  // The backticks matter for the primary key as well: its name PRIMARY is a reserved word, which
  // DROP INDEX accepts only as a quoted name.
  RequireConnection()->Execute(qv::Format(kDropIndex, qv::QuoteName(name_).c_str(), qv::QuoteName(name).c_str()));
  Reread(reread);
  return 1;
}

int CQVMySQLTable::RemoveForeignKey(int position, int reread) {
  CQVMySQLForeignKey* key = GetForeignKey(position);
  if (!key) throw CQVMySQLException(NeutralErrors::DeleteForeignKeyNotFound);
  return RemoveForeignKey(key->GetForeignKeyName(), reread);
}

int CQVMySQLTable::RemoveForeignKey(const std::u16string& name, int reread) {
  CQVMySQLDatabaseConnection* connection = RequireConnection();
  // The statement depends on the server version. It is built before Execute runs, so a refusal for
  // an old server also skips the re-read.
  connection->Execute(qv::MySQLDropForeignKeyStatement(connection->GetVersion(), name_, name));
  Reread(reread);
  return 1;
}

int CQVMySQLTable::RenameField(int position, const std::u16string& newName, int reread) {
  CQVMySQLField* field = GetField(position);
  if (!field) throw CQVMySQLException(NeutralErrors::RenameFieldNotFound);
  // The column runs the statement and receives the flag. After a re-read the field pointer is
  // dangling, so nothing may touch it after this call.
  return field->SetFieldName(newName, reread);
}

int CQVMySQLTable::RenameField(const std::u16string& oldName, const std::u16string& newName, int reread) {
  // An unknown name gives -1, for which GetField returns null, so the overload by position throws
  // RenameFieldNotFound.
  return RenameField(GetFieldIndexByName(oldName), newName, reread);
}

// Truncating removes the rows and leaves the structure alone, so the live objects stay valid and
// no re-read is needed.
int CQVMySQLTable::ClearAll() {
  RequireConnection()->Execute(qv::Format(kTruncateTable, qv::QuoteName(name_).c_str()));
  return 1;
}

CQVMySQLTableInfo* CQVMySQLTable::GetTableInfo() {
  // The previous description is freed before the new one is built. A pointer from an earlier call
  // is therefore invalid even if this call throws, and tableInfo_ is then null.
  tableInfo_.reset();
  try {
    auto info = std::make_unique<CQVMySQLTableInfo>();
    info->SetName(name_);
    info->SetSrcName(name_);
    info->SetCharSet(charSet_);
    info->SetCollation(collation_);
    info->SetTableType(tableType_);
    // Clones keep the description independent of the live objects, so it can outlive a re-read or,
    // once detached, the table itself.
    for (const auto& field : fields_) info->AddField(qv::CloneAs(field->GetFieldInfo(), 0));
    for (const auto& index : indexes_) info->AddIndex(qv::CloneAs(index->GetIndexInfo(), 0));
    for (const auto& key : foreignKeys_) info->AddForeignKey(qv::CloneAs(key->GetForeignKeyInfo(), 0));
    // The server names the columns of an index; the description links them by ID.
    info->UpdateAllIDs();
    // Stored only when complete, with the IDs already linked.
    tableInfo_ = std::move(info);
  } catch (const std::bad_alloc&) {
    qv::ThrowOutOfMemory();
  }
  return tableInfo_.get();
}

CQVMySQLDatabaseConnection* CQVMySQLTable::GetDatabaseConnection() { return connection_; }
CQVMySQLTableSet* CQVMySQLTable::GetTableSet() { return tableSet_; }

void CQVMySQLTable::CreateQueryTableStatus() {
  Rows rows(RequireConnection(), qv::MySQLShowTableStatusStatement(name_));
  // Throws when the pattern matches no table. One row is enough, since the pattern stands for this
  // name alone.
  rows.Next();
  // For a view the server reports NULL as the engine, which leaves the type empty.
  tableType_ = rows.Text(kEngineColumn);
}

void CQVMySQLTable::CreateQueryFields() {
  CQVMySQLDatabaseConnection* connection = RequireConnection();
  Rows rows(connection, qv::Format(kShowColumns, qv::QuoteName(name_).c_str()));
  // Filled apart from fields_, so an exception halfway leaves the member untouched; within Create
  // that means empty.
  std::vector<std::unique_ptr<CQVMySQLField>> fields;
  try {
    const auto count = rows.RowCount();
    fields.reserve(count);
    for (unsigned long long i = 0; i < count; ++i) {
      rows.Next();
      auto field = std::make_unique<CQVMySQLField>();
      // The row and its lengths belong to rows, which ends with this method, so the column must
      // not hold on to these pointers.
      field->Create(this, static_cast<int>(i), rows.Row(), rows.Lengths(), rows.FieldCount(), connection->GetCharSet());
      fields.push_back(std::move(field));
    }
  } catch (const std::bad_alloc&) {
    qv::ThrowOutOfMemory();
  }
  fields_ = std::move(fields);
}

void CQVMySQLTable::CreateQueryIndexes() {
  CQVMySQLDatabaseConnection* connection = RequireConnection();
  Rows rows(connection, qv::Format(kShowIndex, qv::QuoteName(name_).c_str()));
  std::vector<std::unique_ptr<CQVMySQLIndex>> indexes;
  try {
    const auto count = rows.RowCount();
    const bool withIndexType = rows.FieldCount() >= kIndexTypeColumns;
    for (unsigned long long i = 0; i < count; ++i) {
      rows.Next();
      // SHOW INDEX sends one row per indexed column, numbered from 1 within each index, so a 1
      // starts a new index. A primary key on id and an index on (a, b) give the numbers 1, 1, 2:
      // two indexes, the second with two rows.
      if (rows.Text(kSeqInIndexColumn) == u"1") {
        auto index = std::make_unique<CQVMySQLIndex>();
        // The size before the push is the position the new index will have.
        index->Attach(this, static_cast<int>(indexes.size()));
        indexes.push_back(std::move(index));
      }
      // A row that no first row began belongs to no index.
      if (indexes.empty()) continue;
      // The row goes to the index begun last, which relies on the server sending the rows of an
      // index together and in order.
      indexes.back()->AddRow(qv::MySQLTableIndexRow(qv::ReadShowIndexRow(rows.Row(), rows.Lengths(), rows.FieldCount(),
                                                                         withIndexType, connection->GetCharSet())));
    }
  } catch (const std::bad_alloc&) {
    qv::ThrowOutOfMemory();
  }
  indexes_ = std::move(indexes);
}

void CQVMySQLTable::CreateQueryForeignKeysAndCharset() {
  Rows rows(RequireConnection(), qv::Format(kShowCreateTable, qv::QuoteName(name_).c_str()));
  rows.Next();
  // This one text supplies the foreign keys as well as the character set and collation, so a
  // single statement serves both.
  const std::u16string text = rows.Text(kCreateTableColumn);
  std::vector<std::unique_ptr<CQVMySQLForeignKey>> keys;
  try {
    const std::vector<std::u16string> clauses = qv::ForeignKeyClauses(text);
    for (size_t i = 0; i < clauses.size(); ++i) {
      auto key = std::make_unique<CQVMySQLForeignKey>();
      key->Create(this, static_cast<int>(i), clauses[i]);
      keys.push_back(std::move(key));
    }
    // Read before any member changes. The three moves that follow cannot throw, so keys, character
    // set and collation are replaced together or not at all.
    qv::MySQLTableCharset charset = qv::ReadMySQLTableCharset(text);
    foreignKeys_ = std::move(keys);
    charSet_ = std::move(charset.charSet);
    collation_ = std::move(charset.collation);
  } catch (const std::bad_alloc&) {
    qv::ThrowOutOfMemory();
  }
}

// Change tracking lives in mysql/change_triggers.cpp; the table hands it its connection, its
// name and its structure.
int CQVMySQLTable::IsExistTrigger(const std::u16string& name) {
  return qv::MySQLTriggerExists(*RequireConnection(), name);
}
// The description is obtained anew for each call from the structure as last read. On a table
// opened with skipReading there is no key to find, so creating a trigger is refused until the
// structure has been read.
void CQVMySQLTable::CreateInsertTrigger(const std::u16string& name, int dropFirst) {
  qv::MySQLCreateInsertTrigger(*RequireConnection(), name_, *qv::MySQLTrackedTableDescription(*this), name, dropFirst);
}
void CQVMySQLTable::CreateUpdateTrigger(const std::u16string& name, int dropFirst) {
  qv::MySQLCreateUpdateTrigger(*RequireConnection(), name_, *qv::MySQLTrackedTableDescription(*this), name, dropFirst);
}
void CQVMySQLTable::CreateDeleteTrigger(const std::u16string& name, int dropFirst) {
  qv::MySQLCreateDeleteTrigger(*RequireConnection(), name_, *qv::MySQLTrackedTableDescription(*this), name, dropFirst);
}
void CQVMySQLTable::DropTrigger(const std::u16string& name) { qv::MySQLDropTrigger(*RequireConnection(), name); }
void CQVMySQLTable::CreateTriggers() {
  qv::MySQLCreateEarlierTriggers(*RequireConnection(), name_, *qv::MySQLTrackedTableDescription(*this));
}
// Needs the connection and the table name but not the structure, unlike CreateTriggers.
void CQVMySQLTable::DropTriggers() { qv::MySQLDropTriggers(*RequireConnection(), name_); }
// The three names derive from the table name alone, so no connection is needed.
std::u16string CQVMySQLTable::GetInsertTriggerName() { return qv::MySQLInsertTriggerName(name_); }
std::u16string CQVMySQLTable::GetUpdateTriggerName() { return qv::MySQLUpdateTriggerName(name_); }
std::u16string CQVMySQLTable::GetDeleteTriggerName() { return qv::MySQLDeleteTriggerName(name_); }
std::u16string CQVMySQLTable::GetPKData(const std::u16string& prefix) {
  return qv::MySQLTableKeyText(*qv::MySQLTrackedTableDescription(*this), name_, prefix);
}
std::u16string CQVMySQLTable::GetDiffDateTime() { return qv::MySQLServerCorrectedNow(*RequireConnection()); }
std::u16string CQVMySQLTable::GetInsertTrigger() {
  // An inserted row exists only as NEW, and a deleted one only as OLD, so the prefix has to fit
  // the kind of trigger. The update trigger takes the key as it is after the change.
  return qv::MySQLEarlierInsertTriggerStatement(name_, GetPKData(u"NEW"));
}
std::u16string CQVMySQLTable::GetUpdateTrigger() {
  return qv::MySQLEarlierUpdateTriggerStatement(name_, GetPKData(u"NEW"));
}
std::u16string CQVMySQLTable::GetDeleteTrigger() {
  return qv::MySQLEarlierDeleteTriggerStatement(name_, GetPKData(u"OLD"));
}

// Gives null before Create has run, where RequireConnection would throw.
MYSQL* CQVMySQLTable::GetMySQL() { return connection_ ? connection_->GetMySQL() : nullptr; }

// Leaves tableInfo_ null, so a second call returns null until GetTableInfo has built a new
// description. The caller has to delete the object.
CQVMySQLTableInfo* CQVMySQLTable::DetachTableInfo() { return tableInfo_.release(); }

CQVMySQLDatabaseConnection* CQVMySQLTable::RequireConnection() const {
  // connection_ is null until Create has succeeded in its checks, so using the table earlier ends
  // here.
  if (!connection_) throw CQVMySQLException(EngineErrors::NotConnected);
  return connection_;
}

void CQVMySQLTable::Reread(int reread) {
  // Passes name_ as the new name, so Create assigns it to itself, which changes nothing. Create
  // also fetches the connection from the table set again.
  if (reread) Create(tableSet_, name_, u"", 0);
}

// tableInfo_ is not cleared: a description handed out earlier survives a re-read but still shows
// the old structure until GetTableInfo is called again.
void CQVMySQLTable::FreeStructure() {
  fields_.clear();
  indexes_.clear();
  foreignKeys_.clear();
  tableType_.clear();
  charSet_.clear();
  collation_.clear();
}

namespace qv {

std::u16string MySQLShowTableStatusStatement(const std::u16string& table) {
  // In a LIKE pattern an unescaped _ stands for any one character, so the plain name a_b would
  // also find a table axb, and the caller reads only the first row.
  return Format(kShowTableStatus, QuoteLikePattern(table).c_str());
}

MySQLTableCharset ReadMySQLTableCharset(const std::u16string& createTable) {
  // The closing line is the last one that begins with ")".
  size_t start = createTable.size();
  std::u16string line;
  // Goes through the lines from the end, because a partitioned table has its partition clauses
  // after the closing line. Those begin with "/", "(" or a word and are passed over.
  while (start > 0) {
    // start is the end of the current line, exclusive. For "a\nb" it is 3 at first: the line feed
    // is found at 1 and the candidate is "b". Then start is 1, no line feed is left, and the
    // candidate is "a".
    const size_t lineFeed = createTable.rfind(u'\n', start - 1);
    const size_t begin = lineFeed == std::u16string::npos ? 0 : lineFeed + 1;
    std::u16string candidate = createTable.substr(begin, start - begin);
    size_t first = 0;
    while (first < candidate.size() && (candidate[first] == u' ' || candidate[first] == u'\t')) ++first;
    // Only this line is searched for the marks, so similar text in a column's comment or default
    // is not mistaken for the table's character set.
    if (first < candidate.size() && candidate[first] == u')') {
      line = candidate.substr(first);
      break;
    }
    // The first line has been tried as well. line stays empty, and so do both results.
    if (lineFeed == std::u16string::npos) break;
    start = lineFeed;
  }
  MySQLTableCharset result;
  result.charSet = WordAfter(line, kCharSetMark);
  result.collation = WordAfter(line, kCollationMark);
  return result;
}

CQVMySQLIndexRow MySQLTableIndexRow(CQVMySQLIndexRow row) {
  // Such a column is in no descending order: ascending is what building the index writes
  // back without changing it.
  if (row.collation.empty()) row.collation.push_back(kAscending);
  return row;
}

std::u16string MySQLAddColumnStatement(const std::u16string& table, CQVFieldInfo* field) {
  CQVMySQLFieldInfo* column = RequireMySQLColumn(field);
  // NULL is written out rather than left off, because some servers make a TIMESTAMP column without
  // a null clause NOT NULL.
  const std::u16string nullClause = column->GetNULLable() ? kNull : kNotNull;
  const std::u16string defaultClause = MySQLDefaultClause(*column, true);
  const std::u16string collateClause = MySQLCollateClause(column->GetFieldCollation());
  // The order of the arguments must follow the placeholders of kAddColumn. With type int, NOT NULL
  // and the last three clauses empty, the statement ends in "int NOT NULL" and three blanks, which
  // the server ignores.
  return Format(kAddColumn, QuoteName(table).c_str(), QuoteName(column->GetName()).c_str(),
                column->BuildTypeString().c_str(), nullClause.c_str(), collateClause.c_str(), defaultClause.c_str(),
                column->GetSQLTypeExtra().c_str());
}

}  // namespace qv
