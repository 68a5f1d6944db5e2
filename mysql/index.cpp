/*
 * Reads one index of a table from SHOW INDEX and changes it by dropping it and adding it again.
 * Rows arrive either through Attach followed by AddRow for each row the caller has read, or
 * through Create, which runs the query itself; in both cases the description in info_ collects
 * them. The getters for name, flags and columns answer from that description without asking the
 * server. The setters share Change, which needs a bound table and works on copies, because the
 * table's re-read may destroy this object during the call.
 */
#include "mysql/index.h"

#include <new>
#include <string_view>

#include "base/format.h"
#include "core/table.h"
#include "engine/mysql_exception.h"
#include "mysql/char_set_text.h"
#include "mysql/database_connection.h"
#include "mysql/index_field_info.h"
#include "mysql/key_change.h"
#include "mysql/name_quoting.h"

namespace {

constexpr char16_t kShowIndex[] = u"SHOW INDEX FROM `%s`";

constexpr unsigned kKeyNamePosition = 2;

std::u16string RowText(MYSQL_ROW row, const unsigned long* lengths, unsigned fieldCount, unsigned position,
                       int charSet) {
  // The position test comes first, so a short row is not read past its end. The size comes from
  // the lengths array, so a value containing zero bytes is not cut off.
  if (position >= fieldCount || !row[position]) return {};
  return qv::DecodeText(std::string_view(row[position], lengths[position]), charSet);
}

}  // namespace

template <class ChangeFn>
int CQVMySQLIndex::Change(ChangeFn change, int reread) {
  CQVTable* table = RequireTable();
  // When the table's re-read replaces this very object, nothing of it may be touched after
  // the drop: what the steps need is copied first.
  const bool inTable = qv::ListHolds(
      table->GetIndexCount(), [&](int i) { return table->GetIndex(i); }, this);
  // The server still knows the index by its old name, so the drop needs the name as it was before
  // the change.
  const std::u16string name = info_->GetName();
  // Both copies are made and the change is applied before the drop, so a failure up to that point
  // leaves the server's index as it was. They stay owned here while DropAndAdd works with plain
  // pointers.
  auto original = std::make_unique<CQVMySQLIndexInfo>(*info_);
  auto changed = std::make_unique<CQVMySQLIndexInfo>(*info_);
  change(*changed);
  qv::DropAndAdd([&] { table->RemoveIndex(name, 1); },
                 [&](CQVMySQLIndexInfo* description) { table->AddIndexEx(description, 1); }, original.get(),
                 changed.get());
  // No member may be touched on this path. The reread argument has no effect here, because the
  // table has already been read again.
  if (inTable) return 1;
  info_ = std::move(changed);
  // The server names every primary key PRIMARY, whatever name the clause gave.
  if (reread) Create(table, info_->GetPrimaryKey() ? std::u16string(u"PRIMARY") : info_->GetName());
  return 1;
}

CQVMySQLIndex::CQVMySQLIndex() : info_(std::make_unique<CQVMySQLIndexInfo>()) {}
CQVMySQLIndex::~CQVMySQLIndex() = default;

std::u16string CQVMySQLIndex::GetIndexName() { return info_->GetName(); }
int CQVMySQLIndex::GetPrimaryKey() { return info_->GetPrimaryKey(); }
int CQVMySQLIndex::GetUnique() { return info_->GetUnique(); }
int CQVMySQLIndex::GetFieldCount() { return info_->GetIndexFieldCount(); }

CQVIndexFieldInfo* CQVMySQLIndex::GetField(int position) {
  CQVIndexFieldInfo* item = info_->GetIndexField(position);
  // A position without a column reports number -3, as the engine always has for it.
  if (!item) throw CQVMySQLException(EngineErrors::OutOfMemory);
  return item;
}

CQVIndexInfo* CQVMySQLIndex::GetIndexInfo() { return info_.get(); }

int CQVMySQLIndex::SetIndexName(const std::u16string& name, int reread) {
  return Change([&](CQVMySQLIndexInfo& info) { info.SetName(name); }, reread);
}

