// Whole and exact MySQL copies: qvconvert copy and dump (loaded with the mariadb client) read
// one snapshot while a writer changes the source, refuse to copy a database onto itself, mean
// the same under any global sql_mode and time zone of the server, and copy rows of 20 MB in
// bounded memory. The writer tests are races: run them many times over as a stress loop with
//   build/bin/test_tools_server --gtest_repeat=50
//     --gtest_filter='QvconvertConsistency.*Writer*:QvconvertConsistency.AUser*'
#include <gtest/gtest.h>
#include <mysql.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/private_server.h"
#include "tests/support/test_server.h"
#include "tests/support/tool_run.h"

namespace fs = std::filesystem;

namespace {

using qvtest::NoWarningButTheBarrierWait;
using qvtest::QvconvertBinary;
using qvtest::RunResult;
using qvtest::Shell;
using qvtest::ShellQuote;
using qvtest::TempDir;

// A server to run the tool against: the shared test server, or a private one.
struct Endpoint {
  std::string host = "127.0.0.1";
  unsigned port = 0;
  std::string user, password;

  std::string Url(const std::string& database, const std::string& as = "") const {
    return "mysql://" + (as.empty() ? user : as) + "@" + host + ":" + std::to_string(port) + "/" + database;
  }
  // The mariadb client with its defaults (max_allowed_packet and the rest).
  std::string Client(const std::string& database) const {
    return "mariadb --no-defaults -h " + host + " -P " + std::to_string(port) + " -u " + user + " " + database;
  }
  std::vector<std::string> Environment(const std::string& sourcePassword = "") const {
    return {"QV_SOURCE_PASSWORD=" + (sourcePassword.empty() ? password : sourcePassword),
            "QV_TARGET_PASSWORD=" + password, "MYSQL_PWD=" + password};
  }
};

Endpoint Shared() {
  const auto& s = qvtest::Server();
  Endpoint e;
  e.host = s.host;
  e.port = s.port;
  e.user = s.user;
  e.password = s.password;
  return e;
}

class Session {
 public:
  explicit Session(const Endpoint& at) {
    db_ = mysql_init(nullptr);
    if (!mysql_real_connect(db_, at.host.c_str(), at.user.c_str(), at.password.c_str(), nullptr, at.port, nullptr,
                            CLIENT_MULTI_STATEMENTS))
      ADD_FAILURE() << mysql_error(db_);
    mysql_set_character_set(db_, "utf8mb4");
  }
  ~Session() { mysql_close(db_); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  bool Exec(const std::string& sql, bool report = true) {
    if (mysql_query(db_, sql.c_str()) != 0) {
      if (report) ADD_FAILURE() << sql.substr(0, 200) << ": " << mysql_error(db_);
      return false;
    }
    do {
      if (MYSQL_RES* r = mysql_store_result(db_)) mysql_free_result(r);
    } while (mysql_next_result(db_) == 0);
    return true;
  }
  std::vector<std::vector<std::string>> Rows(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    if (mysql_query(db_, sql.c_str()) != 0) {
      ADD_FAILURE() << sql << ": " << mysql_error(db_);
      return rows;
    }
    MYSQL_RES* result = mysql_store_result(db_);
    if (!result) return rows;
    const unsigned fields = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
      const unsigned long* lengths = mysql_fetch_lengths(result);
      std::vector<std::string> values;
      for (unsigned c = 0; c < fields; ++c) values.push_back(row[c] ? std::string(row[c], lengths[c]) : "\\N");
      rows.push_back(std::move(values));
    }
    mysql_free_result(result);
    return rows;
  }
  std::string Scalar(const std::string& sql) {
    const auto rows = Rows(sql);
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
  }

