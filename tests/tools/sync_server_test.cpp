// qvconvert track / sync / untrack as a user runs them: the built binary against the test
// server, a source and a target database made equal once, changes driven from client
// sessions, and the target compared with CHECKSUM TABLE. Passwords go through the environment.
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

using synctest::Binary;
using synctest::Qv;
using synctest::Scalar;
using synctest::Url;

const int kWriters = 4;
const std::vector<std::string> kTables = {"items", "pairs", "codes"};

// Key number k of a table (0 <= k < kKeys) as SQL: items use k itself, pairs spread it over
// two columns, codes wrap it in the characters the key texts must keep apart.
const int kKeys = 300;
std::string PairKey(int k) { return std::to_string(k / 100) + ", 'b</b><x>" + std::to_string(k % 100) + "'"; }
std::string PairWhere(int k) {
  return "a = " + std::to_string(k / 100) + " AND b = 'b</b><x>" + std::to_string(k % 100) + "'";
}
std::string Code(int k) { return "'c/<" + std::to_string(k) + ">'"; }

enum class Change { kInsert, kUpdate, kKeyUpdate, kDelete };

// One statement of the given kind on table t (an index into kTables) at key k; a key update
// moves the row at k to k2.
std::string ChangeSql(Change kind, int t, int k, int k2) {
  const std::string n = std::to_string(k), n2 = std::to_string(k2);
  switch (kind) {
    case Change::kInsert:
      return t == 0 ? "INSERT INTO items VALUES (" + n + ", 'new', " + n2 + ", UNHEX(MD5(" + n2 + ")), 16777215 / " +
                          n2 + ")"
             : t == 1 ? "INSERT INTO pairs VALUES (" + PairKey(k) + ", 'n')"
                      : "INSERT INTO codes VALUES (" + Code(k) + ", 1, IF(" + n2 +
                            " % 2, NULL, ST_GeomFromText('LINESTRING(0 0, " + n2 + " 1)', 3857)))";
    case Change::kUpdate:
      return t == 0 ? "UPDATE items SET v = CONCAT(v, 'u'), n = n + 1, bin = UNHEX(MD5(n)), f = f * 1.7 WHERE id = " + n
             : t == 1 ? "UPDATE pairs SET v = CONCAT(v, '/') WHERE " + PairWhere(k)
                      : "UPDATE codes SET v = v + 1 WHERE code = " + Code(k);
    case Change::kKeyUpdate:
      return t == 0   ? "UPDATE items SET id = " + n2 + ", n = n + 1 WHERE id = " + n
             : t == 1 ? "UPDATE pairs SET a = " + std::to_string(k2 / 100) + ", b = 'b</b><x>" +
                            std::to_string(k2 % 100) + "' WHERE " + PairWhere(k)
                      : "UPDATE codes SET code = " + Code(k2) + " WHERE code = " + Code(k);
    case Change::kDelete:
      return t == 0   ? "DELETE FROM items WHERE id = " + n
             : t == 1 ? "DELETE FROM pairs WHERE " + PairWhere(k)
                      : "DELETE FROM codes WHERE code = " + Code(k);
  }
  return "";
}

// The changes the workload tests make, in all, from the four sessions.
const int kChanges = 10000;

