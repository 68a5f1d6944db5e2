// A SQLite database file, opened read-only: tables, columns with their declared types,
// primary keys, indexes, foreign keys and rows, read through libsqlite3.
//
// Each column gets the MySQL type that keeps its values, chosen from its declared type and
// from one read of what it holds (SqliteTypeChoice); both ends of a foreign key get the same
// type. Everything is read inside one read transaction on one connection, so a writer on the
// file (in WAL mode) cannot make the conversion mix two moments; a file locked by a writer is
// waited for. What MySQL has no form for (triggers, views, partial and expression indexes,
// CHECK constraints, generated expressions, defaults it cannot hold) is named in a warning.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/qvconvert/source.h"

struct sqlite3;
class CQVDatabaseInfo;
class CQVSqliteFieldInfo;
class SqliteScanReaders;

class SqliteSource : public Source {
 public:
  // Fails with a clear line when the file is missing or is no SQLite database.
  explicit SqliteSource(const std::string& path);
  ~SqliteSource() override;

  CQVDatabaseInfo* Describe(const std::vector<std::string>& tables) override;
  std::vector<std::string> TableNames() override;
  bool IsMySQL() const override { return false; }
  long CountRows(CQVTableInfo* table) override;
  std::unique_ptr<RowReader> OpenRows(CQVTableInfo* table) override;
  // Every read is a statement of its own in the one read transaction: a table read again
  // gives the same rows.
  bool RereadsRows() const override { return true; }
  std::vector<View> GetViews() override;
  std::vector<Check> GetChecks() override;
  std::vector<std::u16string> GetFinalStatements() override;
  std::vector<AutoIncrement> GetAutoIncrements() override;

  // How long a file locked by a writer is waited for.
  static constexpr int kBusyTimeoutMs = 30000;

 private:
  static sqlite3* Open(const std::string& path);
  std::unique_ptr<CQVTableInfo> ReadTable(const std::string& name);
  // Gives both ends of each foreign key the same type, or leaves the key out with a warning.
  void MatchKeyTypes();
  void WarnAboutObjects();

  std::string path_;
  // The one connection every read goes through, serialized, inside one read transaction.
  sqlite3* db_ = nullptr;
  // While Describe runs: connections on the same moment of the file that read a large table's
  // rowid ranges side by side for its types (none where the file does not allow them).
  std::unique_ptr<SqliteScanReaders> scanReaders_;
  std::unique_ptr<CQVDatabaseInfo> database_;
  // The AUTOINCREMENT counters (sqlite_sequence) of the described tables, by table ID.
  std::vector<std::pair<std::u16string, long long>> sequences_;
  // CHECK constraints that read alike in MySQL: table ID, SQLite expression.
  std::vector<std::pair<std::u16string, std::string>> checks_;
  // Generated columns MySQL generates again: table ID, column ID, SQLite expression.
  struct Generated {
    std::u16string table, column;
    std::string expression;
    bool stored;
  };
  std::vector<Generated> generated_;
};
