// Access to the MariaDB server that scripts/test.sh starts for the tests.
//
// The server is reached through QV_TEST_MYSQL_HOST, QV_TEST_MYSQL_PORT, QV_TEST_MYSQL_USER and
// QV_TEST_MYSQL_PASSWORD; its TLS files through QV_TEST_SSL_CA, QV_TEST_SSL_CERT and
// QV_TEST_SSL_KEY (client certificate and key signed by the same CA). Server tests call
// QV_REQUIRE_SERVER() first: without those variables the test is skipped with a message
// instead of failing on a missing server.
#pragma once

#include <mysql.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qvtest {

struct ServerParams {
  std::string host;
  unsigned port = 0;
  std::string user;
  std::string password;
  std::string sslCa;
  std::string sslCert;
  std::string sslKey;
};

// The PostgreSQL server of scripts/test.sh: QV_TEST_PG_HOST, QV_TEST_PG_PORT, QV_TEST_PG_USER,
// QV_TEST_PG_PASSWORD and QV_TEST_PG_DB (a database the user owns; the user may create more).
struct PostgresParams {
  std::string host;
  unsigned port = 0;
  std::string user;
  std::string password;
  std::string database;
};
bool PostgresAvailable();
const PostgresParams& Postgres();

// The value of an environment variable, empty when it is not set.
std::string EnvText(const char* name);

// True when the test server variables are set.
bool ServerAvailable();
bool ServerRequired();
const ServerParams& Server();

// Opens a plain client session to the test server (no database selected); fails the test
// on error. The caller closes it with mysql_close.
MYSQL* ConnectRaw();

// Runs a statement on a raw session and fails the test when the server refuses it.
void RawExec(MYSQL* db, const std::string& sql);

// The rows of a query as text: each value (its bytes, NULL as "NULL") followed by "|", each
// row by a line feed; "error: <the server's message>" and a line feed when the server refuses
// it.
std::string Query(MYSQL* db, const std::string& sql);

// The values of a one-column query, in order (NULL as "NULL"); none when the server refuses it.
std::vector<std::string> Column(MYSQL* db, const std::string& sql);

// `text` with every `from` replaced by `to`, left to right.
std::string Replaced(std::string text, const std::string& from, const std::string& to);

// The last column of the first row (CHECKSUM TABLE gives the name and the sum), "NULL",
// "none" for no row, or "error: <the server's message>".
std::string Scalar(MYSQL* db, const std::string& sql);

// "table=<CHECKSUM TABLE value> " for each table of a database, in order.
std::string Checksums(MYSQL* db, const std::string& database, const std::vector<std::string>& tables);

// A fresh database with a unique name, dropped again when the object goes out of scope.
class ScratchDatabase {
 public:
  explicit ScratchDatabase(const std::string& prefix = "qvtest");
  ~ScratchDatabase();
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;
  const std::string& name() const { return name_; }
  std::u16string wname() const;

 private:
  std::string name_;
};

}  // namespace qvtest

// Under scripts/test.sh (QV_TEST_REQUIRE_SERVER=1) a missing server is a failure, not a skip.
#define QV_REQUIRE_SERVER()                                                                 \
  do {                                                                                      \
    if (!::qvtest::ServerAvailable()) {                                                     \
      if (::qvtest::ServerRequired()) FAIL() << "QV_TEST_MYSQL_PORT is not set";            \
      GTEST_SKIP() << "no test server: run through scripts/test.sh or set QV_TEST_MYSQL_*"; \
    }                                                                                       \
  } while (0)

// The same for the PostgreSQL test server.
#define QV_REQUIRE_POSTGRES()                                                                       \
  do {                                                                                              \
    if (!::qvtest::PostgresAvailable()) {                                                           \
      if (::qvtest::ServerRequired()) FAIL() << "QV_TEST_PG_PORT is not set";                       \
      GTEST_SKIP() << "no PostgreSQL test server: run through scripts/test.sh or set QV_TEST_PG_*"; \
    }                                                                                               \
  } while (0)
