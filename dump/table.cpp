/*
 * Turns changes to one table into ALTER TABLE statements written through the connection, and
 * repeats each change on the in-memory description once it is written. Lookups and changes reach
 * that description through Described(), which follows the connection to a new database before
 * handing out the pointer. The adding and removing methods first check and resolve their input,
 * then build the statement, write it and only then touch the description, so an error before the
 * write leaves script and description in step. Getters treat an undescribed table as an empty one,
 * while the adding methods refuse it.
 */
#include "dump/table.h"

#include <memory>

#include "core/clone_as.h"
#include "core/database_info.h"
#include "base/format.h"
#include "core/table_info.h"
#include "dump/field_info.h"
#include "dump/foreign_key_info.h"
#include "dump/index_info.h"
#include "engine/mysql_exception.h"
#include "mysql/field.h"

namespace {

// Each statement has a form with backquotes around all its names and one with none, so one
// decision covers the whole statement. The slots here are table, column, type, NULL or NOT NULL,
// default clause and extra. When the last two are empty, their blanks stay in front of the
// semicolon, as in "ADD COLUMN `a` int NOT NULL  ;".
constexpr char16_t kAddColumnQuoted[] = u"ALTER TABLE `%s` ADD COLUMN `%s` %s %s %s %s;";
constexpr char16_t kAddColumnBare[] = u"ALTER TABLE %s ADD COLUMN %s %s %s %s %s;";
// The second slot takes a finished clause, so this pair serves both indexes and foreign keys.
constexpr char16_t kAddQuoted[] = u"ALTER TABLE `%s` ADD %s;";
constexpr char16_t kAddBare[] = u"ALTER TABLE %s ADD %s;";
constexpr char16_t kDropColumnQuoted[] = u"ALTER TABLE `%s` DROP COLUMN `%s`;";
constexpr char16_t kDropColumnBare[] = u"ALTER TABLE %s DROP COLUMN %s;";
constexpr char16_t kDropIndexQuoted[] = u"ALTER TABLE `%s` DROP INDEX `%s`;";
constexpr char16_t kDropIndexBare[] = u"ALTER TABLE %s DROP INDEX %s;";
constexpr char16_t kDropForeignKeyQuoted[] = u"ALTER TABLE `%s` DROP FOREIGN KEY `%s`;";
constexpr char16_t kDropForeignKeyBare[] = u"ALTER TABLE %s DROP FOREIGN KEY %s;";
constexpr char16_t kNull[] = u"NULL";
constexpr char16_t kNotNull[] = u"NOT NULL";

// Finds the lowest position whose object answers exactly this name, or -1. `part` fetches the
// object for a position, which lets columns, indexes and foreign keys share the loop.
template <class Part>
int PositionOf(int count, Part part, const std::u16string& name) {
  for (int i = 0; i < count; ++i)
    if (part(i)->GetName() == name) return i;
  return -1;
}

}  // namespace

CQVMySQLDumpTable::CQVMySQLDumpTable() = default;
CQVMySQLDumpTable::~CQVMySQLDumpTable() = default;

// Hands out the cached description, or null for a table that is not described or before Create has
// run. A table missing at the last lookup stays null until the description number changes or
// Create runs again.
CQVTableInfo* CQVMySQLDumpTable::Described() {
  // table_ points into one particular description, so a different number means the pointer must
  // not be used any more.
  if (connection_ && connection_->GetDescriptionNumber() != databaseNumber_) {
    // A new database was started: the table is looked up again in the new description.
    database_ = connection_->GetDumpDatabaseInfo();
    databaseNumber_ = connection_->GetDescriptionNumber();
    // FindTable also brings the table set up to date, which puts the set's cursor back on its
    // first table if the set had not yet noticed the new description.
    table_ = tableSet_->FindTable(name_);
  }
  return table_;
}

// For callers that cannot go on without a description: null becomes an engine error here, before
// anything is written.
CQVTableInfo* CQVMySQLDumpTable::RequireTable() {
  CQVTableInfo* table = Described();
  qv::RequireArgument(table);
  return table;
}

CQVMySQLDumpDatabaseConnection* CQVMySQLDumpTable::RequireConnection() const {
  qv::RequireArgument(connection_);
  return connection_;
}

// One answer for all names of a statement, because the format strings quote either all of them or
// none.
bool CQVMySQLDumpTable::Quoted(std::initializer_list<std::u16string_view> names) const {
  return RequireConnection()->QuotesNames(names);
}

