// An ENUM's error value: a session without strict mode stores index 0 for a value that is no
// member of the column, and it reads back as ''. The tool's sessions run in strict mode, which
// refuses '' (and 0) for an ENUM without the member '', so such a row is written on its own by
// INSERT IGNORE, which takes index 0 with warning 1265, and its warnings are checked: exactly
// that warning for each such column of the row and the row written, else it is refused. Every
// other row is written as before.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "core/variant.h"

class CQVDatabaseConnection;
class CQVTableInfo;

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

  // The places of `table`'s ENUM columns without the member ''.
  static std::vector<size_t> Columns(CQVTableInfo* table);
  // Writes `row` (every column of `table`) alone on `connection` by INSERT IGNORE: true when the
  // server wrote it with exactly one warning 1265 for each ENUM column of the row holding ''
  // and nothing else; otherwise false, `refusal` holding why on one line (the row may be on the
  // target then: the caller rolls back its transaction). Failures of the session are thrown.
  // The row goes into the target's table `into` (by default the description's own name).
  static bool WriteRow(CQVDatabaseConnection* connection, CQVTableInfo* table, const CQVVariant* row,
                       std::string& refusal, const std::u16string& into = std::u16string());

 private:
  std::vector<size_t> columns_;
  std::vector<std::u16string> names_;
  std::vector<long long> counts_;
};
