// Statements run on a live MySQL connection of the engine: Execute for a statement without
// rows, Query for one with rows (read through the engine's statement cursor).
#pragma once

#include <string>
#include <vector>

#include "core/variant.h"
#include "mysql/version.h"

class CQVDatabaseConnection;
class CQVMySQLDatabaseConnection;

// The text of a value the statement cursor read; empty for NULL.
std::u16string TextOf(const CQVVariant& value);

class SqlSession {
 public:
  explicit SqlSession(CQVDatabaseConnection* connection);
  void Execute(const std::u16string& statement);
  std::vector<std::vector<CQVVariant>> Query(const std::u16string& statement);
  CQVMySQLVersion GetVersion() const;

 private:
  CQVMySQLDatabaseConnection* connection_;
};
