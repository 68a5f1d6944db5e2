// Abstract command: runs a statement that returns no rows.
//
// Every operation is non-const and takes or returns plain pointers; results stay owned by
// the object that returns them unless said otherwise; the declaration order of the virtual
// operations is the host contract. core/database_connection.h states these conventions in full.
#pragma once

#include <string>

#include "base/qv_defs.h"

class CQVDatabaseConnection;

class QV_EXPORT CQVCommand {
 public:
  virtual ~CQVCommand();

  // Runs the statement; returns the number of affected rows.
  virtual unsigned long ExecuteSQL(const std::u16string& statement) = 0;
  virtual CQVDatabaseConnection* GetDatabaseConnection() = 0;
};
