// qvconvert track / sync / untrack as a user runs them: the built binary against the test
// server, a source and a target database made equal once, changes driven from client
// sessions, and the target compared with CHECKSUM TABLE. Passwords go through the environment.
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_server.h"

namespace {

std::string Binary() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self(path, n > 0 ? static_cast<size_t>(n) : 0);
  return self.substr(0, self.find_last_of('/')) + "/qvconvert";
}

std::string Url(const std::string& database) {
  const auto& s = qvtest::Server();
  return "mysql://" + s.user + "@" + s.host + ":" + std::to_string(s.port) + "/" + database;
}

int Qv(const std::string& arguments, std::string* out = nullptr) {
  const std::string file = "/tmp/qvsync-" + std::to_string(getpid()) + ".out";
  const int status = std::system((Binary() + " " + arguments + " >" + file + " 2>&1").c_str());
  if (out) {
    FILE* f = std::fopen(file.c_str(), "rb");
    out->clear();
    for (int c; f && (c = std::fgetc(f)) != EOF;) out->push_back(static_cast<char>(c));
    if (f) std::fclose(f);
  }
  std::remove(file.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Scalar(MYSQL* db, const std::string& sql) {
  if (mysql_query(db, sql.c_str()) != 0) return std::string("error: ") + mysql_error(db);
  MYSQL_RES* result = mysql_store_result(db);
  MYSQL_ROW row = result ? mysql_fetch_row(result) : nullptr;
  // CHECKSUM TABLE gives the name and the sum: the last column is the value.
  const unsigned last = result ? mysql_num_fields(result) - 1 : 0;
  std::string value = row ? (row[last] ? row[last] : "NULL") : "none";
  if (result) mysql_free_result(result);
  return value;
}

const int kWriters = 4;
const std::vector<std::string> kTables = {"items", "pairs", "codes"};

class SyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_REQUIRE_SERVER();
    setenv("QV_SOURCE_PASSWORD", qvtest::Server().password.c_str(), 1);
    setenv("QV_TARGET_PASSWORD", qvtest::Server().password.c_str(), 1);
    db_ = qvtest::ConnectRaw();
    for (const std::string* name : {&source_.name(), &target_.name()}) {
      const std::string d = "`" + *name + "`.";
      qvtest::RawExec(db_, "CREATE TABLE " + d + "items (id INT PRIMARY KEY, v VARCHAR(40), n INT)");
      qvtest::RawExec(db_, "CREATE TABLE " + d + "pairs (a INT, b VARCHAR(20), v TEXT, PRIMARY KEY (a, b))");
      qvtest::RawExec(db_, "CREATE TABLE " + d + "codes (code VARCHAR(30) NOT NULL, v INT, UNIQUE KEY (code))");
    }
    const std::string s = "`" + source_.name() + "`.";
    for (int i = 0; i < 200; ++i) {
      const std::string k = std::to_string(i);
      qvtest::RawExec(db_, "INSERT INTO " + s + "items VALUES (" + k + ", 'v" + k + "', " + k + ")");
      qvtest::RawExec(db_, "INSERT INTO " + s + "pairs VALUES (" + std::to_string(i % 7) + ", 'b</b><x>" + k + "', 'p')");
      qvtest::RawExec(db_, "INSERT INTO " + s + "codes VALUES ('c/<" + k + ">', " + k + ")");
    }
    // The copy made once: the target starts equal to the source.
    for (const std::string& t : kTables)
      qvtest::RawExec(db_, "INSERT INTO `" + target_.name() + "`." + t + " SELECT * FROM " + s + t);
  }
  void TearDown() override {
    if (db_) mysql_close(db_);
  }

  std::string Checksums(const std::string& database) {
    std::string all;
    for (const std::string& t : kTables) all += Scalar(db_, "CHECKSUM TABLE `" + database + "`." + t) + " ";
    return all;
  }

  // Random inserts, updates (a tenth change the key) and deletes on the three tables from
  // four concurrent sessions.
  void Workload(int changes) {
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([this, w, changes] {
        MYSQL* c = qvtest::ConnectRaw();
        mysql_select_db(c, source_.name().c_str());
        std::mt19937 random(1234 + w);
        auto key = [&] { return std::to_string(random() % 300); };
        for (int i = 0; i < changes / 4; ++i) {
          const int table = random() % 3, kind = random() % 10;
          std::string sql;
          if (table == 0) {
            if (kind < 3) sql = "INSERT INTO items VALUES (" + key() + ", 'new', " + key() + ")";
            else if (kind < 6) sql = "UPDATE items SET v = CONCAT(v, 'u'), n = n + 1 WHERE id = " + key();
            else if (kind < 7) sql = "UPDATE items SET id = " + key() + " WHERE id = " + key();
            else sql = "DELETE FROM items WHERE id = " + key();
          } else if (table == 1) {
            const std::string b = "'b</b><x>" + key() + "'";
            if (kind < 3) sql = "INSERT INTO pairs VALUES (" + std::to_string(random() % 7) + ", " + b + ", 'n')";
            else if (kind < 6) sql = "UPDATE pairs SET v = CONCAT(v, '/') WHERE b = " + b;
            else if (kind < 7) sql = "UPDATE pairs SET b = 'b</b><x>" + key() + "' WHERE b = " + b;
            else sql = "DELETE FROM pairs WHERE b = " + b;
          } else {
            const std::string code = "'c/<" + key() + ">'";
            if (kind < 3) sql = "INSERT INTO codes VALUES (" + code + ", 1)";
            else if (kind < 6) sql = "UPDATE codes SET v = v + 1 WHERE code = " + code;
            else if (kind < 7) sql = "UPDATE codes SET code = 'c/<" + key() + ">' WHERE code = " + code;
            else sql = "DELETE FROM codes WHERE code = " + code;
          }
          // A duplicate key or a deadlock between writers fails the statement as a whole, its
          // history entry included. (UPDATE IGNORE is not used: a key change it skips on a
          // duplicate still rewrites the entries.)
          mysql_query(c, sql.c_str());
        }
        mysql_close(c);
      });
    }
    for (auto& t : writers) t.join();
  }

  std::string Sync(const std::string& extra = "") {
    return Binary() + " sync " + Url(source_.name()) + " " + Url(target_.name()) + " --quiet " + extra;
  }

  qvtest::ScratchDatabase source_{"qvsync_src"}, target_{"qvsync_dst"};
  MYSQL* db_ = nullptr;
};

