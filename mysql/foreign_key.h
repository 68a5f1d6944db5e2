// The live foreign key of a live MySQL table, read from a constraint line of SHOW CREATE
// TABLE. Renaming a key or changing its actions drops it and adds it again through its table.
//
// The table owns its live keys and replaces them all whenever it re-reads its structure,
// which every drop and add with the re-read flag does; see the setters.
#pragma once

#include <memory>
#include <string>

#include "core/foreign_key.h"
#include "mysql/foreign_key_info.h"
#include "mysql/database_connection.h"
#include "mysql/version.h"

class QV_EXPORT CQVMySQLForeignKey : public CQVForeignKey {
 public:
  // A new empty description, position -1.
  CQVMySQLForeignKey();
  // Deletes the description (unless detached).
  ~CQVMySQLForeignKey() override;
  CQVMySQLForeignKey(const CQVMySQLForeignKey&) = delete;
  CQVMySQLForeignKey& operator=(const CQVMySQLForeignKey&) = delete;

  std::u16string GetForeignKeyName() override;
  // The setters drop the key on the server (the table's RemoveForeignKey(name, 1)), apply the
  // change to a copy of the description and add that again (the table's AddForeignKeyEx(copy,
  // 1)); when the add is refused the key is added back as it was and the server's error is
  // thrown. Both steps re-read the table, which replaces the table's own live keys, this one
  // among them: a key of the table's list must not be used after a setter, the refreshed one
  // is found among the table's keys by name. A key that is not in its table's list keeps the
  // changed description and, with reread set, reads itself back from the server. Each
  // returns 1.
  int SetForeignKeyName(const std::u16string& name, int reread) override;
  ForeignActions GetActionUpdate() override;
  ForeignActions GetActionDelete() override;
  int SetActionUpdate(ForeignActions action, int reread) override;
  int SetActionDelete(ForeignActions action, int reread) override;
  int GetFieldCount() override;
  // The description's pair at a 0-based position, or null.
  CQVForeignKeyFieldInfo* GetForeignKeyFieldInfo(int position) override;
  CQVForeignKeyInfo* GetForeignKeyInfo() override;
  CQVMySQLDatabaseConnection* GetDatabaseConnection() override;
  CQVTableSet* GetTableSet() override;
  CQVTable* GetTable() override;

  // Binds the key to its table at that position and reads the clause into a new description.
  void Create(CQVTable* table, int position, const std::u16string& clause);
  // Re-reads the key from the server: the foreign-key constraint of SHOW CREATE TABLE whose
  // name equals `name` (ignoring case) and its position among them. No such key leaves an
  // empty description and position -1.
  void Create(CQVTable* table, const std::u16string& name);
  // Create(table, the table's GetForeignKeyName(position)).
  void Create(CQVTable* table, int position);
  // Hands the description over to the caller, who then owns it; the key goes on with a new
  // empty description.
  CQVMySQLForeignKeyInfo* DetachForeigenKeyInfo();
  // Position among the table's foreign keys; -1 before Create or when not found.
  int GetNumber() const { return number_; }

 protected:
  // Runs a setter's drop and add; `change` applies the change to a description.
  template <class ChangeFn>
  int Change(ChangeFn change, int reread);
  void Bind(CQVTable* table);

  std::unique_ptr<CQVMySQLForeignKeyInfo> info_;
  CQVMySQLDatabaseConnection* connection_ = nullptr;  // borrowed from the table
  CQVTable* table_ = nullptr;                         // borrowed
  int number_ = -1;
};

namespace qv {

// Whether this server can drop a foreign key: versions after 4.0.12.
QV_EXPORT bool MySQLCanDropForeignKey(const CQVMySQLVersion& version);

// "ALTER TABLE `%s` DROP FOREIGN KEY `%s`" with the quoted table and constraint names. A
// server that cannot drop foreign keys throws engine number 6, and no statement is made.
QV_EXPORT std::u16string MySQLDropForeignKeyStatement(const CQVMySQLVersion& version, const std::u16string& table,
                                                      const std::u16string& constraint);

}  // namespace qv