 private:
  MYSQL* db_ = nullptr;
};

std::string Unique(const std::string& prefix) {
  static std::atomic<int> serial{0};
  return prefix + "_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
}

// A private server of this test's own, with global settings the shared one must not get.
class PrivateServer {
 public:
  explicit PrivateServer(const std::vector<std::string>& options) {
    std::string arguments;
    for (const std::string& option : options) arguments += " " + ShellQuote(option);
    endpoint_.user = "qvtest";
    endpoint_.password = server_.password();
    endpoint_.port = static_cast<unsigned>(server_.Start(arguments));
  }
  const Endpoint& At() const { return endpoint_; }
  bool Up() const { return endpoint_.port > 0; }

 private:
  qvtest::PrivateServer server_;
  Endpoint endpoint_;
};

// ---- One snapshot under a writer ------------------------------------------------------------

// Accounts in two tables a and b (ids 1..kRows in a, kRows+1..2*kRows in b, 100 each) and
// lines in c (composite key). The writer moves amounts between a row of a and a row of b,
// moves rows of a into b (same id), deletes rows of a (their amount goes to a row of b) and
// deletes rows of c, each in one transaction: the sum of a and b never changes, every id is in
// exactly one of them, and rows never deleted are there throughout.
constexpr int kRows = 12000;
constexpr long long kTotal = 2LL * kRows * 100;

void MakeAccounts(Session& s, const std::string& db) {
  s.Exec("CREATE DATABASE `" + db + "`");
  s.Exec("USE `" + db + "`");
  s.Exec("CREATE TABLE `" + db + "`.a (id INT NOT NULL PRIMARY KEY, amount BIGINT NOT NULL, note VARCHAR(20))");
  s.Exec("CREATE TABLE `" + db + "`.b (id INT NOT NULL PRIMARY KEY, amount BIGINT NOT NULL, note VARCHAR(20))");
  s.Exec("CREATE TABLE `" + db +
         "`.c (g VARCHAR(8) COLLATE utf8mb4_general_ci NOT NULL, id INT NOT NULL, "
         "v INT, PRIMARY KEY (g, id))");
  s.Exec("INSERT INTO `" + db + "`.a SELECT seq, 100, 'a' FROM seq_1_to_" + std::to_string(kRows));
  s.Exec("INSERT INTO `" + db + "`.b SELECT seq, 100, 'b' FROM seq_" + std::to_string(kRows + 1) + "_to_" +
         std::to_string(2 * kRows));
  s.Exec("INSERT INTO `" + db + "`.c SELECT ELT(1 + seq % 4, 'x', 'X y', 'z', 'It''s'), seq, seq FROM seq_1_to_" +
         std::to_string(2 * kRows));
}

class Writer {
 public:
  Writer(const Endpoint& at, const std::string& db) : session_(at), db_(db) {
    thread_ = std::thread([this] { Run(); });
  }
  ~Writer() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long Transactions() const { return transactions_; }
  // Rows the writer deleted: ids of a, and ids of c.
  std::set<int> DeletedA() {
    std::lock_guard<std::mutex> guard(lock_);
    return deletedA_;
  }
  std::set<int> DeletedC() {
    std::lock_guard<std::mutex> guard(lock_);
    return deletedC_;
  }

