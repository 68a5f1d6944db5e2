#include "tools/qvconvert/sql_session.h"

#include <mysql.h>

#include "engine/QVCoreMySQL"
#include "mysql/database_connection.h"
#include "mysql/recordset_query.h"
#include "tools/qvconvert/tool_error.h"

std::u16string TextOf(const CQVVariant& value) {
  const char16_t* text = value.GetWideString();
  return text ? text : u"";
}

SqlSession::SqlSession(CQVDatabaseConnection* connection)
    : connection_(dynamic_cast<CQVMySQLDatabaseConnection*>(connection)) {
  if (!connection_) throw ToolError("change tracking needs a MySQL connection");
}

CQVMySQLVersion SqlSession::GetVersion() const { return connection_->GetVersion(); }

void SqlSession::Execute(const std::u16string& statement) { connection_->Execute(statement); }

long long SqlSession::ExecuteCounted(const std::u16string& statement, std::string* info) {
  connection_->Execute(statement);
  MYSQL* handle = connection_->GetMySQL();
  if (info) {
    const char* text = handle ? mysql_info(handle) : nullptr;
    *info = text ? text : "";
  }
  const my_ulonglong changed = handle ? mysql_affected_rows(handle) : 0;
  return changed == static_cast<my_ulonglong>(-1) ? 0 : static_cast<long long>(changed);
}

std::vector<std::vector<CQVVariant>> SqlSession::Query(const std::u16string& statement) {
  CQVRecordsetQuery* made = nullptr;
  if (GetDBRecordQuery(&made) != 0 || !made) throw ToolError("the engine could not make an object");
  std::unique_ptr<CQVRecordsetQuery, void (*)(CQVRecordsetQuery*)> cursor(
      made, [](CQVRecordsetQuery* p) { FreeDBRecordQuery(&p); });
  auto* query = dynamic_cast<CQVMySQLRecordsetQuery*>(made);
  if (!query) throw ToolError("the engine could not make a MySQL statement cursor");
  query->Create(connection_, statement, 0);
  std::vector<std::vector<CQVVariant>> rows;
  const int columns = query->GetFieldCount();
  for (; !query->GetEOF(); query->MoveNext()) {
    std::vector<CQVVariant>& row = rows.emplace_back();
    for (int i = 0; i < columns; ++i) row.push_back(*query->GetFieldValue(i));
  }
  return rows;
}
