// qvconvert sync under stress: writers insert, update, delete and change keys on tables keyed
// by an integer, by a string and by two columns, while syncs run beside them and are killed
// with SIGKILL at random moments. Once the writers stop, one more sync must leave the target
// equal to the source (CHECKSUM TABLE) and history_store empty.
//
// One short run is part of the tests. The loop over many seeds runs outside them:
//   QV_SYNC_STRESS_RUNS=30 [QV_SYNC_STRESS_SEED=N] [QV_SYNC_STRESS_CHANGES=N]
//   build/bin/test_tools_server --gtest_filter='SyncStress*'
// (tests/tools/sync_stress.sh RUNS SEED does that against a private server). Each run prints its seed;
// a failing seed can be run again alone.
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scoped_environment.h"
#include "tests/support/test_server.h"
#include "tests/tools/sync_test_helpers.h"
#include "tests/tools/sync_wait.h"

namespace {

using synctest::Qv;
using synctest::Scalar;
using synctest::Url;

const std::vector<std::string> kStressTables = {"ints", "strs", "pairs"};
const int kStressKeys = 200;

int EnvInt(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

std::string StrKey(int k) { return "'s<" + std::to_string(k) + ">/'"; }
std::string PairKey(int k) { return std::to_string(k / 20) + ", 'b" + std::to_string(k % 20) + "'"; }
std::string PairWhere(int k) { return "a = " + std::to_string(k / 20) + " AND b = 'b" + std::to_string(k % 20) + "'"; }

// One random change on one of the tables: single-row inserts, updates, key changes and
// deletes, and statements that change several rows (keys shifted by one, ranges deleted).
std::string RandomChange(std::mt19937& random) {
  const int table = static_cast<int>(random() % 3), kind = static_cast<int>(random() % 10);
  const int k = static_cast<int>(random() % kStressKeys), k2 = static_cast<int>(random() % kStressKeys);
  const std::string n = std::to_string(k), n2 = std::to_string(k2), v = std::to_string(random() % 100000);
  if (table == 0) {
    if (kind < 3) return "INSERT INTO ints VALUES (" + n + ", 'i" + v + "', " + v + ")";
    if (kind < 6) return "UPDATE ints SET v = CONCAT(v, 'u'), n = n + 1 WHERE id = " + n;
    if (kind < 7) return "UPDATE ints SET id = " + n2 + " WHERE id = " + n;
    if (kind < 8) return "UPDATE ints SET id = id + 1 WHERE id BETWEEN " + n + " AND " + n + " + 3 ORDER BY id DESC";
    if (kind < 9) return "DELETE FROM ints WHERE id BETWEEN " + n + " AND " + n + " + 2";
    return "DELETE FROM ints WHERE id = " + n;
  }
  if (table == 1) {
    if (kind < 3) return "INSERT INTO strs VALUES (" + StrKey(k) + ", " + v + ")";
    if (kind < 6) return "UPDATE strs SET v = v + 1 WHERE code = " + StrKey(k);
    if (kind < 8) return "UPDATE strs SET code = " + StrKey(k2) + " WHERE code = " + StrKey(k);
    return "DELETE FROM strs WHERE code = " + StrKey(k);
  }
  if (kind < 3) return "INSERT INTO pairs VALUES (" + PairKey(k) + ", 'p" + v + "')";
  if (kind < 6) return "UPDATE pairs SET v = CONCAT(v, '+') WHERE " + PairWhere(k);
  if (kind < 7)
    return "UPDATE pairs SET a = " + std::to_string(k2 / 20) + ", b = 'b" + std::to_string(k2 % 20) + "' WHERE " +
           PairWhere(k);
  if (kind < 8) return "UPDATE pairs SET a = a + 1 WHERE a = " + std::to_string(k / 20) + " ORDER BY a DESC";
  return "DELETE FROM pairs WHERE " + PairWhere(k);
}

class SyncStressTest : public ::testing::Test {
 protected:
  // Restored after each test: the tests after it do not inherit its passwords.
  qvtest::ScopedEnvironment env_;
  void SetUp() override {
    QV_REQUIRE_SERVER();
    env_.Set("QV_SOURCE_PASSWORD", qvtest::Server().password);
    env_.Set("QV_TARGET_PASSWORD", qvtest::Server().password);
    db_ = qvtest::ConnectRaw();
  }
  void TearDown() override {
    if (db_) mysql_close(db_);
  }

  // One run: returns whether it ended equal, with what it saw in `report`.
  bool Run(unsigned seed, int changes, std::string& report) {
    qvtest::ScratchDatabase source("qvstress_src"), target("qvstress_dst");
    for (const std::string* name : {&source.name(), &target.name()}) {
      const std::string d = "`" + *name + "`.";
      qvtest::RawExec(db_, "CREATE TABLE " + d + "ints (id INT PRIMARY KEY, v VARCHAR(200), n INT)");
      qvtest::RawExec(db_, "CREATE TABLE " + d + "strs (code VARCHAR(24) NOT NULL PRIMARY KEY, v INT)");
      qvtest::RawExec(db_, "CREATE TABLE " + d + "pairs (a INT, b VARCHAR(10), v TEXT, PRIMARY KEY (a, b))");
    }
    const std::string s = "`" + source.name() + "`.";
    for (int i = 0; i < kStressKeys; i += 2) {
      const std::string k = std::to_string(i);
      qvtest::RawExec(db_, "INSERT INTO " + s + "ints VALUES (" + k + ", 'v" + k + "', " + k + ")");
      qvtest::RawExec(db_, "INSERT INTO " + s + "strs VALUES (" + StrKey(i) + ", " + k + ")");
      qvtest::RawExec(db_, "INSERT INTO " + s + "pairs VALUES (" + PairKey(i) + ", 'p')");
    }
    for (const std::string& t : kStressTables)
      qvtest::RawExec(db_, "INSERT INTO `" + target.name() + "`." + t + " SELECT * FROM " + s + t);
    std::string out;
    if (Qv("track " + Url(source.name()) + " --quiet", &out) != 0) {
      report = "track failed: " + out;
      return false;
    }

    // Writers: single statements and short transactions of two, a statement that hits a taken
    // key or a deadlock simply fails.
    std::atomic<int> left{changes};
    // Up to QV_SYNC_STRESS_PAUSE_US between a writer's statements (0: writers only, then syncs).
    const int pause = EnvInt("QV_SYNC_STRESS_PAUSE_US", 2000);
    if (pause == 0) left = 0;
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
      writers.emplace_back([&, w] {
        MYSQL* c = qvtest::ConnectRaw();
        mysql_select_db(c, source.name().c_str());
        std::mt19937 random(seed * 7919u + static_cast<unsigned>(w));
        while (left.fetch_sub(1) > 0) {
          if (random() % 5 == 0) {
            mysql_query(c, "START TRANSACTION");
            mysql_query(c, RandomChange(random).c_str());
            mysql_query(c, RandomChange(random).c_str());
            mysql_query(c, random() % 4 ? "COMMIT" : "ROLLBACK");
          } else {
            mysql_query(c, RandomChange(random).c_str());
          }
          if (pause) usleep(static_cast<useconds_t>(random() % pause));
        }
        mysql_close(c);
      });

    // Syncs beside them, in batches of random sizes, about half of them killed at a random
    // moment of their first 300 ms.
    std::mt19937 random(seed);
    const std::string sync = "sync " + Url(source.name()) + " " + Url(target.name()) + " --quiet";
    int syncs = 0, kills = 0, failures = 0;
    const int batches[] = {1, 7, 40, 1000};
    // QV_SYNC_STRESS_SYNCS=0: no sync beside the writers (diagnosis: the triggers alone).
    const bool beside = EnvInt("QV_SYNC_STRESS_SYNCS", 1) != 0;
    if (!beside)
      for (auto& t : writers) t.join();
    while (left.load() > 0) {
      const pid_t child = synctest::Start(sync + " --batch " + std::to_string(batches[random() % 4]));
      const bool killIt = random() % 2 == 0;
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(random() % 300000);
      int status = 0;
      if (!killIt) {
        waitpid(child, &status, 0);
      } else if (!synctest::WaitForExit(child, deadline, status)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
      }
      ++syncs;
      if (WIFSIGNALED(status))
        ++kills;
      else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        ++failures;
    }
    for (auto& t : writers)
      if (t.joinable()) t.join();
    if (pause == 0) {
      // Diagnosis: the writers' changes made one after another, no sync beside them.
      MYSQL* c = qvtest::ConnectRaw();
      mysql_select_db(c, source.name().c_str());
      std::mt19937 alone(seed * 7919u);
      for (int i = 0; i < changes; ++i) mysql_query(c, RandomChange(alone).c_str());
      mysql_close(c);
    }

    const int code = Qv(sync, &out);
    const std::string sums = synctest::Checksums(db_, source.name(), kStressTables);
    const std::string targetSums = synctest::Checksums(db_, target.name(), kStressTables);
    const std::string entries = Scalar(db_, "SELECT COUNT(*) FROM " + s + "history_store");
    report = "seed " + std::to_string(seed) + ": " + std::to_string(syncs) + " syncs, " + std::to_string(kills) +
             " killed, " + std::to_string(failures) + " failed; last sync " + std::to_string(code) + " " + out +
             "; source " + sums + "; target " + targetSums + "; entries left " + entries;
    return code == 0 && sums == targetSums && entries == "0";
  }

  MYSQL* db_ = nullptr;
};

TEST_F(SyncStressTest, WritersSyncsAndKillsEndEqual) {
  const int runs = EnvInt("QV_SYNC_STRESS_RUNS", 1);
  const int changes = EnvInt("QV_SYNC_STRESS_CHANGES", 2000);
  const unsigned first =
      static_cast<unsigned>(EnvInt("QV_SYNC_STRESS_SEED", static_cast<int>(std::random_device{}() % 100000)));
  int differed = 0;
  for (int r = 0; r < runs; ++r) {
    std::string report;
    const bool equal = Run(first + static_cast<unsigned>(r), changes, report);
    std::printf("stress %s: %s\n", equal ? "equal" : "DIFFERED", report.c_str());
    std::fflush(stdout);
    EXPECT_TRUE(equal) << report;
    if (!equal) ++differed;
  }
  std::printf("stress: %d of %d runs differed\n", differed, runs);
}

}  // namespace