TEST_F(SyncTest, TrackWorkloadSyncLeavesTargetEqualAndHistoryEmpty) {
  ASSERT_EQ(Qv("track " + Url(source_.name()) + " --quiet"), 0);
  Workload(4000);
  ASSERT_NE(Checksums(source_.name()), Checksums(target_.name()));
  std::string out;
  ASSERT_EQ(Qv("sync " + Url(source_.name()) + " " + Url(target_.name()) + " --quiet", &out), 0) << out;
  EXPECT_EQ(Checksums(source_.name()), Checksums(target_.name()));
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM `" + source_.name() + "`.history_store"), "0");

  // Untrack drops the triggers and the emptied history_store.
  ASSERT_EQ(Qv("untrack " + Url(source_.name()) + " --quiet", &out), 0) << out;
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '" +
                            source_.name() + "'"), "0");
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + source_.name() +
                            "' AND TABLE_NAME = 'history_store'"), "0");
}

TEST_F(SyncTest, SyncKilledMidwayAndRunAgainEndsEqual) {
  ASSERT_EQ(Qv("track " + Url(source_.name()) + " --quiet"), 0);
  Workload(4000);
  std::mt19937 random(std::random_device{}());
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", Sync().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  usleep(200000 + random() % 800000);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  std::string out;
  ASSERT_EQ(Qv("sync " + Url(source_.name()) + " " + Url(target_.name()) + " --quiet", &out), 0) << out;
  EXPECT_EQ(Checksums(source_.name()), Checksums(target_.name()));
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM `" + source_.name() + "`.history_store"), "0");
}

TEST_F(SyncTest, DryRunPrintsStatementsAndChangesNothing) {
  ASSERT_EQ(Qv("track " + Url(source_.name()) + " --quiet"), 0);
  qvtest::RawExec(db_, "UPDATE `" + source_.name() + "`.codes SET code = 'moved' WHERE code = 'c/<5>'");
  qvtest::RawExec(db_, "DELETE FROM `" + source_.name() + "`.items WHERE id = 3");
  const std::string before = Checksums(target_.name());
  std::string out;
  ASSERT_EQ(Qv("sync " + Url(source_.name()) + " " + Url(target_.name()) + " --dry-run", &out), 0) << out;
  EXPECT_NE(out.find("REPLACE INTO `codes`"), std::string::npos) << out;
  EXPECT_NE(out.find("DELETE FROM `items` WHERE `id` = '3'"), std::string::npos) << out;
  EXPECT_EQ(Checksums(target_.name()), before);
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM `" + source_.name() + "`.history_store"), "2");
}

TEST_F(SyncTest, TableWithoutKeyIsRefusedAndNothingIsCreated) {
  qvtest::RawExec(db_, "CREATE TABLE `" + source_.name() + "`.loose (v INT)");
  std::string out;
  EXPECT_EQ(Qv("track " + Url(source_.name()), &out), 1);
  EXPECT_NE(out.find("loose has no primary key or unique index"), std::string::npos) << out;
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '" +
                            source_.name() + "'"), "0");
}

}  // namespace
