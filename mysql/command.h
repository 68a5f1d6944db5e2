// Runs statements that return no rows on a MySQL connection and reports the rows they changed.
#pragma once

#include <mysql.h>

#include <string>

#include "core/command.h"

class CQVMySQLDatabaseConnection;
class CQVMySQLRecordsetQuery;

class QV_EXPORT CQVMySQLCommand : public CQVCommand {
 public:
  CQVMySQLCommand();
  ~CQVMySQLCommand() override;

  // Runs the statement and returns its affected-row count (truncated to 32 bits). The
  // connection's lock is held from the statement to the count, so the count is that of this
  // statement even when other threads share the connection. Errors are those of Execute;
  // without a connection, engine number 8.
  unsigned long ExecuteSQL(const std::u16string& statement) override;
  CQVDatabaseConnection* GetDatabaseConnection() override;

  // Uses the connection from now on (not owned).
  void Create(CQVMySQLDatabaseConnection* connection);
  // Runs a row-returning statement into `query` (Create of the cursor with this connection).
  void ExecuteSQL(const std::u16string& statement, CQVMySQLRecordsetQuery* query, int keepResult);
  MYSQL* GetMySQL();

 private:
  CQVMySQLDatabaseConnection* connection_ = nullptr;
};