 private:
  void Run() {
    std::mt19937 random(42);
    session_.Exec("USE `" + db_ + "`");
    std::set<int> moved;
    while (!stop_) {
      const int kind = static_cast<int>(random() % 4);
      const int x = 1 + static_cast<int>(random() % kRows);          // a row of a, unless moved or deleted
      const int y = kRows + 1 + static_cast<int>(random() % kRows);  // a row of b's own, always there
      const std::string sx = std::to_string(x), sy = std::to_string(y);
      bool done = false;
      std::lock_guard<std::mutex> guard(lock_);
      const bool inA = !moved.count(x) && !deletedA_.count(x);
      if (kind == 0) {
        // An amount from a row of a (or, when that row is gone, of b) to a row of b.
        const std::string k = std::to_string(1 + random() % 50);
        const std::string from = inA ? "a" : "b";
        const std::string fromId = inA ? sx : std::to_string(kRows + 1 + static_cast<int>(random() % kRows));
        done = session_.Exec("START TRANSACTION; UPDATE " + from + " SET amount = amount - " + k + " WHERE id = " +
                                 fromId + "; UPDATE b SET amount = amount + " + k + " WHERE id = " + sy + "; COMMIT",
                             false);
      } else if (kind == 1 && inA) {
        done = session_.Exec("START TRANSACTION; INSERT INTO b SELECT id, amount, 'moved' FROM a WHERE id = " + sx +
                                 "; DELETE FROM a WHERE id = " + sx + "; COMMIT",
                             false);
        if (done) moved.insert(x);
      } else if (kind == 2 && inA) {
        done =
            session_.Exec("START TRANSACTION; UPDATE b SET amount = amount + (SELECT amount FROM a WHERE id = " + sx +
                              ") WHERE id = " + sy + "; DELETE FROM a WHERE id = " + sx + "; COMMIT",
                          false);
        if (done) deletedA_.insert(x);
      } else if (kind == 3) {
        const int id = 1 + static_cast<int>(random() % (2 * kRows));
        done = session_.Exec("DELETE FROM c WHERE id = " + std::to_string(id), false);
        if (done) deletedC_.insert(id);
      }
      if (done) ++transactions_;
    }
  }