void CQVMySQLDumpTable::Create(CQVTableSet* tableSet, const std::u16string& name, const std::u16string&, int) {
  qv::RequireArgument(tableSet);
  auto* dumpSet = dynamic_cast<CQVMySQLDumpTableSet*>(tableSet);
  if (!dumpSet) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
  CQVMySQLDumpDatabaseConnection* connection = dumpSet->GetDatabaseConnection();
  qv::RequireArgument(connection);
  // Members are set only after the checks above, so a refused table set leaves the object as it
  // was.
  tableSet_ = dumpSet;
  connection_ = connection;
  database_ = connection->GetDumpDatabaseInfo();
  databaseNumber_ = connection->GetDescriptionNumber();
  // Reopen passes name_ itself as `name`; assigning the string to itself leaves it unchanged, so
  // the lookup below still sees the right text.
  name_ = name;
  table_ = dumpSet->FindTable(name);
}

// A nonzero `reread` runs Create again under the same name. With 0 the cached pointers stay, and
// the change is still visible because the caller has already made it in the description.
void CQVMySQLDumpTable::Reopen(int reread) {
  if (reread) Create(tableSet_, name_, u"", 0);
}

int CQVMySQLDumpTable::GetFieldIndexByName(const std::u16string& name) {
  CQVTableInfo* table = Described();
  if (!table) return -1;
  return PositionOf(
      table->GetFieldCount(), [&](int i) { return table->GetField(i); }, name);
}

int CQVMySQLDumpTable::GetIndexIndexByName(const std::u16string& name) {
  CQVTableInfo* table = Described();
  if (!table) return -1;
  return PositionOf(
      table->GetIndexCount(), [&](int i) { return table->GetIndex(i); }, name);
}

int CQVMySQLDumpTable::GetFieldCount() {
  CQVTableInfo* table = Described();
  return table ? table->GetFieldCount() : 0;
}

int CQVMySQLDumpTable::GetIndexCount() {
  CQVTableInfo* table = Described();
  return table ? table->GetIndexCount() : 0;
}

int CQVMySQLDumpTable::GetForeignKeyCount() {
  CQVTableInfo* table = Described();
  return table ? table->GetForeignKeyCount() : 0;
}

CQVMySQLDumpField* CQVMySQLDumpTable::GetField(int position) {
  // The earlier object goes even when the position turns out to be out of range, so a pointer from
  // a previous call is dead after any call.
  field_.reset();
  if (position < 0 || position >= GetFieldCount()) return nullptr;
  field_ = std::make_unique<CQVMySQLDumpField>();
  field_->Create(this, position);
  return field_.get();
}

CQVMySQLDumpIndex* CQVMySQLDumpTable::GetIndex(int position) {
  index_.reset();
  if (position < 0 || position >= GetIndexCount()) return nullptr;
  index_ = std::make_unique<CQVMySQLDumpIndex>();
  index_->Create(this, position);
  return index_.get();
}

CQVMySQLDumpForeignKey* CQVMySQLDumpTable::GetForeignKey(int position) {
  foreignKey_.reset();
  if (position < 0 || position >= GetForeignKeyCount()) return nullptr;
  foreignKey_ = std::make_unique<CQVMySQLDumpForeignKey>();
  foreignKey_->Create(this, position);
  return foreignKey_.get();
}

std::u16string CQVMySQLDumpTable::GetFieldName(int position) {
  // The count is 0 without a description, so past this test Described() is not null and can be
  // dereferenced.
  if (position < 0 || position >= GetFieldCount()) return {};
  return Described()->GetField(position)->GetName();
}

// For a primary key this is the name with the table's in front, the same form GetIndexIndexByName
// compares with.
std::u16string CQVMySQLDumpTable::GetIndexName(int position) {
  if (position < 0 || position >= GetIndexCount()) return {};
  return Described()->GetIndex(position)->GetName();
}

std::u16string CQVMySQLDumpTable::GetForeignKeyName(int position) {
  if (position < 0 || position >= GetForeignKeyCount()) return {};
  return Described()->GetForeignKey(position)->GetName();
}

// Without a description the name given to Create is answered, which lets ClearAll work on a table
// the dump does not describe.
std::u16string CQVMySQLDumpTable::GetTableName() {
  CQVTableInfo* table = Described();
  return table ? table->GetName() : name_;
}

int CQVMySQLDumpTable::SetTableName(const std::u16string& name) {
  qv::RequireArgument(tableSet_);
  // Throws before name_ changes if the table is not described or the new name is empty. For an
  // unchanged name it writes nothing, and the table is simply opened again.
  tableSet_->RenameTable(GetTableName(), name, 1);
  Create(tableSet_, name, u"", 0);
  return 1;
}

