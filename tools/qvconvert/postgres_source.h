// A PostgreSQL database as the source, read through libpq: the tables of the schemas the URL
// names (public by default), with their columns, keys, indexes, foreign keys, CHECK
// constraints, comments and rows. Everything is read in one REPEATABLE READ, READ ONLY
// transaction whose snapshot every row reader imports, so a copy is the database of one
// moment whatever writers do meanwhile. Objects that MySQL has no form for (views,
// expression and partial indexes, triggers, ...) are named in a warning and left out.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tools/qvconvert/database_url.h"
#include "tools/qvconvert/postgres_connection.h"
#include "tools/qvconvert/postgres_row_reader.h"
#include "tools/qvconvert/source.h"

class CQVDatabaseInfo;
class CQVPostgresFieldInfo;

class PostgresSource : public Source {
 public:
  // Connects, begins the transaction and exports its snapshot. `chunk` rows per FETCH at most.
  PostgresSource(const DatabaseUrl& url, int chunk);
  ~PostgresSource() override;

  CQVDatabaseInfo* Describe(const std::vector<std::string>& tables) override;
  // The -0 values of the floating-point columns (see NegativeZeros), counted in the snapshot.
  void WarnOfValues() override;
  std::vector<std::string> TableNames() override;
  bool IsMySQL() const override { return false; }
  long CountRows(CQVTableInfo* table) override;
  std::unique_ptr<RowReader> OpenRows(CQVTableInfo* table) override;
  // Views are PostgreSQL SQL: Describe names each in a warning with its statement.
  std::vector<View> GetViews() override { return {}; }
  // These three name tables and columns as the description does when they are asked for, so
  // that they follow --rename.
  std::vector<Check> GetChecks() override;
  std::vector<Comment> GetComments() override;
  std::vector<AutoIncrement> GetAutoIncrements() override;

  // A CHECK condition of a table as PostgreSQL gives it; in a domain's, VALUE stands for `column`.
  struct PendingCheck {
    std::string table, name, definition, column;
  };
  // Why MySQL cannot hold the names of the indexes, foreign keys and checks (those of tables
  // and columns are the transfer's to check, after --rename): one problem per name.
  static std::vector<std::string> ObjectNameProblems(CQVDatabaseInfo* database,
                                                     const std::vector<PendingCheck>& checks);

 private:
  struct TableEntry {
    std::string schema, name, oid;
    bool partitioned = false;
  };
  struct TypeEntry;

  // The tables of the schemas; their views (left out, each with a warning) go to views_.
  // The tables of the schemas named; with `warn`, each object that is no table named in a
  // warning (Describe's listing).
  std::vector<TableEntry> ListTables(bool warn = true);
  std::vector<std::string> views_;
  void WarnOtherObjects(const std::vector<TableEntry>& chosen);
  // Null for a table MySQL cannot hold (one without columns), named in a warning.
  std::unique_ptr<CQVTableInfo> ReadTable(const TableEntry& entry);
  const PostgresRowReader::Table& ReadingOf(CQVTableInfo* table) const;
  void LinkForeignKeys();

  DatabaseUrl url_;
  int chunk_;
  std::unique_ptr<PostgresConnection> connection_;
  std::string snapshot_;
  std::unique_ptr<CQVDatabaseInfo> database_;
  std::map<std::string, PostgresRowReader::Table> readings_;  // by table name
  // Foreign keys as read, completed once every table is described.
  struct PendingKey {
    std::string table, name, referencedSchema, referencedTable;
    std::vector<std::string> columns, referencedColumns;
  };
  std::vector<PendingKey> keys_;
  // By the tables' and columns' PostgreSQL names.
  std::vector<PendingCheck> checks_;
  std::vector<Comment> comments_;
  std::vector<AutoIncrement> autoIncrements_;
  CQVTableInfo* TableBySourceName(const std::u16string& name) const;
};
