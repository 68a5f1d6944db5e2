/*
 * Writes rows to a MySQL server and, when a statement is refused, finds out which row was at
 * fault. IsRowRefusal sorts each server failure: a refusal leads to single-row retries, a
 * reject-file entry or an error with the row's key, while anything else is rethrown to the caller.
 * Write and WriteEach carry on past refused rows and log them through Reject;
 * WriteOrNameRefusedRow and WriteOrNameWrittenRows stop with a ToolError. The writing functions
 * borrow the caller's cursor, and each attempt hands it entries and clears them again.
 */
#include "tools/qvconvert/row_rejects.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/recordset.h"
#include "core/table_info.h"
#include "base/error_numbers.h"
#include "base/text.h"
#include "engine/exception.h"
#include "mysql/name_quoting.h"
#include "mysql/row_layout.h"
#include "mysql/value_literal.h"
#include "tools/qvconvert/side_error.h"
#include "tools/qvconvert/tool_error.h"

RowRejects::RowRejects(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) throw ToolError("cannot write the reject file " + path + ": " + std::strerror(errno));
}

RowRejects::~RowRejects() {
  if (file_) std::fclose(file_);
}

bool RowRejects::IsRowRefusal(const CQVException& error) {
  if (error.GetErrNumber() != EngineErrors::ServerError) return false;
  const int code = error.GetErrCode();
  // The client library's own errors say nothing about a row.
  if (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) return false;
  // These codes concern the session, the server or the table as a whole. Treating one as a row
  // refusal would send row after row to the reject file for a cause that is not in the rows.
  switch (code) {
    case ER_LOCK_WAIT_TIMEOUT:
    case ER_LOCK_DEADLOCK:
    case ER_QUERY_INTERRUPTED:
    case ER_NET_PACKET_TOO_LARGE:
    case ER_OUT_OF_RESOURCES:
    case ER_RECORD_FILE_FULL:
    case ER_DISK_FULL:
    case ER_ACCESS_DENIED_ERROR:
    case ER_TABLEACCESS_DENIED_ERROR:
    case ER_NO_SUCH_TABLE:
    case ER_BAD_FIELD_ERROR: return false;
    default: return code > 0;
  }
}

std::string RowRejects::InsertStatement(CQVTableInfo* table, const CQVVariant* row, const std::u16string& name) {
  const qv::MySQLRowLayout layout = qv::MakeMySQLRowLayout(*table);
  std::u16string names, values;
  for (size_t p = 0; p < layout.columns.size(); ++p) {
    if (layout.columns[p].generated) continue;
    // Testing the text instead of the index keeps a leading comma out when the first column is
    // generated: with a generated, b and c plain, the list is `b`,`c`.
    if (!names.empty()) {
      names += u",";
      values += u",";
    }
    names += u"`" + qv::QuoteName(layout.columns[p].name) + u"`";
    qv::AppendValueLiteral(row[p], values);
  }
  return qv::Utf16ToUtf8(u"INSERT INTO `" + qv::QuoteName(name.empty() ? table->GetName() : name) + u"` (" + names +
                         u") VALUES (" + values + u");");
}

void RowRejects::Reject(CQVTableInfo* table, const CQVVariant* row, const std::string& message) {
  // The message has to be a single line, since a line break would end the SQL comment and leave
  // the rest as a statement. The text is built before the lock is taken, so threads wait only for
  // the write.
  const std::string text =
      "-- table " + qv::Utf16ToUtf8(table->GetName()) + ": " + message + "\n" + InsertStatement(table, row) + "\n";
  std::lock_guard<std::mutex> guard(lock_);
  ++count_;
  // Flushing after each row makes a full disk show up here, at the row it concerns, and leaves
  // finished entries in the file if the run breaks off.
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0)
    throw ToolError("cannot write the reject file " + path_ + ": " + std::strerror(errno));
}

