// A user function the engine creates on a MySQL server, standing in for a function of the
// source dialect that MySQL lacks: CCUR, DATE_DIFF (created as DATE_MYDIFF), DATE_SERIAL
// (created as DATE_MYSERIAL), DATE_PART, STR and TIME_SERIAL; any other name gets a function
// without arguments that returns NULL.
#pragma once

#include <string>

#include "core/function.h"

class CQVMySQLDatabaseConnection;

class QV_EXPORT CQVMySQLFunction : public CQVFunction {
 public:
  CQVMySQLFunction();
  ~CQVMySQLFunction() override;
  CQVMySQLFunction(const CQVMySQLFunction&) = delete;
  CQVMySQLFunction& operator=(const CQVMySQLFunction&) = delete;

  // Drops the function if it exists and creates it, so writing it again replaces it. An empty
  // name is refused with engine number 7, a missing connection with 8; the server's refusals
  // propagate as the connection's exceptions.
  void Write() override;
  // Borrowed; must be a MySQL connection (engine number 7 otherwise, at Write).
  void SetDBConnection(CQVDatabaseConnection* connection) override;

 private:
  CQVDatabaseConnection* connection_ = nullptr;
};

namespace qv {

struct MySQLFunctionStatements {
  std::u16string drop;
  std::u16string create;
};

// The drop and create statements Write runs for a function name (compared exactly).
QV_EXPORT MySQLFunctionStatements GetMySQLFunctionStatements(const std::u16string& name);

}  // namespace qv
