// The live set of the tables of the current MySQL database: a cursor over the table names
// that also creates (AddTableEx: one CREATE TABLE statement from a table description),
// renames, empties and drops tables.
//
// The set owns only its listing result. Tables are not represented by objects here: a host
// opens one through CQVMySQLTable::Create.
#pragma once

#include <mysql.h>

#include <memory>
#include <string>

#include "core/table_set.h"
#include "mysql/database_connection.h"
#include "mysql/version.h"

class CQVTableInfo;

class QV_EXPORT CQVMySQLTableSet : public CQVTableSet {
 public:
  CQVMySQLTableSet();
  // Frees the listing result.
  ~CQVMySQLTableSet() override;
  CQVMySQLTableSet(const CQVMySQLTableSet&) = delete;
  CQVMySQLTableSet& operator=(const CQVMySQLTableSet&) = delete;

  // Lists the tables (views left out) of the connection's database and puts the cursor on
  // the first name. The connection must be a CQVMySQLDatabaseConnection: null throws the
  // default exception (-100), another kind engine number 4. A refused listing throws -6.
  void Create(CQVDatabaseConnection* connection) override;
  // The name under the cursor; empty at the end.
  std::u16string GetTableName() override;
  // Runs the CREATE TABLE statement of the description (see qv::MySQLCreateTableStatement)
  // and, with reread set, lists the tables again. Returns 1.
  int AddTableEx(CQVTableInfo* table, int reread) override;
  // Drops the table under the cursor.
  int RemoveTable(int reread) override;
  // "DROP TABLE"; 0 without a statement for an empty name.
  int RemoveTable(const std::u16string& name, int reread) override;
  // "TRUNCATE TABLE"; 0 without a statement for an empty name.
  int TruncateTable(const std::u16string& name) override;
  // Renames the table under the cursor.
  int RenameTable(const std::u16string& newName, int reread) override;
  // "RENAME TABLE"; 0 without a statement when the names are equal (with case) or either
  // is empty.
  int RenameTable(const std::u16string& oldName, const std::u16string& newName, int reread) override;
  int GetEOF() override;
  // Back to the first name; 0 when there is none.
  int MoveFirst() override;
  int MoveNext() override;
  // The listing has no way back: always 0, the cursor stays.
  int MovePrev() override;
  // Puts the cursor on the name (ignoring case) and returns 1; when it is not listed the
  // cursor goes back to the first name and the result is 0.
  int MoveTo(const std::u16string& name) override;
  CQVMySQLDatabaseConnection* GetDatabaseConnection() override;

  // The connection's client handle; null before Create.
  MYSQL* GetMySQL();

 private:
  struct ResultFree {
    void operator()(MYSQL_RES* result) const { mysql_free_result(result); }
  };

  CQVMySQLDatabaseConnection* RequireConnection() const;
  // Lists the tables again after a change, when asked to.
  void Refresh(int reread);

  int columnCount_ = -1;
  CQVMySQLDatabaseConnection* connection_ = nullptr;  // borrowed
  std::unique_ptr<MYSQL_RES, ResultFree> result_;
  int eof_ = 1;
  MYSQL_ROW row_ = nullptr;
  unsigned long* lengths_ = nullptr;
};

namespace qv {

// The connection's last failure as -6 with the client library's text and number; the
// default exception (-100) without a client handle. Reported when a statement that must
// give a row gives none.
QV_EXPORT CQVMySQLException MySQLLastError(CQVMySQLDatabaseConnection* connection);

// The statement that lists the tables of a 5.x or later server: its views are left out.
// Older servers are listed through the client library (mysql_list_tables), which has no
// statement.
QV_EXPORT std::u16string MySQLListTablesStatement(const std::u16string& database);

// Whether a server lists its tables with SHOW FULL TABLES (major version 5 and later).
QV_EXPORT bool MySQLListsTablesWithStatement(const CQVMySQLVersion& version);

// The table options that follow the column list of CREATE TABLE on this server: from 4.1.0
// " DEFAULT CHARSET=" and " COLLATE=" (each only when not empty), then, when the table type
// is not empty, " ENGINE=" (5.x and later, 4.0.18 and later 4.0, 4.1.2 and later 4.1, 4.2
// and later 4.x) or " TYPE=" (every older server). The option values are checked as by
// MySQLCheckOptionWord.
QV_EXPORT std::u16string MySQLTableOptions(const CQVMySQLVersion& version, const std::u16string& charSet,
                                           const std::u16string& collation, const std::u16string& tableType);

// Character sets, collations and storage engines cannot be quoted in CREATE TABLE: a value
// must be a plain word ([A-Za-z0-9_]+), else engine number 7 is thrown.
QV_EXPORT void MySQLCheckOptionWord(const std::u16string& value);

// The CREATE TABLE statement of a MySQL table description for a server of this version:
// "CREATE TABLE `%s` (%s)" with the selected columns, then "," and the clause of every
// selected index and foreign key, then the table options. An empty column list throws engine
// number 3; a description, column, index or foreign key of another kind engine number 4.
QV_EXPORT std::u16string MySQLCreateTableStatement(CQVTableInfo* table, const CQVMySQLVersion& version);

}  // namespace qv
