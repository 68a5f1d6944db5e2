// The live object for one table of a MySQL database: it reads the table's structure from the
// server into live columns, indexes and foreign keys, turns that structure into a table
// description (GetTableInfo), and alters the table: adds and drops columns, indexes and
// foreign keys, renames columns and the table, and empties it.
//
// Every altering operation but ClearAll ends with a reread flag: when it is non-zero the
// table reads its whole structure again after the statement, which replaces every live
// column, index and foreign key it handed out before. Pointers to them are not valid after
// such a re-read.
#pragma once

#include <mysql.h>

#include <memory>
#include <string>
#include <vector>

#include "core/table.h"
#include "mysql/field.h"
#include "mysql/foreign_key.h"
#include "mysql/index.h"
#include "mysql/table_info.h"
#include "mysql/table_set.h"

class QV_EXPORT CQVMySQLTable : public CQVTable {
 public:
  CQVMySQLTable();
  // Frees the live columns, indexes and foreign keys and the table description it owns.
  ~CQVMySQLTable() override;
  CQVMySQLTable(const CQVMySQLTable&) = delete;
  CQVMySQLTable& operator=(const CQVMySQLTable&) = delete;

  // Opens the table of the set: an empty name or a null set throws engine number 7, a set
  // that is not a CQVMySQLTableSet engine number 4, a set without connection number 8. Unless skipReading is non-zero
  // the structure is read: columns, indexes, storage engine, foreign keys and default
  // character set. The text has no effect. A failure while reading leaves what was read
  // before it and passes the exception on.
  void Create(CQVTableSet* tableSet, const std::u16string& name, const std::u16string& text, int skipReading) override;
  // Ignoring case; -1 when there is none.
  int GetFieldIndexByName(const std::u16string& name) override;
  // With case; -1 when there is none.
  int GetIndexIndexByName(const std::u16string& name) override;
  int GetFieldCount() override;
  int GetIndexCount() override;
  int GetForeignKeyCount() override;
  // Null for a position out of range.
  CQVMySQLField* GetField(int position) override;
  CQVMySQLIndex* GetIndex(int position) override;
  CQVMySQLForeignKey* GetForeignKey(int position) override;
  // A position out of range throws engine number 7.
  std::u16string GetFieldName(int position) override;
  std::u16string GetIndexName(int position) override;
  std::u16string GetForeignKeyName(int position) override;
  std::u16string GetTableName() override;
  // Renames the table through the table set and reads it again under the new name.
  int SetTableName(const std::u16string& name) override;
  // Each takes a MySQL description (null: -3; another kind: engine number 4) and runs one
  // ALTER TABLE ... ADD statement.
  int AddFieldEx(CQVFieldInfo* field, int reread) override;
  int AddIndexEx(CQVIndexInfo* index, int reread) override;
  int AddForeignKeyEx(CQVForeignKeyInfo* foreignKey, int reread) override;
  // By position a position out of range sends nothing and throws the engine-neutral
  // "not found" error of its kind (16 column, 18 index, 19 foreign key); by name the server
  // decides.
  int RemoveField(int position, int reread) override;
  int RemoveField(const std::u16string& name, int reread) override;
  // The primary key is dropped under its name PRIMARY.
  int RemoveIndex(int position, int reread) override;
  int RemoveIndex(const std::u16string& name, int reread) override;
  // Servers up to 4.0.12 cannot drop foreign keys: engine number 6, nothing is sent.
  int RemoveForeignKey(int position, int reread) override;
  int RemoveForeignKey(const std::u16string& name, int reread) override;
  // Forwards to the column's SetFieldName; a position out of range or a name the table does
  // not have throws the engine-neutral error 17 ("Can't rename field: field not found.").
  int RenameField(int position, const std::u16string& newName, int reread) override;
  int RenameField(const std::u16string& oldName, const std::u16string& newName, int reread) override;
  // "TRUNCATE TABLE".
  int ClearAll() override;
  // The structure as a new table description, owned by the table until the next call or
  // its destruction (unless detached): name and source name, character set, collation and
  // table type, and a clone of every column, index and foreign key description. The index
  // columns are linked to the columns by ID.
  CQVMySQLTableInfo* GetTableInfo() override;
  CQVMySQLDatabaseConnection* GetDatabaseConnection() override;
  CQVMySQLTableSet* GetTableSet() override;
  // Change tracking (mysql/change_triggers.h). The key is taken from the columns and indexes
  // as last read; a table without primary key or unique index is refused before anything is
  // sent. IsExistTrigger: 1 when exactly one trigger of that name exists, else 0.
  int IsExistTrigger(const std::u16string& name) override;
  void CreateInsertTrigger(const std::u16string& name, int dropFirst) override;
  void CreateUpdateTrigger(const std::u16string& name, int dropFirst) override;
  void CreateDeleteTrigger(const std::u16string& name, int dropFirst) override;
  void DropTrigger(const std::u16string& name) override;