  Session session_;
  std::string db_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<long> transactions_{0};
  std::mutex lock_;
  std::set<int> deletedA_, deletedC_;
};

// The invariants in a copy: the sum, every id of a and b once unless the writer deleted it,
// every line of c that the writer did not delete.
void ExpectWhole(Session& s, const std::string& db, const std::set<int>& deletedA, const std::set<int>& deletedC) {
  SCOPED_TRACE(db);
  EXPECT_EQ(s.Scalar("SELECT (SELECT SUM(amount) FROM `" + db + "`.a) + (SELECT SUM(amount) FROM `" + db + "`.b)"),
            std::to_string(kTotal));
  std::map<int, int> seen;
  for (const char* table : {"a", "b"})
    for (const auto& row : s.Rows("SELECT id FROM `" + db + "`." + table)) ++seen[std::stoi(row[0])];
  int missing = 0, twice = 0;
  for (int id = 1; id <= 2 * kRows; ++id) {
    const int count = seen.count(id) ? seen[id] : 0;
    if (count > 1) ++twice;
    if (count == 0 && !deletedA.count(id)) ++missing;
  }
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(missing, 0);
  std::set<int> lines;
  int linesTwice = 0;
  for (const auto& row : s.Rows("SELECT id FROM `" + db + "`.c"))
    if (!lines.insert(std::stoi(row[0])).second) ++linesTwice;
  EXPECT_EQ(linesTwice, 0);
  int linesMissing = 0;
  for (int id = 1; id <= 2 * kRows; ++id)
    if (!lines.count(id) && !deletedC.count(id)) ++linesMissing;
  EXPECT_EQ(linesMissing, 0);
}

// copy --jobs 4 and dump, both with key ranges of 300 rows (three readers a table), while the
// writer runs; with `sourceUser` (empty: the test user) as the source's login.
void CopyAndDumpUnderAWriter(const std::string& sourceUser, const std::string& sourcePassword,
                             const std::string& expectWarning) {
  const Endpoint at = Shared();
  Session s(at);
  const std::string src = Unique("qvsnap"), copy = src + "_copy", loaded = src + "_load";
  MakeAccounts(s, src);
  if (!sourceUser.empty()) s.Exec("GRANT SELECT, SHOW VIEW ON `" + src + "`.* TO '" + sourceUser + "'@'%'");
  s.Exec("CREATE DATABASE `" + copy + "`");
  s.Exec("CREATE DATABASE `" + loaded + "`");
  const std::string script = TempDir() + "/" + src + ".sql";
  {
    Writer writer(at, src);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long before = writer.Transactions();
    const RunResult copied = Shell(
        QvconvertBinary() + " copy " + at.Url(src, sourceUser) + " " + at.Url(copy) + " --jobs 4 --chunk 300 --quiet",
        at.Environment(sourcePassword));
    EXPECT_EQ(copied.exitCode, 0) << copied.err;
    const RunResult dumped =
        Shell(QvconvertBinary() + " dump " + at.Url(src, sourceUser) + " -o " + script + " --chunk 300 --quiet",
              at.Environment(sourcePassword));
    EXPECT_EQ(dumped.exitCode, 0) << dumped.err;
    // The writer worked throughout.
    EXPECT_GT(writer.Transactions() - before, 50);
    writer.Stop();
    if (!expectWarning.empty()) {
      EXPECT_NE(copied.err.find(expectWarning), std::string::npos) << copied.err;
      EXPECT_NE(dumped.err.find(expectWarning), std::string::npos) << dumped.err;
    } else {
      EXPECT_TRUE(NoWarningButTheBarrierWait(copied.err)) << copied.err;
    }
    const RunResult load = Shell(at.Client(loaded) + " < " + script, at.Environment());
    EXPECT_EQ(load.exitCode, 0) << load.err;
    ExpectWhole(s, copy, writer.DeletedA(), writer.DeletedC());
    ExpectWhole(s, loaded, writer.DeletedA(), writer.DeletedC());
  }
  for (const std::string& db : {src, copy, loaded}) s.Exec("DROP DATABASE `" + db + "`");
}

TEST(QvconvertConsistency, CopyAndDumpReadOneSnapshotWhileAWriterMovesAndDeletesRows) {
  QV_REQUIRE_SERVER();
  CopyAndDumpUnderAWriter("", "", "");
}

// Without the privilege for the barrier (RELOAD) the rows come over one connection in one
// transaction: still one snapshot, and the user is told.
TEST(QvconvertConsistency, AUserWithoutTheBarrierPrivilegeGetsOneConsistentTransaction) {
  QV_REQUIRE_SERVER();
  Session s(Shared());
  const std::string user = Unique("qvlow"), password = "low-" + std::to_string(getpid());
  s.Exec("CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "'");
  CopyAndDumpUnderAWriter(user, password, "no privilege for the read barrier");
  s.Exec("DROP USER '" + user + "'@'%'");
}

// ---- A copy never destroys its own source --------------------------------------------------

TEST(QvconvertConsistency, ACopyOrSyncOntoItsOwnSourceIsRefusedBeforeAnythingIsTouched) {
  QV_REQUIRE_SERVER();
  const Endpoint at = Shared();
  Session s(at);
  const std::string db = Unique("qvself");
  s.Exec("CREATE DATABASE `" + db + "`");
  s.Exec("CREATE TABLE `" + db + "`.t (id INT PRIMARY KEY, v INT)");
  s.Exec("INSERT INTO `" + db + "`.t VALUES (1, 1), (2, 2)");
  std::vector<std::string> commands = {"copy " + at.Url(db) + " " + at.Url(db) + " --overwrite",
                                       "copy " + at.Url(db) + " " + at.Url(db) + " --no-structure",
                                       "sync " + at.Url(db) + " " + at.Url(db)};
  // The server tells who it is: another spelling of its address is the same server.
  Endpoint spelled = at;
  spelled.host = "127.000.000.001";
  commands.push_back("copy " + at.Url(db) + " " + spelled.Url(db) + " --overwrite");
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    const RunResult run = Shell(QvconvertBinary() + " " + command, at.Environment());
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("same database"), std::string::npos) << run.err;
    EXPECT_EQ(s.Scalar("SELECT COUNT(*) FROM `" + db + "`.t"), "2");
  }
  s.Exec("DROP DATABASE `" + db + "`");
}

// ---- Server modes cannot change what a statement means ------------------------------------