int CQVMySQLIndex::SetPrimaryKey(int primaryKey, int reread) {
  return Change([&](CQVMySQLIndexInfo& info) { info.SetPrimaryKey(primaryKey); }, reread);
}

int CQVMySQLIndex::SetUnique(int unique, int reread) {
  return Change([&](CQVMySQLIndexInfo& info) { info.SetUnique(unique); }, reread);
}

CQVMySQLDatabaseConnection* CQVMySQLIndex::GetDatabaseConnection() { return connection_; }
CQVTableSet* CQVMySQLIndex::GetTableSet() { return table_ ? table_->GetTableSet() : nullptr; }
CQVTable* CQVMySQLIndex::GetTable() { return table_; }

void CQVMySQLIndex::Attach(CQVTable* table, int number) {
  qv::RequireArgument(table);
  table_ = table;
  // A connection of another class leaves connection_ null without an error here; ServerVersion
  // then answers with a default version, whereas Create throws.
  connection_ = dynamic_cast<CQVMySQLDatabaseConnection*>(table->GetDatabaseConnection());
  number_ = number;
  info_ = std::make_unique<CQVMySQLIndexInfo>();
}

void CQVMySQLIndex::AddRow(const CQVMySQLIndexRow& row) { info_->AddServerRow(row, ServerVersion()); }

void CQVMySQLIndex::Create(CQVTable* table, const std::u16string& name) {
  qv::RequireArgument(table);
  table_ = table;
  connection_ = dynamic_cast<CQVMySQLDatabaseConnection*>(table->GetDatabaseConnection());
  if (!connection_) throw CQVMySQLException(EngineErrors::NotConnected);
  number_ = table->GetIndexIndexByName(name);

  const std::u16string statement = qv::Format(kShowIndex, qv::QuoteName(table->GetTableName()).c_str());
  std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(connection_->ExecuteStoreResult(statement),
                                                          mysql_free_result);
  // The old description is replaced only after the query has returned, so an exception from the
  // query leaves it in place, although table_, connection_ and number_ are already set.
  info_ = std::make_unique<CQVMySQLIndexInfo>();
  const CQVMySQLVersion version = connection_->GetVersion();
  const bool withIndexType = qv::MySQLShowIndexHasIndexType(version);
  const int charSet = connection_->GetCharSet();
  const unsigned fieldCount = mysql_num_fields(result.get());
  while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
    // The lengths belong to the row just fetched, so they must be asked for again after each
    // mysql_fetch_row.
    const unsigned long* lengths = mysql_fetch_lengths(result.get());
    if (RowText(row, lengths, fieldCount, kKeyNamePosition, charSet) != name) continue;
    info_->AddServerRow(qv::ReadShowIndexRow(row, lengths, fieldCount, withIndexType, charSet), version);
  }
}

CQVTable* CQVMySQLIndex::RequireTable() const {
  qv::RequireArgument(table_);
  return table_;
}

CQVMySQLVersion CQVMySQLIndex::ServerVersion() const {
  return connection_ ? connection_->GetVersion() : CQVMySQLVersion{};
}

namespace qv {

// The withIndexType flag must come from the same server version that AddServerRow gets: with
// false, indexType stays empty, and AddServerRow takes the index kind from the comment instead.
CQVMySQLIndexRow ReadShowIndexRow(MYSQL_ROW row, const unsigned long* lengths, unsigned fieldCount, bool withIndexType,
                                  int charSet) {
  auto text = [&](unsigned position) { return RowText(row, lengths, fieldCount, position, charSet); };
  try {
    CQVMySQLIndexRow values;
    values.nonUnique = text(1);
    values.keyName = text(kKeyNamePosition);
    values.columnName = text(4);
    values.collation = text(5);
    values.subPart = text(7);
    values.packed = text(8);
    if (withIndexType) {
      values.comment = text(11);
      values.nullable = text(9);
      values.indexType = text(10);
    } else {
      values.comment = text(9);
    }
    return values;
  } catch (const std::bad_alloc&) {
    ThrowOutOfMemory();
  }
}

}  // namespace qv
