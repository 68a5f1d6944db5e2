/*
 * Keeps one foreign key's parsed description beside borrowed pointers to its table and connection.
 * Reading goes from the server's SHOW CREATE TABLE text through ForeignKeyClauses to
 * MySQLParseQuery, or directly from a clause the caller passes in. The setters all run through
 * Change, which needs a table bound by an earlier Create and sends both the drop and the add
 * through that table. The statement text for a drop is built separately, behind a version check.
 */
#include "mysql/foreign_key.h"

#include <mysql.h>

#include <new>
#include <string_view>

#include "base/format.h"
#include "core/table.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/char_set_text.h"
#include "mysql/database_connection.h"
#include "mysql/key_change.h"
#include "mysql/name_quoting.h"

namespace {

constexpr char16_t kShowCreateTable[] = u"SHOW CREATE TABLE `%s`";
constexpr char16_t kDropForeignKey[] = u"ALTER TABLE `%s` DROP FOREIGN KEY `%s`";

}  // namespace

template <class ChangeFn>
int CQVMySQLForeignKey::Change(ChangeFn change, int reread) {
  CQVTable* table = table_;
  qv::RequireArgument(table);
  // When the table's re-read replaces this very object, nothing of it may be touched after
  // the drop: what the steps need is copied first.
  const bool inTable = qv::ListHolds(
      table->GetForeignKeyCount(), [&](int i) { return table->GetForeignKey(i); }, this);
  // Read before the change is applied, because the server still knows the key by its old name:
  // renaming fk_a to fk_b drops fk_a and adds fk_b.
  const std::u16string name = info_->GetName();
  // Two separate copies, so that the edit cannot reach the one used to put the key back.
  auto original = std::make_unique<CQVMySQLForeignKeyInfo>(*info_);
  auto changed = std::make_unique<CQVMySQLForeignKeyInfo>(*info_);
  change(*changed);
  qv::DropAndAdd([&] { table->RemoveForeignKey(name, 1); },
                 [&](CQVMySQLForeignKeyInfo* description) { table->AddForeignKeyEx(description, 1); }, original.get(),
                 changed.get());
  // Both this flag and the return work on locals, while info_ below is a member and may be gone by
  // now for a key of the table's list.
  if (inTable) return 1;
  info_ = std::move(changed);
  if (reread) Create(table, info_->GetName());
  return 1;
}

CQVMySQLForeignKey::CQVMySQLForeignKey() : info_(std::make_unique<CQVMySQLForeignKeyInfo>()) {}
CQVMySQLForeignKey::~CQVMySQLForeignKey() = default;

std::u16string CQVMySQLForeignKey::GetForeignKeyName() { return info_->GetName(); }

int CQVMySQLForeignKey::SetForeignKeyName(const std::u16string& name, int reread) {
  return Change([&](CQVMySQLForeignKeyInfo& info) { info.SetName(name); }, reread);
}

ForeignActions CQVMySQLForeignKey::GetActionUpdate() { return info_->GetActionUpdate(); }
ForeignActions CQVMySQLForeignKey::GetActionDelete() { return info_->GetActionDelete(); }

int CQVMySQLForeignKey::SetActionUpdate(ForeignActions action, int reread) {
  return Change([&](CQVMySQLForeignKeyInfo& info) { info.SetActionUpdate(action); }, reread);
}

int CQVMySQLForeignKey::SetActionDelete(ForeignActions action, int reread) {
  return Change([&](CQVMySQLForeignKeyInfo& info) { info.SetActionDelete(action); }, reread);
}

int CQVMySQLForeignKey::GetFieldCount() { return info_->GetForeignKeyFieldCount(); }
CQVForeignKeyFieldInfo* CQVMySQLForeignKey::GetForeignKeyFieldInfo(int position) {
  return info_->GetForeignKeyField(position);
}
CQVForeignKeyInfo* CQVMySQLForeignKey::GetForeignKeyInfo() { return info_.get(); }
CQVMySQLDatabaseConnection* CQVMySQLForeignKey::GetDatabaseConnection() { return connection_; }
CQVTableSet* CQVMySQLForeignKey::GetTableSet() { return table_ ? table_->GetTableSet() : nullptr; }
CQVTable* CQVMySQLForeignKey::GetTable() { return table_; }

