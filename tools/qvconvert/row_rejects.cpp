#include "tools/qvconvert/row_rejects.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <cerrno>
#include <cstring>

#include "core/recordset.h"
#include "core/table_info.h"
#include "core/text.h"
#include "engine/exception.h"
#include "mysql/name_quoting.h"
#include "mysql/recordset.h"
#include "mysql/value_literal.h"
#include "tools/qvconvert/tool_error.h"

RowRejects::RowRejects(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) throw ToolError("cannot write the reject file " + path + ": " + std::strerror(errno));
}

RowRejects::~RowRejects() {
  if (file_) std::fclose(file_);
}

bool RowRejects::IsRowRefusal(const CQVException& error) {
  if (error.GetErrNumber() != -6) return false;
  const int code = error.GetErrCode();
  // The client library's own errors say nothing about a row.
  if (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR) return false;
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
    case ER_BAD_FIELD_ERROR:
      return false;
    default:
      return code > 0;
  }
}

std::string RowRejects::InsertStatement(CQVTableInfo* table, const CQVVariant* row) {
  const qv::MySQLRowLayout layout = qv::MakeMySQLRowLayout(*table);
  std::u16string names, values;
  for (size_t p = 0; p < layout.columns.size(); ++p) {
    if (layout.columns[p].generated) continue;
    if (!names.empty()) {
      names += u",";
      values += u",";
    }
    names += u"`" + qv::QuoteName(layout.columns[p].name) + u"`";
    qv::AppendValueLiteral(row[p], values);
  }
  return qv::Utf16ToUtf8(u"INSERT INTO `" + qv::QuoteName(table->GetName()) + u"` (" + names + u") VALUES (" + values +
                         u");");
}

void RowRejects::Reject(CQVTableInfo* table, const CQVVariant* row, const CQVException& error) {
  std::string message = qv::Utf16ToUtf8(error.GetErrMessage());
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  const std::string text = "-- table " + qv::Utf16ToUtf8(table->GetName()) + ": " + message + "\n" +
                           InsertStatement(table, row) + "\n";
  std::lock_guard<std::mutex> guard(lock_);
  ++count_;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size() || std::fflush(file_) != 0)
    throw ToolError("cannot write the reject file " + path_ + ": " + std::strerror(errno));
}

size_t RowRejects::Write(CQVRecordset& cursor, CQVTableInfo* table, const std::vector<CQVVariant*>& rows,
                         size_t columns) {
  try {
    cursor.SetEntries(rows);
    const int written = cursor.Update(1);
    cursor.ClearEntries();
    if (written == 1) return rows.size();
  } catch (const CQVException& error) {
    cursor.ClearEntries();
    if (!IsRowRefusal(error)) throw;
  }
  // The refused statement wrote nothing (it is undone as a whole): each row again on its own.
  size_t done = 0;
  std::vector<CQVVariant> single(static_cast<size_t>(table->GetFieldCount()) > columns
                                     ? static_cast<size_t>(table->GetFieldCount())
                                     : columns);
  for (CQVVariant* row : rows) {
    try {
      // AddBulk sets the cursor's bulk mode and fills the slots with defaults; the row's own
      // values go over them.
      cursor.AddBulk(single.data());
      for (size_t i = 0; i < columns; ++i) single[i] = row[i];
      cursor.SetEntries({single.data()});
      const int written = cursor.Update(1);
      cursor.ClearEntries();
      if (written == 1) ++done;
    } catch (const CQVException& error) {
      cursor.ClearEntries();
      if (!IsRowRefusal(error)) throw;
      Reject(table, row, error);
    }
  }
  return done;
}
