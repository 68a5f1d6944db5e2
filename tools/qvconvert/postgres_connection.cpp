#include "tools/qvconvert/postgres_connection.h"

#include <cstdlib>

#include "tools/qvconvert/tool_error.h"

namespace {

// Session settings, sent with the start-up packet: values in UTC, ISO dates and intervals
// in PostgreSQL's own form, bytea as hex, floats in a text that reads back to the same value
// (from PostgreSQL 12 on any extra_float_digits above 0 gives the shortest such text; before,
// 3 gives 17 significant digits).
// As pg_dump, no timeouts: the exporting transaction stays open, idle, while the rows of
// every table are read, and reading a large table takes what it takes. Standard strings: a
// backslash in '...' is itself, as the --where conditions are checked.
constexpr char kSessionOptions[] =
    "-c TimeZone=UTC -c DateStyle=ISO,YMD -c IntervalStyle=postgres -c bytea_output=hex -c extra_float_digits=3 "
    "-c statement_timeout=0 -c lock_timeout=0 -c idle_in_transaction_session_timeout=0 -c standard_conforming_strings=on";

// libpq's message on one line: its line breaks and tabs become single blanks.
std::string OneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

}  // namespace

long long PostgresResult::Int(int row, int column) const {
  return IsNull(row, column) ? 0 : std::strtoll(Value(row, column), nullptr, 10);
}

PostgresConnection::PostgresConnection(const DatabaseUrl& url) : display_(url.Display()) {
  const std::string port = std::to_string(url.GetPort());
  std::vector<const char*> keys, values;
  // The values stay owned by `url` and `port` (or are literals) until libpq has read them.
  auto add = [&](const char* key, const char* value) {
    keys.push_back(key);
    values.push_back(value);
  };
  add("host", url.GetHost().c_str());
  if (url.HasPort()) add("port", port.c_str());
  add("user", url.GetUser().c_str());
  if (url.HasPassword()) add("password", url.GetPassword().c_str());
  add("dbname", url.GetDatabase().c_str());
  if (!url.GetSslMode().empty()) add("sslmode", url.GetSslMode().c_str());
  add("client_encoding", "UTF8");
  add("options", kSessionOptions);
  add("fallback_application_name", "qvconvert");
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // expand_dbname 0: the database name is a name, never a connection string.
  connection_ = PQconnectdbParams(keys.data(), values.data(), 0);
  if (!connection_) throw ToolError("cannot connect to " + display_ + ": out of memory");
  if (PQstatus(connection_) != CONNECTION_OK) {
    const std::string reason = OneLine(PQerrorMessage(connection_));
    PQfinish(connection_);
    connection_ = nullptr;
    throw ToolError("cannot connect to " + display_ + ": " + reason);
  }
}

PostgresConnection::~PostgresConnection() {
  if (connection_) PQfinish(connection_);
}

void PostgresConnection::Execute(const std::string& sql) { Query(sql); }

PostgresResult PostgresConnection::Query(const std::string& sql, const std::vector<std::string>& parameters) {
  std::vector<const char*> values;
  for (const std::string& p : parameters) values.push_back(p.c_str());
  PGresult* raw = PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                               values.empty() ? nullptr : values.data(), nullptr, nullptr, 0);
  PostgresResult result(raw);
  const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK)
    throw ToolError("PostgreSQL " + display_ + ": " + OneLine(PQerrorMessage(connection_)));
  return result;
}