void CQVMySQLForeignKey::Bind(CQVTable* table) {
  qv::RequireArgument(table);
  table_ = table;
  // The cast gives null when the table's connection is not a MySQL one. Reading from a clause
  // works without a connection; reading from the server checks for it.
  connection_ = dynamic_cast<CQVMySQLDatabaseConnection*>(table->GetDatabaseConnection());
}

void CQVMySQLForeignKey::Create(CQVTable* table, int position, const std::u16string& clause) {
  Bind(table);
  number_ = position;
  // Parsed in full before it replaces info_, so a clause that throws leaves the old description in
  // place.
  auto info = std::make_unique<CQVMySQLForeignKeyInfo>();
  info->MySQLParseQuery(clause);
  info_ = std::move(info);
}

void CQVMySQLForeignKey::Create(CQVTable* table, const std::u16string& name) {
  Bind(table);
  if (!connection_) throw CQVMySQLException(EngineErrors::NotConnected);
  // Reset before the query, so that a failed statement or an unknown name leaves the "not found"
  // state and not the data of an earlier read.
  info_ = std::make_unique<CQVMySQLForeignKeyInfo>();
  number_ = -1;

  const std::u16string statement = qv::Format(kShowCreateTable, qv::QuoteName(table->GetTableName()).c_str());
  std::u16string text;
  {
    // The deleter frees the result on the throw below as well. Row and lengths point into the
    // result, so the text is decoded before this block ends.
    std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(connection_->ExecuteStoreResult(statement),
                                                            mysql_free_result);
    MYSQL_ROW row = mysql_fetch_row(result.get());
    // The statement's text is the second column of the answer, so a row with fewer than two
    // columns has nothing to read.
    if (!row || mysql_num_fields(result.get()) < 2) throw CQVMySQLException();
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    if (row[1]) text = qv::DecodeText(std::string_view(row[1], lengths[1]), connection_->GetCharSet());
  }

  const std::vector<std::u16string> clauses = qv::ForeignKeyClauses(text);
  for (size_t i = 0; i < clauses.size(); ++i) {
    auto info = std::make_unique<CQVMySQLForeignKeyInfo>();
    info->MySQLParseQuery(clauses[i]);
    if (qv::EqualsNoCase(info->GetName(), name)) {
      info_ = std::move(info);
      // Counts foreign-key constraints only, not lines of the statement: with fk_a and fk_b in the
      // text, looking for FK_B gives 1.
      number_ = static_cast<int>(i);
      return;
    }
  }
}

void CQVMySQLForeignKey::Create(CQVTable* table, int position) {
  qv::RequireArgument(table);
  Create(table, table->GetForeignKeyName(position));
}

CQVMySQLForeignKeyInfo* CQVMySQLForeignKey::DetachForeigenKeyInfo() {
  // Allocated before the old description is released, so a failed allocation loses nothing and
  // info_ is not left null.
  auto fresh = std::make_unique<CQVMySQLForeignKeyInfo>();
  CQVMySQLForeignKeyInfo* detached = info_.release();
  info_ = std::move(fresh);
  return detached;
}

namespace qv {

// The comparison is strict: 4.0.12 itself is refused, 4.0.13 is accepted.
bool MySQLCanDropForeignKey(const CQVMySQLVersion& version) { return version > CQVMySQLVersion{4, 0, 12}; }

std::u16string MySQLDropForeignKeyStatement(const CQVMySQLVersion& version, const std::u16string& table,
                                            const std::u16string& constraint) {
  if (!MySQLCanDropForeignKey(version)) throw CQVMySQLException(EngineErrors::DropForeignKeyVersion);
  return Format(kDropForeignKey, QuoteName(table).c_str(), QuoteName(constraint).c_str());
}

}  // namespace qv