std::string RowRejects::KeyOf(CQVTableInfo* table, const CQVVariant* row, size_t columns) {
  const qv::MySQLRowLayout layout = qv::MakeMySQLRowLayout(*table);
  std::vector<int> key = layout.keyColumns;
  // Without key columns, the leading columns for which the row has values stand in for the key.
  if (key.empty())
    for (size_t i = 0; i < columns && i < layout.columns.size(); ++i) key.push_back(static_cast<int>(i));
  std::string text = "(";
  for (size_t k = 0; k < key.size(); ++k) {
    const size_t p = static_cast<size_t>(key[k]);
    if (p >= columns || p >= layout.columns.size()) continue;
    std::string value = qv::Utf16ToUtf8(qv::ValueLiteral(row[p]));
    // The limit counts UTF-8 bytes of the literal, quotes included: one of 60 bytes becomes 43
    // with the dots.
    if (value.size() > 40) value = value.substr(0, 40) + "...";
    text += (k ? ", " : "") + qv::Utf16ToUtf8(layout.columns[p].name) + "=" + value;
  }
  return text + ")";
}

bool RowRejects::WriteSingle(CQVRecordset& cursor, CQVTableInfo* table, const CQVVariant* row, size_t columns,
                             std::vector<CQVVariant>& slots, std::string& error) {
  // The slots need room for the table's fields as well as the row's values, because AddBulk fills
  // in defaults. Callers pass the same vector for each row, so it grows once.
  if (slots.size() < columns || slots.size() < static_cast<size_t>(table->GetFieldCount()))
    slots.resize(std::max(columns, static_cast<size_t>(table->GetFieldCount())));
  try {
    // AddBulk sets the cursor's bulk mode and fills the slots with defaults; the row's own
    // values go over them.
    cursor.AddBulk(slots.data());
    for (size_t i = 0; i < columns; ++i) slots[i] = row[i];
    cursor.SetEntries({slots.data()});
    cursor.Update(1);
    cursor.ClearEntries();
    return true;
  } catch (const CQVException& e) {
    // The entries point into the caller's slots, so they are cleared on failure too, before the
    // cursor is used for the next row.
    cursor.ClearEntries();
    if (!IsRowRefusal(e)) throw;
    error = ErrorLine(e);
    return false;
  }
}

bool RowRejects::WriteStatement(CQVRecordset& cursor, CQVTableInfo* table, const std::vector<CQVVariant*>& rows,
                                std::string& refusal) {
  try {
    cursor.SetEntries(rows);
    const int written = cursor.Update(1);
    cursor.ClearEntries();
    // A result other than 1 comes without a server message to judge, so it counts as a failure and
    // not as a refused row.
    if (written != 1) throw ToolError("writing rows of table \"" + qv::Utf16ToUtf8(table->GetName()) + "\" failed");
    return true;
  } catch (const CQVException& error) {
    cursor.ClearEntries();
    if (!IsRowRefusal(error)) throw;
    refusal = ErrorLine(error);
    return false;
  }
}

void RowRejects::WriteOrNameRefusedRow(CQVRecordset& cursor, CQVTableInfo* table, const std::vector<CQVVariant*>& rows,
                                       size_t columns) {
  std::string refusal;
  if (WriteStatement(cursor, table, rows, refusal)) return;
  // A statement of one row has already named its culprit, so nothing is retried.
  if (rows.size() == 1) throw ToolError("the row " + KeyOf(table, rows[0], columns) + " was refused: " + refusal);
  std::vector<CQVVariant> slots;
  for (CQVVariant* row : rows) {
    std::string error;
    // If the third of four rows is refused, the first two are written and the fourth is never
    // tried. If each row passes on its own, the function returns normally and the batch counts as
    // written.
    if (!WriteSingle(cursor, table, row, columns, slots, error))
      throw ToolError("the row " + KeyOf(table, row, columns) + " was refused: " + error);
  }
}

