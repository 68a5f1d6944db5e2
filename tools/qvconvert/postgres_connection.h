// One libpq connection to a PostgreSQL server, opened with what a postgresql:// URL names and
// nothing more: libpq itself adds what the URL leaves out (PGPORT, PGPASSWORD, ~/.pgpass,
// PGSSLMODE, ...), as psql does. The session reads in UTC, with ISO dates, hex bytea and
// float texts that read back to the same value, whatever the server's or the user's defaults.
#pragma once

#include <libpq-fe.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/qvconvert/database_url.h"

// The rows of one statement, freed with the object.
class PostgresResult {
 public:
  explicit PostgresResult(PGresult* result) : result_(result, PQclear) {}
  int Rows() const { return PQntuples(result_.get()); }
  int Columns() const { return PQnfields(result_.get()); }
  bool IsNull(int row, int column) const { return PQgetisnull(result_.get(), row, column) != 0; }
  const char* Value(int row, int column) const { return PQgetvalue(result_.get(), row, column); }
  size_t Length(int row, int column) const { return static_cast<size_t>(PQgetlength(result_.get(), row, column)); }
  std::string Text(int row, int column) const { return std::string(Value(row, column), Length(row, column)); }
  bool Flag(int row, int column) const { return !IsNull(row, column) && Value(row, column)[0] == 't'; }
  long long Int(int row, int column) const;

 private:
  std::unique_ptr<PGresult, void (*)(PGresult*)> result_;
};

class PostgresConnection {
 public:
  // Connects; a refused login or an unreachable server throws ToolError with libpq's reason
  // (which never holds the password).
  explicit PostgresConnection(const DatabaseUrl& url);
  ~PostgresConnection();
  PostgresConnection(const PostgresConnection&) = delete;
  PostgresConnection& operator=(const PostgresConnection&) = delete;

  // Runs a statement without result rows.
  void Execute(const std::string& sql);
  // Runs a statement; `parameters` are bound as text to $1, $2, ... (never pasted into it).
  PostgresResult Query(const std::string& sql, const std::vector<std::string>& parameters = {});
  // server_version_num: 150004 for 15.4.
  int ServerVersion() const { return PQserverVersion(connection_); }

 private:
  PGconn* connection_ = nullptr;
  std::string display_;
};
