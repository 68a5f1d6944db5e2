// One foreign key of a dump table. Renaming it or changing an action drops the key and adds
// it again with the change applied.
#pragma once

#include <string>

#include "core/foreign_key.h"
#include "dump/database_connection.h"

class CQVMySQLDumpForeignKeyInfo;
class CQVMySQLDumpTable;

class QV_EXPORT CQVMySQLDumpForeignKey : public CQVForeignKey {
 public:
  CQVMySQLDumpForeignKey();
  ~CQVMySQLDumpForeignKey() override;

  std::u16string GetForeignKeyName() override;
  // The setters: the table's RemoveForeignKey(current name, 1), then its AddForeignKeyEx
  // with a copy of the description that holds the change; the object then points at the
  // new key.
  int SetForeignKeyName(const std::u16string& name, int reread) override;
  ForeignActions GetActionUpdate() override;
  ForeignActions GetActionDelete() override;
  int SetActionUpdate(ForeignActions action, int reread) override;
  int SetActionDelete(ForeignActions action, int reread) override;
  int GetFieldCount() override;
  // Null for a position with no pair.
  CQVForeignKeyFieldInfo* GetForeignKeyFieldInfo(int position) override;
  // The key's description in the dump (owned by the table description).
  CQVForeignKeyInfo* GetForeignKeyInfo() override;
  CQVMySQLDumpDatabaseConnection* GetDatabaseConnection() override;
  CQVTableSet* GetTableSet() override;
  CQVTable* GetTable() override;

  // The key at a position of a dump table's description (none: engine-neutral 19).
  void Create(CQVMySQLDumpTable* table, int position);

 private:
  CQVMySQLDumpForeignKeyInfo* RequireInfo() const;
  template <class Apply>
  int Replace(Apply apply);

  CQVMySQLDumpTable* dumpTable_ = nullptr;                    // borrowed
  CQVMySQLDumpDatabaseConnection* dumpConnection_ = nullptr;  // borrowed
  CQVMySQLDumpForeignKeyInfo* key_ = nullptr;                 // in the table description
  int position_ = -1;
};