// The tables hold what a sync must carry exactly: bytes from 0x80 up (bin), FLOATs that need
// more digits than the server writes by default (f), geometries with their SRID (g), and keys
// holding the characters of the key texts.
class SyncTest : public ::testing::Test {
 protected:
  // Restored after each test: the tests after it do not inherit its passwords.
  qvtest::ScopedEnvironment env_;
  void SetUp() override {
    QV_REQUIRE_SERVER();
    env_.Set("QV_SOURCE_PASSWORD", qvtest::Server().password);
    env_.Set("QV_TARGET_PASSWORD", qvtest::Server().password);
    db_ = qvtest::ConnectRaw();
    for (const std::string* name : {&source_.name(), &target_.name()}) {
      const std::string d = "`" + *name + "`.";
      qvtest::RawExec(
          db_, "CREATE TABLE " + d + "items (id INT PRIMARY KEY, v VARCHAR(40), n INT, bin VARBINARY(16), f FLOAT)");
      qvtest::RawExec(db_, "CREATE TABLE " + d + "pairs (a INT, b VARCHAR(20), v TEXT, PRIMARY KEY (a, b))");
      qvtest::RawExec(
          db_, "CREATE TABLE " + d + "codes (code VARCHAR(30) NOT NULL, v INT, g GEOMETRY NULL, UNIQUE KEY (code))");
    }
    const std::string s = "`" + source_.name() + "`.";
    // Each table has kKeys possible keys, two thirds of them taken.
    for (int i = 0; i < kKeys * 2 / 3; ++i) {
      const std::string k = std::to_string(i);
      qvtest::RawExec(db_, "INSERT INTO " + s + "items VALUES (" + k + ", 'v" + k + "', " + k + ", UNHEX(MD5(" + k +
                               ")), 16777215 / (" + k + " + 1))");
      qvtest::RawExec(db_, "INSERT INTO " + s + "pairs VALUES (" + PairKey(i) + ", 'p')");
      qvtest::RawExec(db_, "INSERT INTO " + s + "codes VALUES (" + Code(i) + ", " + k + ", ST_GeomFromText('POINT(" +
                               k + " 0.5)', 4326))");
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

  // `changes` random changes from four concurrent sessions: each session changes changes / 4
  // rows, in a shuffled order of 30% inserts, 40% updates and 30% deletes, and exactly a tenth
  // of its updates change the key; the table and the keys of each change are random. A change
  // counts once its statement changed one row: a statement that finds no row, hits a taken key
  // or loses a deadlock to another session fails as a whole (its history entry included) and is
  // tried again with new keys. Returns the number of changes made.
  int Workload(int changes) {
    std::vector<std::thread> writers;
    std::vector<int> made(kWriters, 0);
    for (int w = 0; w < kWriters; ++w) {
      writers.emplace_back([this, w, changes, &made] {
        MYSQL* c = qvtest::ConnectRaw();
        mysql_select_db(c, source_.name().c_str());
        std::mt19937 random(1234 + w);
        const int mine = changes / kWriters, updates = mine * 2 / 5, inserts = (mine - updates) / 2;
        std::vector<Change> plan;
        plan.insert(plan.end(), inserts, Change::kInsert);
        plan.insert(plan.end(), updates - updates / 10, Change::kUpdate);
        plan.insert(plan.end(), updates / 10, Change::kKeyUpdate);
        plan.insert(plan.end(), mine - updates - inserts, Change::kDelete);
        std::shuffle(plan.begin(), plan.end(), random);
        for (const Change kind : plan) {
          // UPDATE IGNORE is not used: a key change it skips on a duplicate still rewrites
          // the history entries.
          for (int attempt = 0; attempt < 10000; ++attempt) {
            const int table = random() % 3, k = random() % kKeys, k2 = random() % kKeys;
            if (mysql_query(c, ChangeSql(kind, table, k, k2).c_str()) == 0 && mysql_affected_rows(c) == 1) {
              ++made[w];
              break;
            }
          }
        }
        mysql_close(c);
      });
    }
    for (auto& t : writers) t.join();
    int all = 0;
    for (const int m : made) all += m;
    return all;
  }

  std::string Sync(const std::string& extra = "") {
    return Binary() + " sync " + Url(source_.name()) + " " + Url(target_.name()) + " --quiet " + extra;
  }

  // The sync in a process of its own, to be killed.
  pid_t StartSync(const std::string& extra = "") {
    const pid_t child = fork();
    if (child == 0) {
      execl("/bin/sh", "sh", "-c", ("exec " + Sync(extra)).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return child;
  }

  // Kills the sync where it waits for the session `hold`, then ends that session's transaction.
  static void KillWhileHeld(pid_t child, MYSQL* hold) {
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    qvtest::RawExec(hold, "ROLLBACK");
    mysql_close(hold);
  }

  qvtest::ScratchDatabase source_{"qvsync_src"}, target_{"qvsync_dst"};
  MYSQL* db_ = nullptr;
};

TEST_F(SyncTest, TrackWorkloadSyncLeavesTargetEqualAndHistoryEmpty) {
  ASSERT_EQ(Qv("track " + Url(source_.name()) + " --quiet"), 0);
  ASSERT_EQ(Workload(kChanges), kChanges);
  ASSERT_NE(Checksums(source_.name()), Checksums(target_.name()));
  std::string out;
  ASSERT_EQ(Qv("sync " + Url(source_.name()) + " " + Url(target_.name()) + " --quiet", &out), 0) << out;
  EXPECT_EQ(Checksums(source_.name()), Checksums(target_.name()));
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM `" + source_.name() + "`.history_store"), "0");

  // Untrack drops the triggers and the emptied history_store.
  ASSERT_EQ(Qv("untrack " + Url(source_.name()) + " --quiet", &out), 0) << out;
  EXPECT_EQ(
      Scalar(db_, "SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '" + source_.name() + "'"),
      "0");
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + source_.name() +
                            "' AND TABLE_NAME = 'history_store'"),
            "0");
}

// Killed at a random moment of a run in small batches (up to the time a dry run of the same
// entries takes, so it can land inside a batch, between the target's writes and the entries'
// removal included), and at the latest once the first batch is applied, so the kill lands
// inside the run whatever its speed. Then the sync runs again: right away, or after the
// writers went on changing rows (those the killed sync had written among them).
TEST_F(SyncTest, SyncKilledMidwayAndRunAgainEndsEqual) {
  ASSERT_EQ(Qv("track " + Url(source_.name()) + " --quiet"), 0);
  ASSERT_EQ(Workload(kChanges), kChanges);
  const std::string count = "SELECT COUNT(*) FROM `" + source_.name() + "`.history_store";
  std::mt19937 random(std::random_device{}());
  for (const bool writersGoOn : {false, true}) {
    SCOPED_TRACE(writersGoOn ? "writers went on after the kill" : "run again right away");
    if (writersGoOn) {
      ASSERT_EQ(Workload(kChanges / 2), kChanges / 2);
    }
    const long entries = std::stol(Scalar(db_, count));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(Qv("sync " + Url(source_.name()) + " " + Url(target_.name()) + " --dry-run --batch 40"), 0);
    const auto dryRun = std::chrono::steady_clock::now() - started;
    const auto killAfter = dryRun * (static_cast<int>(random() % 100) + 1) / 100;
    const pid_t child = StartSync("--batch 40");
    const auto launched = std::chrono::steady_clock::now();
    // Killed at that moment, or as soon as it has forgotten entries, whichever comes first.
    int status = 0;
    bool ended = false;
    synctest::WaitUntil(launched + killAfter, [&] {
      ended = waitpid(child, &status, WNOHANG) == child;
      return ended || std::stol(Scalar(db_, count)) < entries;
    });
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << "sync ended before it was killed";
    if (writersGoOn) {
      ASSERT_EQ(Workload(kChanges / 2), kChanges / 2);
    }
    std::string out;
    ASSERT_EQ(Qv("sync " + Url(source_.name()) + " " + Url(target_.name()) + " --quiet", &out), 0) << out;
    EXPECT_EQ(Checksums(source_.name()), Checksums(target_.name()));
    EXPECT_EQ(Scalar(db_, count), "0");
  }
}

// Syncs run again and again while the four sessions write: each sync applies what it finds
// (writers wait for its locks or it for theirs), and a last sync after the writers end leaves
// the target equal.
TEST_F(SyncTest, SyncsDuringTheWorkloadEndEqual) {
  ASSERT_EQ(Qv("track " + Url(source_.name()) + " --quiet"), 0);
  std::atomic<bool> writing{true};
  int made = 0;
  std::thread writers([&] {
    made = Workload(kChanges);
    writing = false;
  });
  int syncs = 0;
  std::string out;
  while (writing) {
    const int code = Qv("sync " + Url(source_.name()) + " " + Url(target_.name()) + " --quiet --batch 25", &out);
    EXPECT_EQ(code, 0) << out;
    if (code != 0) break;
    ++syncs;
  }
  writers.join();
  ASSERT_EQ(made, kChanges);
  // Under a sanitizer the sync runs several times slower than the writers, so the workload
  // may end before a second sync starts; the end state is checked all the same.
  if (!std::getenv("QV_TEST_SANITIZED")) {
    EXPECT_GT(syncs, 1);
  }
  ASSERT_EQ(Qv("sync " + Url(source_.name()) + " " + Url(target_.name()) + " --quiet", &out), 0) << out;
  EXPECT_EQ(Checksums(source_.name()), Checksums(target_.name()));
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM `" + source_.name() + "`.history_store"), "0");
}

// A row a writer holds makes its batch go entry by entry: the sync waits for that row alone, as
// a writer would, and ends equal once the writer commits.
TEST_F(SyncTest, RowHeldByAWriterIsWaitedForAndApplied) {
  ASSERT_EQ(Qv("track " + Url(source_.name()) + " --quiet"), 0);
  const std::string s = "`" + source_.name() + "`.";
  qvtest::RawExec(db_, "UPDATE " + s + "items SET n = n + 1000 WHERE id < 60");
  MYSQL* writer = qvtest::ConnectRaw();
  ASSERT_NE(writer, nullptr);
  qvtest::RawExec(writer, "START TRANSACTION");
  qvtest::RawExec(writer, "UPDATE " + s + "items SET v = 'held' WHERE id = 30");
  int code = -1;
  std::string out;
  std::thread sync([&] { code = Qv("sync " + Url(source_.name()) + " " + Url(target_.name()) + " --quiet", &out); });
  // The other rows are applied meanwhile; row 30 waits for the writer.
  synctest::WaitUntil(synctest::Clock::now() + std::chrono::seconds(4),
                      [&] { return Scalar(db_, "SELECT COUNT(*) FROM " + s + "history_store") == "1"; });
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM " + s + "history_store"), "1");
  qvtest::RawExec(writer, "COMMIT");
  sync.join();
  mysql_close(writer);
  // The writer's change to row 30 came after the sync had read the entries: applied all the same.
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(Checksums(source_.name()), Checksums(target_.name()));
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM " + s + "history_store"), "0");
}

// Two entries naming one key: c/<88> moved to c/<250> (entry 250 -> 88, state 2: the target's row
// at 88 goes to 250), c/<179> moved onto 88 and a new row put at 179 (entry 88 -> 88, state 1:
// the target has no row for the row now at 88). A sync that wrote the target's row at 88 for
// the first entry and stopped before the second would leave that second entry saying the target
// has no row at 88 while it has one: a delete of the row at 88 then drops the entry, and the
// target's row stays. The sync is held at the second entry (a session locks it) and killed there.
TEST_F(SyncTest, EntriesNamingOneKeyAreAppliedTogether) {
  ASSERT_EQ(Qv("track " + Url(source_.name()) + " --quiet"), 0);
  const std::string s = "`" + source_.name() + "`.";
  qvtest::RawExec(db_, "UPDATE " + s + "codes SET code = 'c/<250>' WHERE code = 'c/<88>'");
  qvtest::RawExec(db_, "UPDATE " + s + "codes SET code = 'c/<88>' WHERE code = 'c/<179>'");
  qvtest::RawExec(db_, "INSERT INTO " + s + "codes VALUES ('c/<179>', 1, NULL)");
  ASSERT_EQ(Scalar(db_, "SELECT record_state FROM " + s + "history_store WHERE pk_date_src = '<code>c/<88></code>'"),
            "1");

  MYSQL* hold = qvtest::ConnectRaw();
  qvtest::RawExec(hold, "START TRANSACTION");
  ASSERT_EQ(Scalar(hold, "SELECT record_state FROM " + s +
                             "history_store WHERE table_name = 'codes' AND "
                             "pk_date_src = '<code>c/<88></code>' FOR UPDATE"),
            "1");
  const pid_t child = StartSync("--batch 1");
  // The sync waits for the locked entry; it is killed there.
  const bool waiting = synctest::WaitUntil(synctest::Clock::now() + std::chrono::seconds(30), [&] {
    return Scalar(db_,
                  "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE info LIKE "
                  "'%FROM `history_store`%FOR UPDATE' AND time_ms > 500") != "0";
  });
  KillWhileHeld(child, hold);
  ASSERT_TRUE(waiting) << "the sync never waited for the locked entry";

  qvtest::RawExec(db_, "DELETE FROM " + s + "codes WHERE code = 'c/<88>'");
  std::string out;
  ASSERT_EQ(Qv(Sync().substr(Binary().size() + 1), &out), 0) << out;
  EXPECT_EQ(Checksums(source_.name()), Checksums(target_.name()));
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM " + s + "history_store"), "0");
}

// A sync stopped after it wrote rows of the target and before it forgot their entries, then
// writers change those rows before the next sync: new rows inserted (state 1) and rows moved
// to another key (state 2) are deleted again. Taken for what the entries said before the sync
// ("the target has no row for this one", "the target's row is at the old key"), the deletes
// would drop the inserted rows' entries and forget the moved rows' new keys while the target
// holds those rows. The sync is held in its target writes (a session holds the last row of a
// REPLACE on the target) and killed there, once the REPLACEs before it are committed.
TEST_F(SyncTest, WritersAfterASyncStoppedInItsTargetWritesLoseNothing) {
  const std::string s = "`" + source_.name() + "`.", t = "`" + target_.name() + "`.";
  qvtest::RawExec(db_, "USE `" + source_.name() + "`");
  // Rows enough on both sides that the target's deletes find their rows by key, not by a scan
  // that would wait for the held row.
  for (const std::string& side : {s, t})
    qvtest::RawExec(db_, "INSERT INTO " + side + "items SELECT seq, 'more', seq, NULL, 2 FROM seq_10000_to_19999");
  ASSERT_EQ(Qv("track " + Url(source_.name()) + " --quiet"), 0);
  qvtest::RawExec(db_, "INSERT INTO " + s + "items SELECT seq, 'new', seq, NULL, 1 FROM seq_1000_to_1299");
  qvtest::RawExec(db_, "UPDATE " + s + "items SET id = id + 2000 WHERE id < 50");
  MYSQL* hold = qvtest::ConnectRaw();
  qvtest::RawExec(hold, "START TRANSACTION");
  qvtest::RawExec(hold, "INSERT INTO " + t + "items VALUES (1299, 'held', 0, NULL, 0)");
  const pid_t child = StartSync();
  // Rows 1000 to 1124 and 1125 to 1249 come in REPLACEs of their own, committed; the one with
  // row 1299 waits for the session.
  const bool written = synctest::WaitUntil(synctest::Clock::now() + std::chrono::seconds(30), [&] {
    return Scalar(db_, "SELECT COUNT(*) FROM " + t + "items WHERE id BETWEEN 1000 AND 1249") == "250";
  });
  // The sync then goes on to the upsert the session holds, and waits there.
  synctest::WaitUntil(synctest::Clock::now() + std::chrono::seconds(10), [&] {
    return Scalar(db_,
                  "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE info LIKE 'INSERT INTO `items`%' "
                  "AND time_ms > 100") != "0";
  });
  KillWhileHeld(child, hold);
  ASSERT_TRUE(written) << "the sync never wrote the target's rows";
  ASSERT_NE(Scalar(db_, "SELECT COUNT(*) FROM " + s + "history_store"), "0") << "the sync ended before it was killed";

  qvtest::RawExec(db_, "DELETE FROM " + s + "items WHERE id BETWEEN 1000 AND 1249 OR id BETWEEN 2000 AND 2024");
  std::string out;
  ASSERT_EQ(Qv(Sync().substr(Binary().size() + 1), &out), 0) << out;
  EXPECT_EQ(Checksums(source_.name()), Checksums(target_.name()));
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM " + s + "history_store"), "0");
}

TEST_F(SyncTest, DryRunPrintsStatementsAndChangesNothing) {
  ASSERT_EQ(Qv("track " + Url(source_.name()) + " --quiet"), 0);
  qvtest::RawExec(db_, "UPDATE `" + source_.name() + "`.codes SET code = 'moved' WHERE code = 'c/<5>'");
  qvtest::RawExec(db_, "DELETE FROM `" + source_.name() + "`.items WHERE id = 3");
  const std::string before = Checksums(target_.name());
  std::string out;
  ASSERT_EQ(Qv("sync " + Url(source_.name()) + " " + Url(target_.name()) + " --dry-run", &out), 0) << out;
  // The moved row is a move of the target's row, then an upsert; no REPLACE, which deletes.
  EXPECT_NE(out.find("UPDATE `codes` SET `code` = 'moved'"), std::string::npos) << out;
  EXPECT_NE(out.find("WHERE `code` = 'c/<5>'"), std::string::npos) << out;
  EXPECT_NE(out.find("INSERT INTO `codes`"), std::string::npos) << out;
  EXPECT_NE(out.find("ON DUPLICATE KEY UPDATE"), std::string::npos) << out;
  EXPECT_EQ(out.find("REPLACE"), std::string::npos) << out;
  EXPECT_NE(out.find("DELETE FROM `items` WHERE `id` = '3'"), std::string::npos) << out;
  EXPECT_EQ(Checksums(target_.name()), before);
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM `" + source_.name() + "`.history_store"), "2");
}

TEST_F(SyncTest, TableWithoutKeyIsRefusedAndNothingIsCreated) {
  qvtest::RawExec(db_, "CREATE TABLE `" + source_.name() + "`.loose (v INT)");
  std::string out;
  EXPECT_EQ(Qv("track " + Url(source_.name()), &out), 1);
  EXPECT_NE(out.find("loose has no primary key or unique index"), std::string::npos) << out;
  EXPECT_EQ(
      Scalar(db_, "SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '" + source_.name() + "'"),
      "0");
}

}  // namespace