// Values full of quotes and backslashes, also as keys that later chunks continue after, and a
// TIMESTAMP, on a server whose global sql_mode has NO_BACKSLASH_ESCAPES and ANSI_QUOTES, whose
// time zone is +02:00 and whose sessions start with sql_select_limit 3 (which cut the rows
// read, and the column listing of a description, so that a copy crashed) and
// sql_auto_is_null on, and autocommit off (a script's rows after its last DDL were taken back
// when the client left): copied and dumped (loaded with the client's defaults), they come out
// the same and run nothing.
TEST(QvconvertConsistency, GlobalModesOfTheServerChangeNothing) {
  QV_REQUIRE_SERVER();
  PrivateServer server(
      {"--sql-mode=NO_BACKSLASH_ESCAPES,ANSI_QUOTES", "--default-time-zone=+02:00", "--character-set-server=utf8mb4"});
  ASSERT_TRUE(server.Up());
  const Endpoint at = server.At();
  Session s(at);
  const std::vector<std::string> nasty = {"y'); DROP DATABASE victim; SELECT ('",
                                          "\\",
                                          "\\'",
                                          "\\\\'",
                                          "'",
                                          "\"",
                                          "`",
                                          "a\\",
                                          "x\\'); DROP DATABASE victim; --",
                                          std::string("nul\0byte", 8),
                                          "line\nfeed\r\x1a",
                                          "\"); DROP DATABASE victim; SELECT (\"",
                                          "é😀\\"};
  s.Exec("CREATE DATABASE victim");
  s.Exec("CREATE DATABASE src");
  s.Exec("CREATE DATABASE cp");
  s.Exec("CREATE DATABASE ld");
  s.Exec(
      "CREATE TABLE src.t (k VARCHAR(60) COLLATE utf8mb4_bin NOT NULL PRIMARY KEY, v TEXT, b BLOB, "
      "ts TIMESTAMP NULL)");
  int n = 0;
  for (const std::string& value : nasty) {
    std::string hex;
    for (unsigned char c : value) {
      static const char* digits = "0123456789abcdef";
      hex += digits[c >> 4];
      hex += digits[c & 15];
    }
    // Hex literals: the values go in whatever the session's modes.
    s.Exec("INSERT INTO src.t VALUES (CONCAT(CONVERT(X'" + hex + "' USING utf8mb4), " + std::to_string(n) +
           "), CONVERT(X'" + hex + "' USING utf8mb4), X'" + hex + "', FROM_UNIXTIME(" +
           std::to_string(86400 * (n + 1)) + "))");
    ++n;
  }
  // A second table without a key, of more rows than the limit, read in one piece.
  s.Exec("CREATE TABLE src.k (v INT, w VARCHAR(5))");
  s.Exec("INSERT INTO src.k VALUES (1, 'a'), (2, NULL), (3, 'c'), (4, 'd'), (5, 'e')");
  // From here on, new sessions start with them; this one keeps its own.
  s.Exec("SET GLOBAL sql_select_limit = 3, GLOBAL sql_auto_is_null = 1, GLOBAL autocommit = 0");
  const std::string script = TempDir() + "/" + Unique("modes") + ".sql";
  const RunResult copied =
      Shell(QvconvertBinary() + " copy " + at.Url("src") + " " + at.Url("cp") + " --chunk 2", at.Environment());
  ASSERT_EQ(copied.exitCode, 0) << copied.err;
  const RunResult dumped =
      Shell(QvconvertBinary() + " dump " + at.Url("src") + " -o " + script + " --chunk 2", at.Environment());
  ASSERT_EQ(dumped.exitCode, 0) << dumped.err;
  const RunResult load = Shell(at.Client("ld") + " < " + script, at.Environment());
  ASSERT_EQ(load.exitCode, 0) << load.err;
  EXPECT_EQ(s.Scalar("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = 'victim'"), "1");
  const std::string rows = "SELECT HEX(k), HEX(v), HEX(b), UNIX_TIMESTAMP(ts) FROM %s.t ORDER BY k";
  auto of = [&](const std::string& db) {
    std::string sql = rows;
    sql.replace(sql.find("%s"), 2, db);
    return s.Rows(sql);
  };
  const auto original = of("src");
  ASSERT_EQ(original.size(), nasty.size());
  EXPECT_EQ(of("cp"), original);
  EXPECT_EQ(of("ld"), original);
  const std::string keyless = "SELECT v, w FROM %s.k ORDER BY v";
  auto keylessOf = [&](const std::string& db) {
    std::string sql = keyless;
    sql.replace(sql.find("%s"), 2, db);
    return s.Rows(sql);
  };
  ASSERT_EQ(keylessOf("src").size(), 5u);
  EXPECT_EQ(keylessOf("cp"), keylessOf("src"));
  EXPECT_EQ(keylessOf("ld"), keylessOf("src"));
  // The loading session has its own modes back after the script.
  s.Exec("CREATE DATABASE ld2");
  const RunResult after = Shell(
      "sh -c " + ShellQuote("{ cat " + script +
                            "; echo 'SELECT @@SESSION.sql_mode, @@SESSION.time_zone, "
                            "@@SESSION.foreign_key_checks, @@SESSION.unique_checks, @@SESSION.autocommit;'; } | " +
                            at.Client("ld2") + " -N"),
      at.Environment());
  EXPECT_NE(after.out.find("ANSI_QUOTES,NO_BACKSLASH_ESCAPES\t+02:00\t1\t1\t0"), std::string::npos)
      << after.out << after.err;
}

