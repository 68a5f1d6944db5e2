/*
 * Runs statements through a borrowed connection, which Create must set first; the row-returning
 * overload leaves all the work to the cursor it is given.
 */
#include "mysql/command.h"

#include <cstdint>
#include <mutex>

#include "engine/mysql_exception.h"
#include "mysql/database_connection.h"
#include "mysql/recordset_query.h"

CQVMySQLCommand::CQVMySQLCommand() = default;
CQVMySQLCommand::~CQVMySQLCommand() = default;

void CQVMySQLCommand::Create(CQVMySQLDatabaseConnection* connection) { connection_ = connection; }

unsigned long CQVMySQLCommand::ExecuteSQL(const std::u16string& statement) {
  if (!connection_) throw CQVMySQLException(EngineErrors::NotConnected);
  // Execute takes this lock again on the same thread, which works only because the mutex is
  // recursive.
  std::lock_guard<std::recursive_mutex> guard(connection_->GetLock());
  connection_->Execute(statement);
  // The 64-bit count keeps its low 32 bits: 4294967297 changed rows come back as 1.
  return static_cast<uint32_t>(mysql_affected_rows(connection_->GetMySQL()));
}

void CQVMySQLCommand::ExecuteSQL(const std::u16string& statement, CQVMySQLRecordsetQuery* query, int keepResult) {
  // Checked first, so a null cursor is reported even when there is no connection.
  qv::RequireArgument(query);
  if (!connection_) throw CQVMySQLException(EngineErrors::NotConnected);
  query->Create(connection_, statement, keepResult);
}

CQVDatabaseConnection* CQVMySQLCommand::GetDatabaseConnection() { return connection_; }

MYSQL* CQVMySQLCommand::GetMySQL() { return connection_ ? connection_->GetMySQL() : nullptr; }
