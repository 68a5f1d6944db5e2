// One table of the dump: works on the table's description in the connection's in-memory
// description. Adding and dropping columns, indexes and foreign keys writes an ALTER TABLE
// statement and changes the description the same way; nothing is read back.
//
// The column, index and foreign-key objects it hands out stay owned by the table and live
// until the next request of the same kind.
#pragma once

#include <memory>
#include <string>

#include "core/table.h"
#include "dump/database_connection.h"
#include "dump/field.h"
#include "dump/foreign_key.h"
#include "dump/index.h"
#include "dump/table_set.h"

class CQVDatabaseInfo;
class CQVTableInfo;

class QV_EXPORT CQVMySQLDumpTable : public CQVTable {
 public:
  CQVMySQLDumpTable();
  ~CQVMySQLDumpTable() override;
  CQVMySQLDumpTable(const CQVMySQLDumpTable&) = delete;
  CQVMySQLDumpTable& operator=(const CQVMySQLDumpTable&) = delete;

  // Takes a dump table set (null: engine number 7; another kind: engine-neutral 2) and the
  // description of the table of exactly that name; the last two arguments are not used. A
  // table the dump does not describe has no columns, indexes or foreign keys, and changing it
  // throws engine number 7.
  void Create(CQVTableSet* tableSet, const std::u16string& name, const std::u16string& text, int flag) override;
  // First exact (with case) match; -1 when there is none.
  int GetFieldIndexByName(const std::u16string& name) override;
  int GetIndexIndexByName(const std::u16string& name) override;
  int GetFieldCount() override;
  int GetIndexCount() override;
  int GetForeignKeyCount() override;
  // A new object for the position (null out of range); the one handed out before is deleted.
  CQVMySQLDumpField* GetField(int position) override;
  CQVMySQLDumpIndex* GetIndex(int position) override;
  CQVMySQLDumpForeignKey* GetForeignKey(int position) override;
  // Empty out of range.
  std::u16string GetFieldName(int position) override;
  std::u16string GetIndexName(int position) override;
  std::u16string GetForeignKeyName(int position) override;
  std::u16string GetTableName() override;
  // Renames through the table set, then opens the table again under the new name.
  int SetTableName(const std::u16string& name) override;
  // Each takes a dump description (null: -3; another kind: engine-neutral 2), writes one
  // ALTER TABLE ... ADD statement and keeps a copy in the table's description.
  int AddFieldEx(CQVFieldInfo* field, int reread) override;
  int AddIndexEx(CQVIndexInfo* index, int reread) override;
  int AddForeignKeyEx(CQVForeignKeyInfo* foreignKey, int reread) override;
  // An unknown name or position writes nothing and throws the engine-neutral "not found" of
  // its kind: 16 column, 18 index, 19 foreign key.
  int RemoveField(int position, int reread) override;
  int RemoveField(const std::u16string& name, int reread) override;
  int RemoveIndex(int position, int reread) override;
  int RemoveIndex(const std::u16string& name, int reread) override;
  int RemoveForeignKey(int position, int reread) override;
  int RemoveForeignKey(const std::u16string& name, int reread) override;
  // Through the column's SetFieldName; an unknown column: engine-neutral 17.
  int RenameField(int position, const std::u16string& newName, int reread) override;
  int RenameField(const std::u16string& oldName, const std::u16string& newName, int reread) override;
  // "TRUNCATE TABLE"; the description does not change.
  int ClearAll() override;
  // The table's description in the dump (owned by the connection's description); null when
  // the dump does not describe the table.
  CQVTableInfo* GetTableInfo() override;
  CQVMySQLDumpDatabaseConnection* GetDatabaseConnection() override;
  CQVMySQLDumpTableSet* GetTableSet() override;

  // Columns are added from descriptions only: engine-neutral 1.
  virtual int AddField(const std::u16string& name, const std::u16string& type, const std::u16string& text, int flag);

 private:
  // The table's description; looked up again after the connection started a new database.
  CQVTableInfo* Described();
  CQVTableInfo* RequireTable();
  CQVMySQLDumpDatabaseConnection* RequireConnection() const;
  void Reopen(int reread);
  // Whether the statement puts these names between backquotes (see the connection).
  bool Quoted(std::initializer_list<std::u16string_view> names) const;

  CQVMySQLDumpDatabaseConnection* connection_ = nullptr;  // borrowed from the table set
  CQVMySQLDumpTableSet* tableSet_ = nullptr;              // borrowed
  std::unique_ptr<CQVMySQLDumpField> field_;
  std::unique_ptr<CQVMySQLDumpIndex> index_;
  std::unique_ptr<CQVMySQLDumpForeignKey> foreignKey_;
  CQVDatabaseInfo* database_ = nullptr;  // the connection's
  unsigned databaseNumber_ = 0;          // its GetDescriptionNumber
  CQVTableInfo* table_ = nullptr;        // a table of database_
  std::u16string name_;
};