// ---- Large rows ------------------------------------------------------------------------------

// Rows of 20 MB copy and dump in bounded memory (the peak does not grow with the rows), each
// statement within the server's max_allowed_packet of 64 MB, and the script loads with the
// client's default max_allowed_packet. A row larger than the target takes is named.
TEST(QvconvertConsistency, RowsOfTwentyMegabytesInBoundedMemory) {
  QV_REQUIRE_SERVER();
  PrivateServer server({"--max-allowed-packet=64M", "--innodb-buffer-pool-size=128M"});
  ASSERT_TRUE(server.Up());
  const Endpoint at = server.At();
  Session s(at);
  constexpr int kBlobRows = 12;
  s.Exec("CREATE DATABASE big");
  s.Exec("CREATE DATABASE cp");
  s.Exec("CREATE DATABASE ld");
  s.Exec("CREATE TABLE big.keyed (id INT PRIMARY KEY, v LONGBLOB)");
  s.Exec("CREATE TABLE big.loose (n INT, v LONGBLOB)");
  for (int r = 1; r <= kBlobRows; ++r) {
    const std::string id = std::to_string(r);
    s.Exec("INSERT INTO big.keyed VALUES (" + id + ", REPEAT(RANDOM_BYTES(1024), 20480))");
    if (r <= kBlobRows / 2) s.Exec("INSERT INTO big.loose SELECT id, v FROM big.keyed WHERE id = " + id);
  }
  s.Exec("ANALYZE TABLE big.keyed, big.loose");
  const long long data = 1LL * kBlobRows * 3 / 2 * 20 * 1024;  // KB of row data

  const RunResult copied =
      Shell(QvconvertBinary() + " copy " + at.Url("big") + " " + at.Url("cp") + " --quiet", at.Environment());
  ASSERT_EQ(copied.exitCode, 0) << copied.err;
  const std::string script = TempDir() + "/" + Unique("big") + ".sql";
  const RunResult dumped =
      Shell(QvconvertBinary() + " dump " + at.Url("big") + " -o " + script + " --quiet", at.Environment());
  ASSERT_EQ(dumped.exitCode, 0) << dumped.err;
  std::printf("peak memory: copy %ld KB, dump %ld KB, rows %lld KB\n", copied.peakKb, dumped.peakKb, data);
  // Well below the rows' own size: nothing holds all of them. (A sanitizer keeps freed memory
  // aside for a while, so under one the peak says nothing about what the tool holds.)
  if (!std::getenv("QV_TEST_SANITIZED")) {
    EXPECT_LT(copied.peakKb, data * 3 / 4) << "copy peak " << copied.peakKb << " KB";
    EXPECT_LT(dumped.peakKb, data * 3 / 4) << "dump peak " << dumped.peakKb << " KB";
  }
  fs::remove(script);
  // The script loads (shown for the table without a key, to keep the load short).
  const RunResult loose = Shell(
      QvconvertBinary() + " dump " + at.Url("big") + " --tables loose -o " + script + " --quiet", at.Environment());
  ASSERT_EQ(loose.exitCode, 0) << loose.err;
  const RunResult load = Shell(at.Client("ld") + " < " + script, at.Environment());
  ASSERT_EQ(load.exitCode, 0) << load.err;
  fs::remove(script);
  for (const char* table : {"keyed", "loose"}) {
    const std::string name = table;
    const auto sums = s.Rows("CHECKSUM TABLE big." + name + ", cp." + name);
    ASSERT_EQ(sums.size(), 2u);
    EXPECT_EQ(sums[1][1], sums[0][1]) << name;
  }
  const auto sums = s.Rows("CHECKSUM TABLE big.loose, ld.loose");
  ASSERT_EQ(sums.size(), 2u);
  EXPECT_EQ(sums[1][1], sums[0][1]);

  // A row above the target's max_allowed_packet: the table, the row's key and both sizes.
  PrivateServer narrow({"--max-allowed-packet=16M"});
  ASSERT_TRUE(narrow.Up());
  Session n(narrow.At());
  n.Exec("CREATE DATABASE small");
  const RunResult refused =
      Shell(QvconvertBinary() + " copy " + at.Url("big") + " " + narrow.At().Url("small") + " --tables keyed --quiet",
            {"QV_SOURCE_PASSWORD=" + at.password, "QV_TARGET_PASSWORD=" + narrow.At().password});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("table \"keyed\": the row (id=1) takes 20971"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("16711680 bytes"), std::string::npos) << refused.err;
}

}  // namespace

