#include "tools/qvconvert/enum_error_values.h"

#include <mysqld_error.h>

#include <cstdlib>
#include <set>

#include "base/error_numbers.h"
#include "base/format.h"
#include "base/text.h"
#include "core/field_info.h"
#include "core/table_info.h"
#include "engine/exception.h"
#include "mysql/name_quoting.h"
#include "tools/qvconvert/row_rejects.h"
#include "tools/qvconvert/side_error.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/text_round_trips.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/warnings.h"

namespace {

constexpr char16_t kInsert[] = u"INSERT INTO ";
constexpr char16_t kInsertIgnore[] = u"INSERT IGNORE INTO ";
// The rows of a table that hold the error value, column by column (`%s`: a column's name),
// of those a condition takes.
constexpr char16_t kCountErrorValues[] = u"SUM(`%s` = 0)";
constexpr char16_t kSelectCounts[] = u"SELECT %s FROM `%s`";
constexpr char16_t kWhere[] = u" WHERE (%s)";
// The empty table a row is tried on first, made like the target's table (%s, quoted) and gone
// again once the row is tried. A temporary table is the session's own and shadows no other
// session's table.
constexpr char16_t kTrialTable[] = u"qvconvert_enum_trial";
constexpr char16_t kCreateTrial[] = u"CREATE TEMPORARY TABLE `%s` LIKE %s";
constexpr char16_t kDropTrial[] = u"DROP TEMPORARY TABLE IF EXISTS `%s`";
constexpr char16_t kShowWarnings[] = u"SHOW WARNINGS";
// "Data truncated for column '%s' at row %ld": what the server says when it stores index 0.
constexpr long long kDataTruncated = 1265;

bool IsEmptyText(const CQVVariant& value) { return !value.IsNull() && TextOf(value).empty(); }

// The server refusing a statement for the user's privileges (CREATE TEMPORARY TABLES, say).
bool IsPrivilegeRefusal(const CQVException& error) {
  const int code = error.GetErrCode();
  return error.GetErrNumber() == EngineErrors::ServerError &&
         (code == ER_DBACCESS_DENIED_ERROR || code == ER_TABLEACCESS_DENIED_ERROR ||
          code == ER_SPECIFIC_ACCESS_DENIED_ERROR);
}

}  // namespace

std::vector<size_t> EnumErrorValues::Columns(CQVTableInfo* table) {
  std::vector<size_t> columns;
  for (int i = 0; table && i < table->GetFieldCount(); ++i) {
    CQVFieldInfo* field = table->GetField(i);
    if (qv::EqualsNoCase(field->GetSQLType(), u"ENUM") && !TextRoundTrips::HasEmptyMember(field->GetSQLTypeString()))
      columns.push_back(static_cast<size_t>(i));
  }
  return columns;
}

EnumErrorValues::EnumErrorValues(CQVTableInfo* table) : columns_(Columns(table)), counts_(columns_.size(), 0) {
  for (size_t p : columns_) names_.push_back(table->GetField(static_cast<int>(p))->GetName());
}

