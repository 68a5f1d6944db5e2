/*
 * Reads and changes one index of a dump table through the description that Create binds, by name
 * or by position. Getters read the description in place. Setters pass a small edit to Replace,
 * which applies it to a copy, removes the index under its old name, adds the copy and binds to the
 * new description. Table and connection are borrowed and must outlive the object's use.
 */
#include "dump/index.h"

#include "core/table_info.h"
#include "dump/index_field_info.h"
#include "dump/index_info.h"
#include "dump/table.h"
#include "engine/mysql_exception.h"

CQVMySQLDumpIndex::CQVMySQLDumpIndex() = default;
CQVMySQLDumpIndex::~CQVMySQLDumpIndex() = default;

CQVMySQLDumpIndexInfo* CQVMySQLDumpIndex::RequireInfo() const {
  qv::RequireArgument(index_);
  return index_;
}

// Resolves the name to a position and leaves the binding to the other Create, so both ways in
// share the same range and kind checks.
void CQVMySQLDumpIndex::Create(CQVTable* table, const std::u16string& name) {
  auto* dumpTable = dynamic_cast<CQVMySQLDumpTable*>(table);
  if (!dumpTable) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
  const int at = dumpTable->GetIndexIndexByName(name);
  if (at < 0) throw CQVMySQLException(NeutralErrors::DeleteIndexNotFound);
  Create(dumpTable, at);
}

// Nothing is assigned until all checks pass; a call that throws leaves the object bound as before.
void CQVMySQLDumpIndex::Create(CQVMySQLDumpTable* table, int position) {
  qv::RequireArgument(table);
  CQVTableInfo* info = table->GetTableInfo();
  if (!info || position < 0 || position >= info->GetIndexCount())
    throw CQVMySQLException(NeutralErrors::DeleteIndexNotFound);
  auto* index = dynamic_cast<CQVMySQLDumpIndexInfo*>(info->GetIndex(position));
  if (!index) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
  dumpTable_ = table;
  dumpConnection_ = table->GetDatabaseConnection();
  index_ = index;
  position_ = position;
}

std::u16string CQVMySQLDumpIndex::GetIndexName() { return RequireInfo()->GetName(); }
int CQVMySQLDumpIndex::GetPrimaryKey() { return RequireInfo()->GetPrimaryKey(); }
int CQVMySQLDumpIndex::GetUnique() { return RequireInfo()->GetUnique(); }
int CQVMySQLDumpIndex::GetFieldCount() { return RequireInfo()->GetIndexFieldCount(); }
CQVIndexFieldInfo* CQVMySQLDumpIndex::GetField(int position) {
  CQVMySQLDumpIndexInfo* index = RequireInfo();
  if (position < 0 || position >= index->GetIndexFieldCount()) return nullptr;
  return index->GetIndexField(position);
}
CQVIndexInfo* CQVMySQLDumpIndex::GetIndexInfo() { return index_; }
std::u16string CQVMySQLDumpIndex::GetPacked() { return RequireInfo()->GetPacked(); }
int CQVMySQLDumpIndex::GetFullText() { return RequireInfo()->GetFullText(); }

// GetField gives null for a position out of range and the cast passes null on, so one test covers
// both a missing column and one of another kind.
int CQVMySQLDumpIndex::GetSubPart(int position) {
  auto* item = dynamic_cast<CQVMySQLIndexFieldInfo*>(GetField(position));
  return item ? item->GetSubPart() : 0;
}

int CQVMySQLDumpIndex::GetNullable(int position) {
  auto* item = dynamic_cast<CQVMySQLIndexFieldInfo*>(GetField(position));
  return item ? item->GetNULLable() : 0;
}

CQVMySQLDumpDatabaseConnection* CQVMySQLDumpIndex::GetDatabaseConnection() { return dumpConnection_; }
CQVTableSet* CQVMySQLDumpIndex::GetTableSet() { return dumpTable_ ? dumpTable_->GetTableSet() : nullptr; }
CQVTable* CQVMySQLDumpIndex::GetTable() { return dumpTable_; }

// The edit touches only the copy, so index_ still holds the name to remove. The changed index ends
// up last: the first of three indexes moves from position 0 to 2, and the others move down by one.
template <class Apply>
int CQVMySQLDumpIndex::Replace(Apply apply) {
  CQVMySQLDumpIndexInfo copy(*RequireInfo());
  apply(copy);
  CQVMySQLDumpTable* table = dumpTable_;
  table->RemoveIndex(index_->GetName(), 1);
  // Cleared before the add, so that if AddIndexEx throws, later getters meet a null in RequireInfo
  // rather than the removed description.
  index_ = nullptr;
  table->AddIndexEx(&copy, 1);
  // The description this object pointed at is gone either way; the new one is the last.
  Create(table, table->GetIndexCount() - 1);
  return 1;
}

int CQVMySQLDumpIndex::SetIndexName(const std::u16string& name, int) {
  return Replace([&](CQVMySQLDumpIndexInfo& c) { c.SetName(name); });
}
int CQVMySQLDumpIndex::SetPrimaryKey(int primaryKey, int) {
  return Replace([&](CQVMySQLDumpIndexInfo& c) { c.SetPrimaryKey(primaryKey); });
}
int CQVMySQLDumpIndex::SetUnique(int unique, int) {
  return Replace([&](CQVMySQLDumpIndexInfo& c) { c.SetUnique(unique); });
}
int CQVMySQLDumpIndex::SetPacked(const std::u16string& packed, int) {
  return Replace([&](CQVMySQLDumpIndexInfo& c) { c.SetPacked(packed); });
}
int CQVMySQLDumpIndex::SetFullText(int fullText, int) {
  return Replace([&](CQVMySQLDumpIndexInfo& c) { c.SetFullText(fullText); });
}
// The column is checked before Replace starts, because a bad position found inside the edit would
// be followed without a test. It also means that an invalid call writes no drop.
int CQVMySQLDumpIndex::SetSubPart(int position, int length, int) {
  if (!dynamic_cast<CQVMySQLIndexFieldInfo*>(GetField(position)))
    throw CQVMySQLException(EngineErrors::InvalidArgument);
  // The copy is taken from the description just checked, so the same position is used in it
  // without another range check.
  return Replace([&](CQVMySQLDumpIndexInfo& c) {
    static_cast<CQVMySQLIndexFieldInfo*>(c.GetIndexField(position))->SetSubPart(length);
  });
}