// For five rows of which two are refused, commit runs once before the bulk and once after each of
// the three good rows, and the result is 3.
size_t RowRejects::Write(CQVRecordset& cursor, CQVTableInfo* table, const std::vector<CQVVariant*>& rows,
                         size_t columns, const std::function<void()>& commit) {
  commit();
  try {
    cursor.SetEntries(rows);
    const int written = cursor.Update(1);
    cursor.ClearEntries();
    // A result other than 1 without an exception also falls through to the row-by-row pass.
    if (written == 1) return rows.size();
  } catch (const CQVException& error) {
    cursor.ClearEntries();
    if (!IsRowRefusal(error)) throw;
  }
  // The refused statement wrote nothing (it is undone as a whole): each row again on its own.
  size_t done = 0;
  std::vector<CQVVariant> slots;
  for (CQVVariant* row : rows) {
    std::string error;
    if (WriteSingle(cursor, table, row, columns, slots, error)) {
      commit();
      ++done;
    } else {
      Reject(table, row, error);
    }
  }
  return done;
}

// Takes no commit callback: without transactions each row stands as soon as its statement
// succeeds.
size_t RowRejects::WriteEach(CQVRecordset& cursor, CQVTableInfo* table, const std::vector<CQVVariant*>& rows,
                             size_t columns) {
  size_t done = 0;
  std::vector<CQVVariant> slots;
  for (CQVVariant* row : rows) {
    std::string error;
    if (WriteSingle(cursor, table, row, columns, slots, error))
      ++done;
    else
      Reject(table, row, error);
  }
  return done;
}

size_t RowRejects::RowNamed(const std::string& message) {
  constexpr char kAtRow[] = " at row ";
  // The last match counts, since a value quoted earlier in the message may contain the same words.
  const size_t at = message.rfind(kAtRow);
  if (at == std::string::npos) return 0;
  // sizeof includes the terminating zero, hence the minus one. A message ending in "at row 3"
  // gives 3; if no digit follows, end stays at digits and the result is 0.
  const char* digits = message.c_str() + at + sizeof kAtRow - 1;
  char* end = nullptr;
  const unsigned long place = std::strtoul(digits, &end, 10);
  return end != digits ? static_cast<size_t>(place) : 0;
}

void RowRejects::WriteOrNameWrittenRows(CQVRecordset& cursor, CQVTableInfo* table, const std::vector<CQVVariant*>& rows,
                                        size_t columns, const std::string& engine,
                                        const std::function<long long()>& rowsWritten) {
  std::string message;
  if (WriteStatement(cursor, table, rows, message)) return;
  const std::string why = " (the table has no transactions: engine " + engine + ")";
  size_t place = rows.size() == 1 ? 1 : RowNamed(message);
  // The callback is asked only when the message names no row.
  if (place == 0 && rowsWritten) {
    // The rows it wrote are those before the refused one.
    const long long before = rowsWritten();
    // A count of 2 in a statement of 5 makes row 3 the refused one. A negative count, or one
    // covering the whole statement, points to no row and leaves place at 0.
    if (before >= 0 && before < static_cast<long long>(rows.size())) place = static_cast<size_t>(before) + 1;
  }
  // A place taken from the message may lie beyond this statement, so it is checked before it
  // serves as an index.
  if (place >= 1 && place <= rows.size()) {
    std::string text = "the row " + KeyOf(table, rows[place - 1], columns) + " was refused: " + message;
    if (place == 1)
      text += "; no row of its statement is on the target";
    else if (place == 2)
      text += "; of its statement the row " + KeyOf(table, rows[0], columns) + " before it is on the target" + why;
    else
      text += "; of its statement the rows before it, " + KeyOf(table, rows[0], columns) + " to " +
              KeyOf(table, rows[place - 2], columns) + ", are on the target" + why;
    throw ToolError(text);
  }
  // With no usable place, the error can only give the first and last key of the statement.
  throw ToolError("a statement of " + std::to_string(rows.size()) + " rows, " + KeyOf(table, rows[0], columns) +
                  " to " + KeyOf(table, rows.back(), columns) + ", was refused: " + message +
                  "; its rows before the refused one are on the target, the others are not" + why);
}
