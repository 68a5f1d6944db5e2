/*
 * Gives callers that hold only engine interfaces the MySQL side of those objects. Each function
 * casts its argument to the MySQL class, then forwards to one method of it; no state is kept here.
 */
#include "mysql/connection_functions.h"

#include "engine/mysql_exception.h"
#include "mysql/database_connection.h"
#include "mysql/database_connection_info.h"
#include "mysql/recordset.h"
#include "mysql/recordset_query.h"

namespace {

// A dynamic_cast of null gives null, so this one test covers both a missing connection and one of
// another class.
CQVMySQLDatabaseConnection& Live(CQVDatabaseConnection* connection) {
  auto* live = dynamic_cast<CQVMySQLDatabaseConnection*>(connection);
  if (!live) throw CQVMySQLException(EngineErrors::WrongDatabaseType);
  return *live;
}

}  // namespace

CQVMySQLVersion QVMySQLGetVersion(CQVDatabaseConnection* connection) { return Live(connection).GetVersion(); }

void QVMySQLExecute(CQVDatabaseConnection* connection, const std::u16string& statement) {
  Live(connection).Execute(statement);
}

void QVMySQLOpenQuery(CQVRecordsetQuery* cursor, CQVDatabaseConnection* connection, const std::u16string& statement) {
  CQVMySQLDatabaseConnection& live = Live(connection);
  auto* query = dynamic_cast<CQVMySQLRecordsetQuery*>(cursor);
  // Both casts are settled before Create, so a wrong cursor means the statement is never sent.
  if (!query) throw CQVMySQLException(EngineErrors::WrongDatabaseType);
  query->Create(&live, statement, 0);
}

// Connecting again closes this handle, so fetch it anew after each Create.
MYSQL* QVMySQLGetHandle(CQVDatabaseConnection* connection) { return Live(connection).GetMySQL(); }

std::recursive_mutex& QVMySQLGetLock(CQVDatabaseConnection* connection) { return Live(connection).GetLock(); }

int QVMySQLGetCharSet(CQVDatabaseConnection* connection) { return Live(connection).GetCharSet(); }

bool QVMySQLSetChunkBytes(CQVRecordset* cursor, size_t bytes) {
  auto* mysql = dynamic_cast<CQVMySQLRecordset*>(cursor);
  // Unlike the other functions, a mismatch is an answer here, not an exception.
  if (!mysql) return false;
  mysql->SetChunkBytes(bytes);
  return true;
}

CQVMySQLDatabaseConnectionInfo& QVMySQLGetSettings(CQVDatabaseConnectionInfo* settings) {
  auto* mysql = dynamic_cast<CQVMySQLDatabaseConnectionInfo*>(settings);
  if (!mysql) throw CQVMySQLException(EngineErrors::WrongDatabaseType);
  // A reference to the caller's own object, not a copy: changes made through it land in those
  // settings.
  return *mysql;
}
