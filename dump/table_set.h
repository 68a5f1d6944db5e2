// The tables of the dump: a cursor over the table descriptions the dump has created (the
// connection's in-memory description), and the statements that create, rename, empty and
// drop tables, written to the script instead of run on a server.
#pragma once

#include <string>

#include "dump/database_connection.h"
#include "mysql/table_set.h"

class CQVDatabaseInfo;
class CQVTableInfo;

class QV_EXPORT CQVMySQLDumpTableSet : public CQVMySQLTableSet {
 public:
  CQVMySQLDumpTableSet();
  ~CQVMySQLDumpTableSet() override;

  // Takes a dump connection (null: engine number 7; another kind: engine-neutral 2) and its
  // description, and moves to the first table.
  void Create(CQVDatabaseConnection* connection) override;
  // The current table's name; empty when there is none.
  std::u16string GetTableName() override;
  // Writes the table's structure (the structure comment with comments on, then CREATE TABLE
  // with the selected columns, indexes and foreign keys) and keeps a dump copy of the whole
  // description. No columns: engine-neutral 5 and nothing is written. Returns 1.
  int AddTableEx(CQVTableInfo* table, int reread) override;
  // Keeps a dump copy of a MySQL table description and writes nothing: for a table that the
  // script creates by a statement of its own, or that the database it runs in holds already,
  // so that the rows written for it name its columns. A description of another kind:
  // engine-neutral 2. Returns 1.
  int AddTableDescription(CQVTableInfo* table);
  // Writes "DROP TABLE IF EXISTS", also for a table the dump does not describe, and forgets
  // the table's description. Empty name: engine-neutral 6. Returns 1.
  int RemoveTable(const std::u16string& name, int reread) override;
  using CQVMySQLTableSet::RemoveTable;  // the current-table form stays the live class's
  // Writes "TRUNCATE TABLE", as the table's ClearAll; 0 without a statement for an empty name.
  int TruncateTable(const std::u16string& name) override;
  // Equal names: 1, nothing written. Either name empty: engine-neutral 8; no table of that
  // exact name: 9. Otherwise writes "RENAME TABLE" and renames the description.
  int RenameTable(const std::u16string& oldName, const std::u16string& newName, int reread) override;
  using CQVMySQLTableSet::RenameTable;
  // 1 when there is neither a current table nor a next one.
  int GetEOF() override;
  int MoveFirst() override;
  // 1 while there was a table to move to; otherwise 0 and no current table.
  int MoveNext() override;
  // 0 without a current table, on the first table and on the last one; otherwise the cursor
  // moves back one table and the result is 1.
  int MovePrev() override;
  // The table of exactly that name (with case) becomes current: 1; otherwise the cursor
  // goes back to the first table: 0.
  int MoveTo(const std::u16string& name) override;
  CQVMySQLDumpDatabaseConnection* GetDatabaseConnection() override;

  // Tables are created from descriptions only: engine-neutral 1.
  int AddTable(const std::u16string& name, const std::u16string& type, int flag);

  // The description of the table of exactly that name; null when the dump has none.
  CQVTableInfo* FindTable(const std::u16string& name);
  // The CREATE TABLE statement of a description, as AddTableEx writes it (without the
  // comment). A description or part of another kind: engine-neutral 2.
  std::u16string MakeCreateTableQuery(CQVTableInfo* table);

 private:
  CQVMySQLDumpDatabaseConnection* RequireConnection() const;
  // The connection's description; the cursor starts over when it was replaced.
  CQVDatabaseInfo* Database();
  int Position(const std::u16string& name);

  CQVMySQLDumpDatabaseConnection* connection_ = nullptr;  // borrowed
  CQVDatabaseInfo* database_ = nullptr;                   // the connection's
  unsigned databaseNumber_ = 0;                           // its GetDescriptionNumber
  CQVTableInfo* current_ = nullptr;                       // a table of database_
  int next_ = 0;
};
