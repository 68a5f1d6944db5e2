/*
 * Detects rows in which an ENUM column holds '' as its error value, tallies them per column, and
 * writes one such row with a check of the server's answer. Columns picks the positions to watch,
 * and the constructor keeps them beside parallel lists of names and counts. Holds and Count test a
 * row against those positions, and Warn turns the tallies into warnings. WriteRow is static and
 * works the positions out again; it needs its insert and the reading of the warnings to follow
 * each other on one connection.
 */
#include "tools/qvconvert/enum_error_values.h"

#include <set>

#include "base/text.h"
#include "core/field_info.h"
#include "core/table_info.h"
#include "engine/exception.h"
#include "tools/qvconvert/row_rejects.h"
#include "tools/qvconvert/side_error.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/text_round_trips.h"
#include "tools/qvconvert/warnings.h"

namespace {

constexpr char kInsert[] = "INSERT INTO ";
constexpr char kInsertIgnore[] = "INSERT IGNORE INTO ";
constexpr char16_t kShowWarnings[] = u"SHOW WARNINGS";
// "Data truncated for column '%s' at row %ld": what the server says when it stores index 0.
constexpr long long kDataTruncated = 1265;

bool IsEmptyText(const CQVVariant& value) { return !value.IsNull() && TextOf(value).empty(); }

}  // namespace

std::vector<size_t> EnumErrorValues::Columns(CQVTableInfo* table) {
  std::vector<size_t> columns;
  for (int i = 0; table && i < table->GetFieldCount(); ++i) {
    CQVFieldInfo* field = table->GetField(i);
    // A column whose own list has the member '' is left out, since '' is an ordinary value there.
    // A null table gives an empty list.
    if (qv::EqualsNoCase(field->GetSQLType(), u"ENUM") && !TextRoundTrips::HasEmptyMember(field->GetSQLTypeString()))
      columns.push_back(static_cast<size_t>(i));
  }
  return columns;
}

// counts_ takes its size from columns_, so columns_ must stay declared before it in the class.
// Entry c of columns_, names_ and counts_ describes the same column.
EnumErrorValues::EnumErrorValues(CQVTableInfo* table) : columns_(Columns(table)), counts_(columns_.size(), 0) {
  for (size_t p : columns_) names_.push_back(table->GetField(static_cast<int>(p))->GetName());
}

bool EnumErrorValues::Holds(const std::vector<CQVVariant>& row) const {
  // A position past the end of a short row is skipped rather than read; WriteRow has no such
  // check.
  for (size_t p : columns_)
    if (p < row.size() && IsEmptyText(row[p])) return true;
  return false;
}

void EnumErrorValues::Count(const std::vector<CQVVariant>& row) {
  for (size_t c = 0; c < columns_.size(); ++c)
    if (columns_[c] < row.size() && IsEmptyText(row[columns_[c]])) ++counts_[c];
}

void EnumErrorValues::WarnColumn(const std::u16string& table, const std::u16string& column, long long rows) {
  Warnings::Add("column `" + qv::Utf16ToUtf8(table) + "`.`" + qv::Utf16ToUtf8(column) + "`",
                "holds the ENUM error value (index 0) in " + std::to_string(rows) + (rows == 1 ? " row" : " rows") +
                    "; written as such");
}

void EnumErrorValues::Warn(const std::u16string& table) const {
  for (size_t c = 0; c < columns_.size(); ++c)
    if (counts_[c] > 0) WarnColumn(table, names_[c], counts_[c]);
}

bool EnumErrorValues::WriteRow(CQVDatabaseConnection* connection, CQVTableInfo* table, const CQVVariant* row,
                               std::string& refusal, const std::u16string& into) {
  // The row must have a value for each column of the table. The names are kept in UTF-8 because
  // they are looked up in the server's message below.
  std::set<std::string> expected;
  for (size_t p : Columns(table))
    if (IsEmptyText(row[p])) expected.insert(qv::Utf16ToUtf8(table->GetField(static_cast<int>(p))->GetName()));
  std::string statement = RowRejects::InsertStatement(table, row, into);
  // The statement must start with exactly "INSERT INTO ": sizeof counts the closing zero, so 12
  // characters are replaced.
  statement.replace(0, sizeof kInsert - 1, kInsertIgnore);
  statement.pop_back();  // its ';'
  SqlSession session(connection);
  long long written = 0;
  try {
    written = session.ExecuteCounted(qv::Utf8ToUtf16(statement));
  } catch (const CQVException& error) {
    // A refusal of this row becomes a false result with its reason; another error goes on to the
    // caller.
    if (!RowRejects::IsRowRefusal(error)) throw;
    refusal = ErrorLine(error);
    return false;
  }
  // Each warning must be the one index 0 gives, once for each such column; any other (a
  // duplicate key, a value cut short) refuses the row.
  std::set<std::string> seen;
  std::string other;
  // SHOW WARNINGS describes the latest statement of the connection, so nothing may run between the
  // insert and this query.
  for (const auto& warning : session.Query(kShowWarnings)) {
    // The columns are level, code and message, so index 1 is compared with 1265 and index 2 is
    // searched for the name.
    if (warning.size() < 3) continue;
    const std::string message = qv::Utf16ToUtf8(TextOf(warning[2]));
    bool known = false;
    if (TextOf(warning[1]) == qv::Utf8ToUtf16(std::to_string(kDataTruncated)))
      for (const std::string& name : expected)
        if (message.find("column '" + name + "'") != std::string::npos && seen.insert(name).second) {
          known = true;
          break;
        }
    if (!known && other.empty()) other = message;
  }
  // A key clash under IGNORE gives written 0, and a '' stored without its warning leaves seen
  // smaller than expected; either one fails here.
  if (written == 1 && other.empty() && seen == expected) return true;
  refusal = !other.empty() ? other
            : written != 1 ? "the ENUM error value (index 0) was not written: " + std::to_string(written) + " rows"
                           : "the ENUM error value (index 0) was not written as such";
  return false;
}