  // The four readings of the structure, in the order Create runs them: columns
  // (CreateQueryFields), indexes (CreateQueryIndexes), storage engine
  // (CreateQueryTableStatus) and foreign keys with the default character set and collation
  // (CreateQueryForeignKeysAndCharset).
  virtual void CreateQueryTableStatus();
  virtual void CreateQueryFields();
  virtual void CreateQueryIndexes();
  virtual void CreateQueryForeignKeysAndCharset();
  // CreateTriggers: the earlier trigger set under the standard names, for a history_store of
  // the earlier layout (refused on another). DropTriggers: the three standard triggers.
  virtual void CreateTriggers();
  virtual void DropTriggers();

  // Storage engine as the server reports it (InnoDB, MyISAM, ...).
  const std::u16string& GetTableType() const { return tableType_; }
  // Default character set and collation of the table, from SHOW CREATE TABLE.
  const std::u16string& GetTableCharset() const { return charSet_; }
  const std::u16string& GetTableCollation() const { return collation_; }
  MYSQL* GetMySQL();
  // Hands the table description over to the caller, who then owns it; null when there is none.
  CQVMySQLTableInfo* DetachTableInfo();
  // Change tracking: the standard trigger names, the key text of the NEW or OLD row, the
  // server's time on the host's clock, and the statements of the earlier trigger set.
  std::u16string GetInsertTriggerName();
  std::u16string GetUpdateTriggerName();
  std::u16string GetDeleteTriggerName();
  std::u16string GetPKData(const std::u16string& prefix);
  std::u16string GetDiffDateTime();
  std::u16string GetInsertTrigger();
  std::u16string GetUpdateTrigger();
  std::u16string GetDeleteTrigger();

 private:
  CQVMySQLDatabaseConnection* RequireConnection() const;
  void Reread(int reread);
  void FreeStructure();

  CQVMySQLDatabaseConnection* connection_ = nullptr;  // borrowed from the table set
  CQVMySQLTableSet* tableSet_ = nullptr;              // borrowed
  std::vector<std::unique_ptr<CQVMySQLField>> fields_;
  std::vector<std::unique_ptr<CQVMySQLIndex>> indexes_;
  std::vector<std::unique_ptr<CQVMySQLForeignKey>> foreignKeys_;
  std::unique_ptr<CQVMySQLTableInfo> tableInfo_;
  std::u16string name_;
  std::u16string tableType_;
  std::u16string charSet_;
  std::u16string collation_;
};

namespace qv {

// "SHOW TABLE STATUS LIKE '%s'" with the table name as a LIKE pattern that matches only itself.
QV_EXPORT std::u16string MySQLShowTableStatusStatement(const std::u16string& table);

// The default character set and collation of a table, from the closing line of its SHOW
// CREATE TABLE text (the line beginning with ")"): the words after "DEFAULT CHARSET=" and
// after " COLLATE=". Either is empty when the text does not name it.
struct MySQLTableCharset {
  std::u16string charSet;
  std::u16string collation;
};
QV_EXPORT MySQLTableCharset ReadMySQLTableCharset(const std::u16string& createTable);

// A SHOW INDEX row as the table reads it into a live index: a column of an index the server
// keeps unsorted (FULLTEXT, SPATIAL, HASH), which reports no collation, reads as ascending.
QV_EXPORT CQVMySQLIndexRow MySQLTableIndexRow(CQVMySQLIndexRow row);

// The ALTER TABLE ... ADD COLUMN statement of a MySQL column description: name, type,
// null clause, collate clause, default clause and extra (empty clauses keep their blanks).
QV_EXPORT std::u16string MySQLAddColumnStatement(const std::u16string& table, CQVFieldInfo* field);

}  // namespace qv