// The barrier waits for running DDL, and every later DDL of the server queues behind it: a
// DDL held up by a table lock must not make the copy stall the server. The copy gives the
// barrier a few seconds, then reads over one connection in one transaction, with a warning.
TEST(QvconvertConsistency, ABarrierThatCannotBeHadSoonFallsBackToOneTransaction) {
  QV_REQUIRE_SERVER();
  PrivateServer server({"--character-set-server=utf8mb4"});
  ASSERT_TRUE(server.Up());
  const Endpoint at = server.At();
  Session s(at);
  s.Exec("CREATE DATABASE src");
  s.Exec("CREATE DATABASE cp");
  s.Exec("CREATE DATABASE other");
  s.Exec("CREATE TABLE src.a (id INT PRIMARY KEY, v INT)");
  s.Exec("CREATE TABLE src.b (id INT PRIMARY KEY, v INT)");
  s.Exec("USE src");
  s.Exec("INSERT INTO src.a SELECT seq, seq FROM seq_1_to_1000");
  s.Exec("INSERT INTO src.b SELECT seq, seq FROM seq_1_to_1000");
  s.Exec("CREATE TABLE other.held (id INT)");
  // One session holds a table; another's DROP of it waits, holding its DDL open.
  Session holder(at);
  holder.Exec("LOCK TABLES other.held WRITE");
  std::thread dropper([&] {
    Session d(at);
    d.Exec("SET SESSION lock_wait_timeout = 60");
    try {
      d.Exec("DROP TABLE other.held");
    } catch (...) {
    }
  });
  for (int i = 0; i < 200 && s.Scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                                      "'DROP TABLE other.held%'") == "0";
       ++i)
    usleep(20000);
  const auto start = std::chrono::steady_clock::now();
  const RunResult copied =
      Shell(QvconvertBinary() + " copy " + at.Url("src") + " " + at.Url("cp") + " --jobs 2", at.Environment());
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  holder.Exec("UNLOCK TABLES");
  dropper.join();
  ASSERT_EQ(copied.exitCode, 0) << copied.err;
  EXPECT_NE(copied.err.find("the read barrier waited too long for other sessions' DDL"), std::string::npos)
      << copied.err;
  EXPECT_LT(seconds, 60.0);
  EXPECT_EQ(s.Scalar("SELECT COUNT(*) FROM cp.a"), "1000");
  EXPECT_EQ(s.Scalar("SELECT COUNT(*) FROM cp.b"), "1000");
}
