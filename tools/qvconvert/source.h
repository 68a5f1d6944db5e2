// A database the tool reads from: its description and its rows. A source may be read from
// several threads at once, each thread through its own RowReader.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/qvconvert/row_reader.h"

class CQVDatabaseInfo;
class CQVQueryInfo;
class CQVTableInfo;

class Source {
 public:
  // A view of the source, recreated on the target after the tables.
  struct View {
    std::string name;
    std::string statement;  // the CREATE VIEW statement for MySQL
    // The MySQL query description of the view (owned by the source's description); null for a
    // view that has none.
    CQVQueryInfo* query = nullptr;
  };

  // A CHECK constraint of a source table, added to its copy after the rows.
  struct Check {
    std::u16string table, name, condition;
  };

  // A comment of a source table (column empty) or of one of its columns.
  struct Comment {
    std::u16string table, column, text;
  };

  // The value the auto-increment column of a source table gives the next row.
  struct AutoIncrement {
    std::u16string table;
    unsigned long long next = 1;
  };

  virtual ~Source() = default;
  // The description of the source's tables (owned by the source). With `tables` non-empty
  // only those tables, in that order; a name that is no table of the source fails.
  virtual CQVDatabaseInfo* Describe(const std::vector<std::string>& tables) = 0;
  // True when Describe gives MySQL descriptions already (no conversion needed).
  virtual bool IsMySQL() const = 0;
  virtual long CountRows(CQVTableInfo* table) = 0;
  virtual std::unique_ptr<RowReader> OpenRows(CQVTableInfo* table) = 0;
  // Only views with a MySQL query description travel to a target.
  virtual std::vector<View> GetViews() = 0;
  // The CHECK constraints of the described tables that travel to a MySQL target.
  virtual std::vector<Check> GetChecks() { return {}; }
  // Comments of the described tables and columns, added to the copies before their rows.
  virtual std::vector<Comment> GetComments() { return {}; }
  // Next values of auto-increment columns, set on the copies after their rows.
  virtual std::vector<AutoIncrement> GetAutoIncrements() { return {}; }
};
