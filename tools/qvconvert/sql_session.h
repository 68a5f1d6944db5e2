// Statements run on a live MySQL connection of the engine: Execute for a statement without
// rows, Query for one with rows (read through the engine's statement cursor).
#pragma once

#include <string>
#include <vector>

#include "core/variant.h"
#include "mysql/version.h"

class CQVDatabaseConnection;

// The text of a value the statement cursor read; empty for NULL.
std::u16string TextOf(const CQVVariant& value);

class SqlSession {
 public:
  explicit SqlSession(CQVDatabaseConnection* connection);
  void Execute(const std::u16string& statement);
  // Runs a statement without rows and returns the rows it changed (mysql_affected_rows); with
  // `info`, the server's note on it (mysql_info: "Records: 3  Duplicates: 1  Warnings: 0").
  long long ExecuteCounted(const std::u16string& statement, std::string* info = nullptr);
  std::vector<std::vector<CQVVariant>> Query(const std::u16string& statement);
  CQVMySQLVersion GetVersion() const;

 private:
  CQVDatabaseConnection* connection_;
};