// Both the reported type and the actual class must be the dump's: the cast is what makes the copy
// further down possible.
int CQVMySQLDumpTable::AddFieldEx(CQVFieldInfo* field, int reread) {
  if (!field) qv::ThrowOutOfMemory();
  if (field->GetDBType() != DBTypeMySQLDump) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
  auto* column = dynamic_cast<CQVMySQLDumpFieldInfo*>(field);
  if (!column) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
  CQVTableInfo* table = RequireTable();
  const std::u16string tableName = table->GetName();
  const std::u16string name = column->GetName();
  const bool quoted = Quoted({tableName, name});
  const std::u16string statement = qv::Format(
      quoted ? kAddColumnQuoted : kAddColumnBare, CQVMySQLDumpDatabaseConnection::NameText(tableName, quoted).c_str(),
      CQVMySQLDumpDatabaseConnection::NameText(name, quoted).c_str(), qv::DumpColumnType(*column).c_str(),
      column->GetNULLable() ? kNull : kNotNull, qv::MySQLDefaultClause(*column, true).c_str(),
      column->GetSQLTypeExtra().c_str());
  // The copy is made before the write, so a failure here leaves no statement in the script without
  // its column in the description. The caller keeps its own object.
  auto copy = std::make_unique<CQVMySQLDumpFieldInfo>(*column);
  RequireConnection()->WriteQuery(statement);
  table->AddField(std::move(copy));
  Reopen(reread);
  return 1;
}

int CQVMySQLDumpTable::AddIndexEx(CQVIndexInfo* index, int reread) {
  if (!index) qv::ThrowOutOfMemory();
  if (index->GetDBType() != DBTypeMySQLDump) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
  auto* dumpIndex = dynamic_cast<CQVMySQLDumpIndexInfo*>(index);
  if (!dumpIndex) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
  CQVTableInfo* table = RequireTable();
  // The clause names the columns of this table's description.
  auto copy = std::make_unique<CQVMySQLDumpIndexInfo>(*dumpIndex);
  // Set on the copy before BuildQuery runs, so the caller's index keeps the table it belonged to.
  copy->SetTableInfo(table);
  const std::u16string tableName = table->GetName();
  // Only the table name is decided here; the clause arrives complete from BuildQuery.
  const bool quoted = Quoted({tableName});
  const std::u16string statement =
      qv::Format(quoted ? kAddQuoted : kAddBare, CQVMySQLDumpDatabaseConnection::NameText(tableName, quoted).c_str(),
                 copy->BuildQuery().c_str());
  RequireConnection()->WriteQuery(statement);
  table->AddIndex(std::move(copy));
  Reopen(reread);
  return 1;
}

int CQVMySQLDumpTable::AddForeignKeyEx(CQVForeignKeyInfo* foreignKey, int reread) {
  if (!foreignKey) qv::ThrowOutOfMemory();
  if (foreignKey->GetDBType() != DBTypeMySQLDump) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
  auto* dumpKey = dynamic_cast<CQVMySQLDumpForeignKeyInfo*>(foreignKey);
  if (!dumpKey) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
  CQVTableInfo* table = RequireTable();
  auto copy = std::make_unique<CQVMySQLDumpForeignKeyInfo>(*dumpKey);
  // The clause is built from the copy, so the copy must belong to this table first.
  copy->SetTableInfo(table);
  const std::u16string clause = copy->MySQLBuildQuery();
  // A key whose referenced table or columns are not described cannot be written.
  if (clause.empty()) throw CQVMySQLException(EngineErrors::InvalidArgument);
  const std::u16string tableName = table->GetName();
  const bool quoted = Quoted({tableName});
  const std::u16string statement =
      qv::Format(quoted ? kAddQuoted : kAddBare, CQVMySQLDumpDatabaseConnection::NameText(tableName, quoted).c_str(),
                 clause.c_str());
  RequireConnection()->WriteQuery(statement);
  table->AddForeignKey(std::move(copy));
  Reopen(reread);
  return 1;
}

int CQVMySQLDumpTable::RemoveField(int position, int reread) {
  // An out-of-range position gives an empty name, which is how it is recognised. The overload by
  // name then looks up the position again.
  const std::u16string name = GetFieldName(position);
  if (name.empty()) throw CQVMySQLException(NeutralErrors::DeleteFieldNotFound);
  return RemoveField(name, reread);
}

int CQVMySQLDumpTable::RemoveField(const std::u16string& name, int reread) {
  const int at = GetFieldIndexByName(name);
  if (at < 0) throw CQVMySQLException(NeutralErrors::DeleteFieldNotFound);
  // Cannot fail here, since a position of 0 or more was only found in an existing description.
  CQVTableInfo* table = RequireTable();
  const std::u16string tableName = table->GetName();
  const bool quoted = Quoted({tableName, name});
  RequireConnection()->WriteQuery(qv::Format(quoted ? kDropColumnQuoted : kDropColumnBare,
                                             CQVMySQLDumpDatabaseConnection::NameText(tableName, quoted).c_str(),
                                             CQVMySQLDumpDatabaseConnection::NameText(name, quoted).c_str()));
  // `at` is still valid because the description has not changed since the lookup.
  table->RemoveField(at);
  Reopen(reread);
  return 1;
}

