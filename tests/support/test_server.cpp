/*
 * Turns the QV_TEST_* environment variables into server settings and gives tests raw client
 * sessions with helpers that return rows as text. The settings are read once, on first use, while
 * the availability checks read the environment at each call. A session from ConnectRaw belongs to
 * its caller, and the query helpers take the whole result off it so that the next statement can
 * run. ScratchDatabase opens one short session to create its database and another to drop it.
 */
#include "tests/support/test_server.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <unistd.h>

namespace qvtest {

std::string EnvText(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// The port alone decides; a variable set to empty text counts as not set.
bool PostgresAvailable() { return !EnvText("QV_TEST_PG_PORT").empty(); }

const PostgresParams& Postgres() {
  static const PostgresParams params = [] {
    PostgresParams p;
    p.host = EnvText("QV_TEST_PG_HOST");
    if (p.host.empty()) p.host = "127.0.0.1";
    p.port = static_cast<unsigned>(std::atoi(EnvText("QV_TEST_PG_PORT").c_str()));
    p.user = EnvText("QV_TEST_PG_USER");
    p.password = EnvText("QV_TEST_PG_PASSWORD");
    p.database = EnvText("QV_TEST_PG_DB");
    return p;
  }();
  return params;
}

bool ServerAvailable() { return !EnvText("QV_TEST_MYSQL_PORT").empty(); }
bool ServerRequired() { return EnvText("QV_TEST_REQUIRE_SERVER") == "1"; }

const ServerParams& Server() {
  // Filled by the first call, and threads may make that call at once, since the language guards
  // static locals. A variable changed later is not seen here.
  static const ServerParams params = [] {
    ServerParams p;
    p.host = EnvText("QV_TEST_MYSQL_HOST");
    if (p.host.empty()) p.host = "127.0.0.1";
    p.port = static_cast<unsigned>(std::atoi(EnvText("QV_TEST_MYSQL_PORT").c_str()));
    p.user = EnvText("QV_TEST_MYSQL_USER");
    p.password = EnvText("QV_TEST_MYSQL_PASSWORD");
    p.sslCa = EnvText("QV_TEST_SSL_CA");
    p.sslCert = EnvText("QV_TEST_SSL_CERT");
    p.sslKey = EnvText("QV_TEST_SSL_KEY");
    return p;
  }();
  return params;
}

MYSQL* ConnectRaw() {
  const ServerParams& s = Server();
  MYSQL* db = mysql_init(nullptr);
  EXPECT_NE(db, nullptr);
  if (!db) return nullptr;
  // Must come before the connect, which uses it for the session's character set.
  mysql_options(db, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(db, s.host.c_str(), s.user.c_str(), s.password.c_str(), nullptr, s.port, nullptr, 0)) {
    ADD_FAILURE() << "connect to test server failed: " << mysql_error(db);
    // The message belongs to the handle, so it is read above before the handle is closed.
    mysql_close(db);
    return nullptr;
  }
  return db;
}

void RawExec(MYSQL* db, const std::string& sql) {
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(mysql_query(db, sql.c_str()), 0) << sql << ": " << mysql_error(db);
  // Rows left unread would make the next statement on this session fail as out of sync; a
  // statement without rows gives null here.
  if (MYSQL_RES* r = mysql_store_result(db)) mysql_free_result(r);
}

std::string Query(MYSQL* db, const std::string& sql) {
  if (mysql_query(db, sql.c_str()) != 0) return std::string("error: ") + mysql_error(db) + "\n";
  MYSQL_RES* result = mysql_store_result(db);
  // A statement that returns no result set gives the same empty text as a query without rows.
  if (!result) return "";
  std::string text;
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    // The lengths are of the row just fetched; with them a value that contains zero bytes is kept
    // whole.
    unsigned long* lengths = mysql_fetch_lengths(result);
    for (unsigned i = 0; i < mysql_num_fields(result); ++i)
      text += (row[i] ? std::string(row[i], lengths[i]) : std::string("NULL")) + "|";
    text += "\n";
  }
  mysql_free_result(result);
  return text;
}

std::vector<std::string> Column(MYSQL* db, const std::string& sql) {
  std::vector<std::string> values;
  const std::string rows = Query(db, sql);
  // Splits the text of Query at each row end: "a|\nb|\n" gives "a" (0 to 1), goes on at 3 and
  // gives "b". An error text ends without the "|", so it yields no value.
  for (size_t at = 0; at < rows.size();) {
    const size_t end = rows.find("|\n", at);
    if (end == std::string::npos) break;
    values.push_back(rows.substr(at, end - at));
    at = end + 2;
  }
  return values;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
  // again: "aba" with "a" to "aa" gives "aabaa". `from` must not be empty, as empty text is found
  // at every position.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string Scalar(MYSQL* db, const std::string& sql) {
  if (mysql_query(db, sql.c_str()) != 0) return std::string("error: ") + mysql_error(db);
  MYSQL_RES* result = mysql_store_result(db);
  MYSQL_ROW row = result ? mysql_fetch_row(result) : nullptr;
  const unsigned last = result ? mysql_num_fields(result) - 1 : 0;
  // Copied before the result, which owns the row's memory, is freed.
  std::string value = row ? (row[last] ? row[last] : "NULL") : "none";
  if (result) mysql_free_result(result);
  return value;
}

std::string Checksums(MYSQL* db, const std::string& database, const std::vector<std::string>& tables) {
  std::string all;
  for (const std::string& t : tables)
    all += t + "=" + Scalar(db, "CHECKSUM TABLE `" + database + "`.`" + t + "`") + " ";
  return all;
}

ScratchDatabase::ScratchDatabase(const std::string& prefix) {
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  // The process number separates programs running at once, the counter the objects of one program,
  // and the clock digits a later program given the same number: qvtest_4321_0_654321, say.
  name_ =
      prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++) + "_" + std::to_string(now % 1000000);
  MYSQL* db = ConnectRaw();
  if (!db) return;
  RawExec(db, "CREATE DATABASE `" + name_ + "` CHARACTER SET utf8mb4");
  mysql_close(db);
}

ScratchDatabase::~ScratchDatabase() {
  MYSQL* db = ConnectRaw();
  if (!db) return;
  // Sent without RawExec, so a refused drop does not fail the test; IF EXISTS covers a test that
  // dropped the database itself.
  mysql_query(db, ("DROP DATABASE IF EXISTS `" + name_ + "`").c_str());
  mysql_close(db);
}

// Widens byte by byte, which is right for ASCII only, so the prefix must be ASCII.
std::u16string ScratchDatabase::wname() const { return std::u16string(name_.begin(), name_.end()); }

}  // namespace qvtest