bool EnumErrorValues::Holds(const std::vector<CQVVariant>& row) const {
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

void EnumErrorValues::WarnOfRows(SqlSession& session, CQVTableInfo* table, const std::string* condition) {
  const std::vector<size_t> columns = Columns(table);
  if (columns.empty()) return;
  // An ENUM compared with a number compares its index.
  std::u16string counts;
  for (size_t p : columns) {
    CQVFieldInfo* field = table->GetField(static_cast<int>(p));
    const std::u16string name = field->GetSrcName().empty() ? field->GetName() : field->GetSrcName();
    counts += (counts.empty() ? u"" : u", ") + qv::Format(kCountErrorValues, qv::QuoteName(name).c_str());
  }
  const std::u16string name = table->GetSrcName().empty() ? table->GetName() : table->GetSrcName();
  std::u16string statement = qv::Format(kSelectCounts, counts.c_str(), qv::QuoteName(name).c_str());
  if (condition) statement += qv::Format(kWhere, qv::Utf8ToUtf16(*condition).c_str());
  const auto rows = session.Query(statement);
  if (rows.size() != 1 || rows[0].size() != columns.size()) return;
  for (size_t c = 0; c < columns.size(); ++c) {
    const long long count = std::atoll(qv::Utf16ToUtf8(TextOf(rows[0][c])).c_str());
    if (count > 0) WarnColumn(table->GetName(), table->GetField(static_cast<int>(columns[c]))->GetName(), count);
  }
}

void EnumErrorValues::Warn(const std::u16string& table) const {
  for (size_t c = 0; c < columns_.size(); ++c)
    if (counts_[c] > 0) WarnColumn(table, names_[c], counts_[c]);
}

std::u16string EnumErrorValues::Statement::Text() const { return kInsertIgnore + table + values + tail; }

namespace {

// Runs one INSERT IGNORE of a row holding the error value and reads its warnings: true when
// each is the one index 0 gives, once for each of `expected`, and `written` is one that
// writes (`upsert`: also an update, 2, or an unchanged row, 0).
bool Checked(SqlSession& session, const std::u16string& statement, const std::set<std::string>& expected, bool upsert,
             long long& written, std::string& refusal) {
  written = 0;
  try {
    written = session.ExecuteCounted(statement);
  } catch (const CQVException& error) {
    if (!RowRejects::IsRowRefusal(error)) throw;
    refusal = ErrorLine(error);
    return false;
  }
  // Each warning must be the one index 0 gives, once for each such column; any other (a
  // duplicate key, a value cut short) refuses the row.
  std::set<std::string> seen;
  std::string other;
  for (const auto& warning : session.Query(kShowWarnings)) {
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
  const bool counted = upsert ? written >= 0 && written <= 2 : written == 1;
  if (counted && other.empty() && seen == expected) return true;
  refusal = !other.empty() ? other
            : !counted     ? "the ENUM error value (index 0) was not written: " + std::to_string(written) + " rows"
                           : "the ENUM error value (index 0) was not written as such";
  return false;
}

}  // namespace

bool EnumErrorValues::Write(SqlSession& session, const Statement& statement, bool tryFirst, std::string& refusal,
                            long long* written) {
  long long changed = 0;
  if (written) *written = 0;
  if (tryFirst) {
    // The same row into an empty table of the same columns and keys: what the server would
    // change of its values shows there, and nothing of it reaches the target. A table the server
    // makes no such copy of (a partitioned one), or a user who may not make temporary tables,
    // gets the row refused, not written.
    try {
      session.Execute(qv::Format(kDropTrial, kTrialTable));
      session.Execute(qv::Format(kCreateTrial, kTrialTable, statement.table.c_str()));
    } catch (const CQVException& error) {
      if (!IsPrivilegeRefusal(error) && !RowRejects::IsRowRefusal(error)) throw;
      refusal = "it could not be tried on a temporary table first (" + ErrorLine(error) +
                "), which a table without transactions needs: it keeps what a refused row wrote";
      return false;
    }
    bool taken = false;
    try {
      taken = Checked(session, kInsertIgnore + (u"`" + std::u16string(kTrialTable) + u"`") + statement.values,
                      statement.columns, false, changed, refusal);
    } catch (...) {
      session.Execute(qv::Format(kDropTrial, kTrialTable));
      throw;
    }
    session.Execute(qv::Format(kDropTrial, kTrialTable));
    if (!taken) return false;
  }
  const bool taken = Checked(session, statement.Text(), statement.columns, !statement.tail.empty(), changed, refusal);
  if (written) *written = changed;
  return taken;
}

bool EnumErrorValues::WriteRow(CQVDatabaseConnection* connection, CQVTableInfo* table, const CQVVariant* row,
                               std::string& refusal, const std::u16string& into, bool tryFirst) {
  Statement statement;
  for (size_t p : Columns(table))
    if (IsEmptyText(row[p])) statement.columns.insert(qv::Utf16ToUtf8(table->GetField(static_cast<int>(p))->GetName()));
  // "INSERT INTO `t` (...) VALUES (...);" as a reject file holds it: the name and the values apart.
  std::string insert = RowRejects::InsertStatement(table, row, into);
  insert.pop_back();  // its ';'
  const std::u16string text = qv::Utf8ToUtf16(insert);
  statement.table = u"`" + qv::QuoteName(into.empty() ? table->GetName() : into) + u"`";
  statement.values = text.substr(std::u16string(kInsert).size() + statement.table.size());
  long long written = 0;
  SqlSession session(connection);
  if (Write(session, statement, tryFirst, refusal, &written)) return true;
  if (tryFirst && written > 0)
    throw ToolError("the row " + RowRejects::KeyOf(table, row, static_cast<size_t>(table->GetFieldCount())) +
                    " was written with a change the target made (" + refusal +
                    "); it is on the target, whose table has no transactions");
  return false;
}