int CQVMySQLDumpTable::RemoveIndex(int position, int reread) {
  const std::u16string name = GetIndexName(position);
  if (name.empty()) throw CQVMySQLException(NeutralErrors::DeleteIndexNotFound);
  return RemoveIndex(name, reread);
}

int CQVMySQLDumpTable::RemoveIndex(const std::u16string& name, int reread) {
  // Searches by the name GetIndexName answers, while the statement needs the stored one; the
  // position links the two.
  const int at = GetIndexIndexByName(name);
  if (at < 0) throw CQVMySQLException(NeutralErrors::DeleteIndexNotFound);
  CQVTableInfo* table = RequireTable();
  const std::u16string tableName = table->GetName();
  // The stored name: a primary key answers its name with the table's in front, but the
  // server knows it as PRIMARY.
  const std::u16string stored = table->GetIndex(at)->CQVObjectInfo::GetName();
  const bool quoted = Quoted({tableName, stored});
  RequireConnection()->WriteQuery(qv::Format(quoted ? kDropIndexQuoted : kDropIndexBare,
                                             CQVMySQLDumpDatabaseConnection::NameText(tableName, quoted).c_str(),
                                             CQVMySQLDumpDatabaseConnection::NameText(stored, quoted).c_str()));
  table->RemoveIndex(at);
  Reopen(reread);
  return 1;
}

int CQVMySQLDumpTable::RemoveForeignKey(int position, int reread) {
  const std::u16string name = GetForeignKeyName(position);
  if (name.empty()) throw CQVMySQLException(NeutralErrors::DeleteForeignKeyNotFound);
  return RemoveForeignKey(name, reread);
}

int CQVMySQLDumpTable::RemoveForeignKey(const std::u16string& name, int reread) {
  // Described() instead of RequireTable(), so an undescribed table is reported as a foreign key
  // not found.
  CQVTableInfo* table = Described();
  int at = -1;
  if (table)
    at = PositionOf(
        table->GetForeignKeyCount(), [&](int i) { return table->GetForeignKey(i); }, name);
  if (at < 0) throw CQVMySQLException(NeutralErrors::DeleteForeignKeyNotFound);
  const std::u16string tableName = table->GetName();
  const bool quoted = Quoted({tableName, name});
  RequireConnection()->WriteQuery(qv::Format(quoted ? kDropForeignKeyQuoted : kDropForeignKeyBare,
                                             CQVMySQLDumpDatabaseConnection::NameText(tableName, quoted).c_str(),
                                             CQVMySQLDumpDatabaseConnection::NameText(name, quoted).c_str()));
  table->RemoveForeignKey(at);
  Reopen(reread);
  return 1;
}

int CQVMySQLDumpTable::RenameField(int position, const std::u16string& newName, int reread) {
  // Replaces field_, so a column object the caller got earlier from GetField no longer exists
  // after a rename.
  CQVMySQLDumpField* field = GetField(position);
  if (!field) throw CQVMySQLException(NeutralErrors::RenameFieldNotFound);
  return field->SetFieldName(newName, reread);
}

int CQVMySQLDumpTable::RenameField(const std::u16string& oldName, const std::u16string& newName, int reread) {
  const int at = GetFieldIndexByName(oldName);
  if (at < 0) throw CQVMySQLException(NeutralErrors::RenameFieldNotFound);
  return RenameField(at, newName, reread);
}

int CQVMySQLDumpTable::ClearAll() {
  qv::RequireArgument(tableSet_);
  const std::u16string name = GetTableName();
  // Tested here because TruncateTable answers an empty name with 0 instead of throwing.
  if (name.empty()) throw CQVMySQLException(EngineErrors::InvalidArgument);
  return tableSet_->TruncateTable(name);
}

CQVTableInfo* CQVMySQLDumpTable::GetTableInfo() { return Described(); }
CQVMySQLDumpDatabaseConnection* CQVMySQLDumpTable::GetDatabaseConnection() { return connection_; }
CQVMySQLDumpTableSet* CQVMySQLDumpTable::GetTableSet() { return tableSet_; }

int CQVMySQLDumpTable::AddField(const std::u16string&, const std::u16string&, const std::u16string&, int) {
  throw CQVMySQLException(NeutralErrors::Unsupported);
}
