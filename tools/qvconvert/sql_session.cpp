/*
 * Passes statements to an engine connection that it uses but doesn't free, so the connection must
 * outlive the session. A result is copied whole into memory, which leaves its rows usable after
 * the cursor is gone.
 */
#include "tools/qvconvert/sql_session.h"

#include <mysql.h>

#include "core/recordset_query.h"
#include "engine/QVCoreMySQL"
#include "mysql/connection_functions.h"
#include "tools/qvconvert/tool_error.h"

std::u16string TextOf(const CQVVariant& value) {
  const char16_t* text = value.GetWideString();
  return text ? text : u"";
}

SqlSession::SqlSession(CQVDatabaseConnection* connection) : connection_(connection) {
  if (!connection_) throw ToolError("change tracking needs a MySQL connection");
}

CQVMySQLVersion SqlSession::GetVersion() const { return QVMySQLGetVersion(connection_); }

void SqlSession::Execute(const std::u16string& statement) { QVMySQLExecute(connection_, statement); }

long long SqlSession::ExecuteCounted(const std::u16string& statement, std::string* info) {
  // The handle keeps the note and the count of its last statement only, so the lock is held until
  // both are read. Otherwise another thread's statement could replace them.
  std::lock_guard<std::recursive_mutex> guard(QVMySQLGetLock(connection_));
  QVMySQLExecute(connection_, statement);
  MYSQL* handle = QVMySQLGetHandle(connection_);
  if (info) {
    const char* text = handle ? mysql_info(handle) : nullptr;
    *info = text ? text : "";
  }
  const my_ulonglong changed = handle ? mysql_affected_rows(handle) : 0;
  // The client library reports an error or a statement with a result set as -1, unsigned; it
  // counts as 0 here.
  return changed == static_cast<my_ulonglong>(-1) ? 0 : static_cast<long long>(changed);
}

std::vector<std::vector<CQVVariant>> SqlSession::Query(const std::u16string& statement) {
  CQVRecordsetQuery* made = nullptr;
  if (GetDBRecordQuery(&made) != 0 || !made) throw ToolError("the engine could not make an object");
  // Frees the cursor also when opening the query or reading a row throws.
  std::unique_ptr<CQVRecordsetQuery, void (*)(CQVRecordsetQuery*)> cursor(
      made, [](CQVRecordsetQuery* p) { FreeDBRecordQuery(&p); });
  CQVRecordsetQuery* query = made;
  QVMySQLOpenQuery(query, connection_, statement);
  std::vector<std::vector<CQVVariant>> rows;
  const int columns = query->GetFieldCount();
  for (; !query->GetEOF(); query->MoveNext()) {
    std::vector<CQVVariant>& row = rows.emplace_back();
    row.reserve(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) row.push_back(*query->GetFieldValue(i));
  }
  return rows;
}
