// A database the tool reads from: its description and its rows. A source may be read from
// several threads at once, each thread through its own RowReader.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/qvconvert/mysql_objects.h"
#include "tools/qvconvert/parted_rows.h"
#include "tools/qvconvert/row_conditions.h"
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
  // The names of the source's tables, in the order Describe takes them, none of them described
  // (so that a table a run leaves out, one whose definition cannot be read say, does not
  // concern it).
  virtual std::vector<std::string> TableNames() = 0;
  // True when Describe gives MySQL descriptions already (no conversion needed).
  virtual bool IsMySQL() const = 0;
  virtual long CountRows(CQVTableInfo* table) = 0;
  // Called once before the first OpenRows with the number of tables read at the same time, so
  // that a source can open its readers up front (all on one snapshot of the source).
  virtual void PrepareReading(int jobs) { (void)jobs; }
  virtual std::unique_ptr<RowReader> OpenRows(CQVTableInfo* table) = 0;
  // Gives now the warnings the values of the described tables' rows (those --where takes)
  // would give while they are copied: --strict calls it before the target is touched, so that
  // a run those warnings fail writes nothing. Reads every such table's rows once more.
  virtual void WarnOfValues() {}
  // The rows of `tables`, in that order, as parts that readers of their own read side by side
  // (instead of OpenRows of each); null where the source cannot.
  virtual std::unique_ptr<PartedRows> OpenPartedRows(const std::vector<CQVTableInfo*>& tables) {
    (void)tables;
    return nullptr;
  }
  // Whether OpenRows may be called again for a table, giving the same rows (its readers are not
  // opened up front).
  virtual bool RereadsRows() const { return false; }
  // Only views with a MySQL query description travel to a target.
  virtual std::vector<View> GetViews() = 0;
  // The CHECK constraints of the described tables that travel to a MySQL target.
  virtual std::vector<Check> GetChecks() { return {}; }
  // Statements of the structure that come after the rows and the keys (defaults the CREATE
  // TABLE of the engine cannot write, generated columns), named by the described names.
  virtual std::vector<std::u16string> GetFinalStatements() { return {}; }
  // A MySQL source's own statements, read after Describe: the CREATE TABLE of each described
  // table and the objects beyond tables that `choice` asks for. Null for a source that has
  // none (its tables are created from their descriptions, its views through GetViews).
  virtual const MySqlObjects* ReadObjects(const MySqlObjects::Choice&) { return nullptr; }
  // The statements that give the sequences of ReadObjects the source's current values, read
  // when called (after the rows).
  virtual std::vector<std::u16string> ReadSequenceValues() { return {}; }
  // Comments of the described tables and columns, added to the copies before their rows.
  virtual std::vector<Comment> GetComments() { return {}; }
  // Next values of auto-increment columns, set on the copies after their rows.
  virtual std::vector<AutoIncrement> GetAutoIncrements() { return {}; }

  // The rows taken of each table (--where), set before Describe: the counts, the rows read
  // and what a SQLite source chooses its types from are those of the matching rows only.
  void SetRowConditions(RowConditions conditions) { conditions_ = std::move(conditions); }
  const RowConditions& GetRowConditions() const { return conditions_; }

 protected:
  RowConditions conditions_;
};
