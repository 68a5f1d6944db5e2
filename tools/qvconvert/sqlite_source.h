// A SQLite database file, opened read-only: tables, columns with their declared types,
// primary keys, indexes, foreign keys and rows, read through libsqlite3.
//
// Declared types follow SQLite's affinity rules onto the generic column types; each column
// also gets the MySQL type that keeps its values (BIGINT for 64-bit integers, DECIMAL(p,s),
// DATE, VARCHAR long enough for indexed text).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/qvconvert/source.h"

struct sqlite3;
class CQVDatabaseInfo;
class CQVSqliteFieldInfo;

class SqliteSource : public Source {
 public:
  // Fails with a clear line when the file is missing or is no SQLite database.
  explicit SqliteSource(const std::string& path);
  ~SqliteSource() override;

  CQVDatabaseInfo* Describe(const std::vector<std::string>& tables) override;
  bool IsMySQL() const override { return false; }
  long CountRows(CQVTableInfo* table) override;
  std::unique_ptr<RowReader> OpenRows(CQVTableInfo* table) override;
  std::vector<View> GetViews() override;

  // The declared type read onto a generic column and its MySQL choice; `indexed` with the
  // longest stored value decides the length of text that a key holds.
  static void ClassifyType(const std::string& declared, bool indexed, long longest, CQVSqliteFieldInfo& column);

 private:
  static sqlite3* Open(const std::string& path);
  std::unique_ptr<CQVTableInfo> ReadTable(const std::string& name);
  long Longest(const std::string& table, const std::string& column);

  std::string path_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<CQVDatabaseInfo> database_;
};
