// An ENUM's error value: a session without strict mode stores index 0 for a value that is no
// member of the column, and it reads back as ''. The tool's sessions run in strict mode, which
// refuses '' (and 0) for an ENUM without the member '', so such a row is written on its own by
// INSERT IGNORE, which takes index 0 with warning 1265, and its warnings are checked: exactly
// that warning for each such column of the row and the row written, else it is refused. Every
// other row is written as before.
#pragma once

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "core/variant.h"

class CQVDatabaseConnection;
class CQVTableInfo;
class SqlSession;

class EnumErrorValues {
 public:
  // The ENUM columns of `table` (the description the rows are read by) without the member ''.
  explicit EnumErrorValues(CQVTableInfo* table);
  // Whether `row` holds '' in such a column.
  bool Holds(const std::vector<CQVVariant>& row) const;
  // Counts the row's error values, column by column.
  void Count(const std::vector<CQVVariant>& row);
  // One warning per column that held any, naming the rows.
  void Warn(const std::u16string& table) const;
  const std::vector<size_t>& GetColumns() const { return columns_; }
  const std::vector<std::u16string>& GetNames() const { return names_; }
  // The warning of one such column of `table` that held it in `rows` rows.
  static void WarnColumn(const std::u16string& table, const std::u16string& column, long long rows);

  // Counts the error values of `table`'s rows on the source (`session`, the table's database;
  // only the rows `condition` takes, when given) and names each column holding any in the
  // warning the rows would give.
  static void WarnOfRows(SqlSession& session, CQVTableInfo* table, const std::string* condition);

  // The places of `table`'s ENUM columns without the member ''.
  static std::vector<size_t> Columns(CQVTableInfo* table);
  // Writes `row` (every column of `table`) alone on `connection` by INSERT IGNORE: true when the
  // server wrote it with exactly one warning 1265 for each ENUM column of the row holding ''
  // and nothing else; otherwise false, `refusal` holding why on one line. Without `tryFirst`
  // the row may be on the target then (the caller rolls back its transaction); with it (a
  // table without transactions, which cannot take a row back) the row is tried first on an
  // empty temporary table like the target's, so that a refused row is never written, and a row
  // the target itself then writes with another warning fails the run (ToolError), naming it as
  // on the target. Failures of the session are thrown. The row goes into the target's table
  // `into` (by default the description's own name).
  static bool WriteRow(CQVDatabaseConnection* connection, CQVTableInfo* table, const CQVVariant* row,
                       std::string& refusal, const std::u16string& into = std::u16string(), bool tryFirst = false);

  // One row holding the error value as a statement of its own: "INSERT IGNORE INTO " + table +
  // values + tail, where `table` is the target table's name between backquotes, `values` is
  // " (`a`,`b`) VALUES (1,'')" and `tail` an ON DUPLICATE KEY UPDATE clause or nothing;
  // `columns` names the columns that hold the error value.
  struct Statement {
    std::u16string table, values, tail;
    std::set<std::string> columns;
    std::u16string Text() const;
  };
  // Runs `statement` on `session`, tried first as WriteRow's `tryFirst` says; true when it was
  // taken, `written` then holding the rows it changed (an insert 1; with a tail, an update 2 and
  // an unchanged row 0).
  static bool Write(SqlSession& session, const Statement& statement, bool tryFirst, std::string& refusal,
                    long long* written = nullptr);

 private:
  std::vector<size_t> columns_;
  std::vector<std::u16string> names_;
  std::vector<long long> counts_;
};
