/*
 * Reads and changes one foreign key of a dump table through the description that Create binds. The
 * getters read that description directly, while the setters go through Replace, which edits a
 * copy, removes the old key, adds the copy and binds to the result. Table, connection and
 * description are borrowed, so the object is usable only while they exist.
 */
#include "dump/foreign_key.h"

#include "core/table_info.h"
#include "dump/foreign_key_info.h"
#include "dump/table.h"
#include "engine/mysql_exception.h"

CQVMySQLDumpForeignKey::CQVMySQLDumpForeignKey() = default;
CQVMySQLDumpForeignKey::~CQVMySQLDumpForeignKey() = default;

CQVMySQLDumpForeignKeyInfo* CQVMySQLDumpForeignKey::RequireInfo() const {
  qv::RequireArgument(key_);
  return key_;
}

// Members are assigned only after the range and kind checks pass, so a failed call keeps the
// earlier binding.
void CQVMySQLDumpForeignKey::Create(CQVMySQLDumpTable* table, int position) {
  qv::RequireArgument(table);
  CQVTableInfo* info = table->GetTableInfo();
  if (!info || position < 0 || position >= info->GetForeignKeyCount())
    throw CQVMySQLException(NeutralErrors::DeleteForeignKeyNotFound);
  auto* key = dynamic_cast<CQVMySQLDumpForeignKeyInfo*>(info->GetForeignKey(position));
  if (!key) throw CQVMySQLException(NeutralErrors::WrongDatabaseType);
  dumpTable_ = table;
  dumpConnection_ = table->GetDatabaseConnection();
  key_ = key;
  position_ = position;
}

std::u16string CQVMySQLDumpForeignKey::GetForeignKeyName() { return RequireInfo()->GetName(); }
ForeignActions CQVMySQLDumpForeignKey::GetActionUpdate() { return RequireInfo()->GetActionUpdate(); }
ForeignActions CQVMySQLDumpForeignKey::GetActionDelete() { return RequireInfo()->GetActionDelete(); }
int CQVMySQLDumpForeignKey::GetFieldCount() { return RequireInfo()->GetForeignKeyFieldCount(); }

CQVForeignKeyFieldInfo* CQVMySQLDumpForeignKey::GetForeignKeyFieldInfo(int position) {
  CQVMySQLDumpForeignKeyInfo* key = RequireInfo();
  if (position < 0 || position >= key->GetForeignKeyFieldCount()) return nullptr;
  return key->GetForeignKeyField(position);
}

CQVForeignKeyInfo* CQVMySQLDumpForeignKey::GetForeignKeyInfo() { return key_; }
CQVMySQLDumpDatabaseConnection* CQVMySQLDumpForeignKey::GetDatabaseConnection() { return dumpConnection_; }
CQVTableSet* CQVMySQLDumpForeignKey::GetTableSet() { return dumpTable_ ? dumpTable_->GetTableSet() : nullptr; }
CQVTable* CQVMySQLDumpForeignKey::GetTable() { return dumpTable_; }

// The change is made to a copy, so key_ still has the old name when RemoveForeignKey asks for it,
// even during a rename.
template <class Apply>
int CQVMySQLDumpForeignKey::Replace(Apply apply) {
  CQVMySQLDumpForeignKeyInfo copy(*RequireInfo());
  apply(copy);
  CQVMySQLDumpTable* table = dumpTable_;
  // Built before the drop, so that a key that cannot be written again is not dropped.
  copy.SetTableInfo(table->GetTableInfo());
  if (copy.MySQLBuildQuery().empty()) throw CQVMySQLException(EngineErrors::InvalidArgument);
  table->RemoveForeignKey(key_->GetName(), 1);
  // The removed description must not be reached again: if the add throws, key_ stays null and
  // RequireInfo meets that instead of a stale pointer.
  key_ = nullptr;
  table->AddForeignKeyEx(&copy, 1);
  // The added key is taken to be the last: with three keys, removal leaves two, the add makes
  // three, and position 2 is bound. A changed key therefore moves to the end.
  Create(table, table->GetForeignKeyCount() - 1);
  return 1;
}

int CQVMySQLDumpForeignKey::SetForeignKeyName(const std::u16string& name, int) {
  return Replace([&](CQVMySQLDumpForeignKeyInfo& c) { c.SetName(name); });
}
int CQVMySQLDumpForeignKey::SetActionUpdate(ForeignActions action, int) {
  return Replace([&](CQVMySQLDumpForeignKeyInfo& c) { c.SetActionUpdate(action); });
}
int CQVMySQLDumpForeignKey::SetActionDelete(ForeignActions action, int) {
  return Replace([&](CQVMySQLDumpForeignKeyInfo& c) { c.SetActionDelete(action); });
}
