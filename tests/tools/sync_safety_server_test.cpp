// qvconvert sync on databases with foreign keys, triggers and awkward keys, as a user meets
// them: what the source's cascades change reaches the target, no cascade or restriction of
// the target acts on the sync's writes, copied triggers do not apply a change twice, and track
// refuses the keys it cannot tell apart. Compared with CHECKSUM TABLE.
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <chrono>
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

// Parents and children under every kind of foreign key: cascades on delete and update (with a
// grandchild), a restriction, SET NULL on a unique column that is not the key, a
// self-referencing tree and a composite key.
const std::vector<std::string> kForeignKeySchema = {
    "CREATE TABLE fp (id INT PRIMARY KEY, code VARCHAR(12) NOT NULL, v INT, UNIQUE KEY (code))",
    "CREATE TABLE fc (id INT PRIMARY KEY, pid INT NOT NULL, v INT, FOREIGN KEY (pid) REFERENCES fp (id) "
    "ON DELETE CASCADE ON UPDATE CASCADE)",
    "CREATE TABLE fg (id INT PRIMARY KEY, cid INT, FOREIGN KEY (cid) REFERENCES fc (id) ON DELETE CASCADE)",
    "CREATE TABLE fr (id INT PRIMARY KEY, pid INT NOT NULL, FOREIGN KEY (pid) REFERENCES fp (id) "
    "ON DELETE RESTRICT ON UPDATE CASCADE)",
    "CREATE TABLE fn (id INT PRIMARY KEY, pcode VARCHAR(12) NULL, FOREIGN KEY (pcode) REFERENCES fp (code) "
    "ON DELETE SET NULL ON UPDATE CASCADE)",
    "CREATE TABLE ft (id INT PRIMARY KEY, up INT NULL, v INT, FOREIGN KEY (up) REFERENCES ft (id) "
    "ON DELETE CASCADE ON UPDATE CASCADE)",
    "CREATE TABLE cp (a INT, b VARCHAR(6), v INT, PRIMARY KEY (a, b))",
    "CREATE TABLE cc (id INT PRIMARY KEY, a INT, b VARCHAR(6), FOREIGN KEY (a, b) REFERENCES cp (a, b) "
    "ON DELETE CASCADE ON UPDATE CASCADE)"};
const std::vector<std::string> kForeignKeyTables = {"fp", "fc", "fg", "fr", "fn", "ft", "cp", "cc"};

// One random change of the foreign-key schema; many fail (a taken key, a missing parent, a
// restriction), which is part of the mix.
std::string RandomForeignKeyChange(std::mt19937& random) {
  const auto n = [&](int range) { return std::to_string(random() % range); };
  switch (random() % 24) {
    case 0: return "INSERT INTO fp VALUES (" + n(40) + ", CONCAT('c', " + n(60) + "), " + n(100) + ")";
    case 1: return "UPDATE fp SET v = v + 1 WHERE id = " + n(40);
    case 2: return "UPDATE fp SET id = " + n(40) + " WHERE id = " + n(40);
    case 3: return "UPDATE fp SET code = CONCAT('c', " + n(60) + ") WHERE id = " + n(40);
    case 4: return "DELETE FROM fp WHERE id = " + n(40);
    case 5: return "INSERT INTO fc VALUES (" + n(80) + ", " + n(40) + ", " + n(100) + ")";
    case 6: return "UPDATE fc SET v = v + 1, pid = " + n(40) + " WHERE id = " + n(80);
    case 7: return "UPDATE fc SET id = " + n(80) + " WHERE id = " + n(80);
    case 8: return "DELETE FROM fc WHERE id = " + n(80);
    case 9: return "INSERT INTO fg VALUES (" + n(80) + ", " + n(80) + ")";
    case 10: return "DELETE FROM fg WHERE id = " + n(80);
    case 11: return "INSERT INTO fr VALUES (" + n(40) + ", " + n(40) + ")";
    case 12: return "DELETE FROM fr WHERE id = " + n(40);
    case 13: return "INSERT INTO fn VALUES (" + n(40) + ", CONCAT('c', " + n(60) + "))";
    case 14: return "UPDATE fn SET pcode = NULL WHERE id = " + n(40);
    case 15: return "INSERT INTO ft VALUES (" + n(60) + ", IF(" + n(4) + " = 0, NULL, " + n(60) + "), " + n(9) + ")";
    case 16: return "UPDATE ft SET id = " + n(60) + " WHERE id = " + n(60);
    case 17: return "DELETE FROM ft WHERE id = " + n(60);
    case 18: return "UPDATE ft SET v = v + 1 WHERE id = " + n(60);
    case 19: return "INSERT INTO cp VALUES (" + n(6) + ", CONCAT('b', " + n(6) + "), " + n(9) + ")";
    case 20:
      return "UPDATE cp SET b = CONCAT('b', " + n(6) + ") WHERE a = " + n(6) + " AND b = CONCAT('b', " + n(6) + ")";
    case 21: return "DELETE FROM cp WHERE a = " + n(6) + " AND b = CONCAT('b', " + n(6) + ")";
    case 22: return "INSERT INTO cc VALUES (" + n(60) + ", " + n(6) + ", CONCAT('b', " + n(6) + "))";
    default: return "UPDATE cp SET a = a + 1 WHERE a = " + n(6) + " ORDER BY a DESC";
  }
}

// A MariaDB server of the test's own on loopback (scripts/mariadb-instance.sh), started with the
// given mariadbd arguments and stopped when the object goes, whatever the test's outcome.
class OwnServer {
 public:
  explicit OwnServer(const std::string& arguments)
      : dir_((std::getenv("QV_TEST_TMP") && *std::getenv("QV_TEST_TMP") ? std::string(std::getenv("QV_TEST_TMP"))
                                                                        : std::string("/tmp")) +
             "/qvsync-own-" + std::to_string(getpid())),
        password_("qvo-" + std::to_string(std::random_device{}())) {
    std::filesystem::create_directories(dir_);
    FILE* out = popen(
        ("'" + Script() + "' start '" + dir_ + "' '" + password_ + "' " + arguments + " 2>'" + dir_ + "/start.log'")
            .c_str(),
        "r");
    char line[64] = {0};
    if (out && std::fgets(line, sizeof line, out)) port_ = static_cast<unsigned>(std::atoi(line));
    if ((out ? pclose(out) : -1) != 0) port_ = 0;
  }
  ~OwnServer() {
    std::system(("'" + Script() + "' stop '" + dir_ + "' >/dev/null 2>&1").c_str());
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  bool Up() const { return port_ > 0; }
  unsigned Port() const { return port_; }
  const std::string& Password() const { return password_; }
  // A session as the server's administrator, or null.
  MYSQL* Connect() const {
    MYSQL* db = mysql_init(nullptr);
    if (!mysql_real_connect(db, "127.0.0.1", "qvtest", password_.c_str(), nullptr, port_, nullptr, 0)) {
      mysql_close(db);
      return nullptr;
    }
    return db;
  }

 private:
  static std::string Script() {
    return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "scripts" /
            "mariadb-instance.sh")
        .string();
  }
  std::string dir_, password_;
  unsigned port_ = 0;
};

class SyncSafetyTest : public ::testing::Test {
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

  // Runs the statements in both databases (the target as a copy of the source).
  void Both(const std::vector<std::string>& statements) {
    for (const std::string* d : {&source_.name(), &target_.name()}) {
      qvtest::RawExec(db_, "USE `" + *d + "`");
      for (const std::string& statement : statements) qvtest::RawExec(db_, statement);
    }
  }
  void OnSource(const std::string& statement) {
    qvtest::RawExec(db_, "USE `" + source_.name() + "`");
    qvtest::RawExec(db_, statement);
  }
  int Sync(std::string* out, const std::string& extra = " --quiet") {
    return Qv("sync " + Url(source_.name()) + " " + Url(target_.name()) + extra, out);
  }
  std::string SourceSums(const std::vector<std::string>& tables) {
    return synctest::Checksums(db_, source_.name(), tables);
  }
  std::string TargetSums(const std::vector<std::string>& tables) {
    return synctest::Checksums(db_, target_.name(), tables);
  }
  // The rows of the table that only one side has, for a failure's message.
  std::string Differences(const std::string& table) {
    std::string all;
    for (const auto& [a, b] : {std::pair{source_.name(), target_.name()}, std::pair{target_.name(), source_.name()}}) {
      const std::string sql =
          "SELECT * FROM `" + a + "`.`" + table + "` EXCEPT SELECT * FROM `" + b + "`.`" + table + "`";
      if (mysql_query(db_, sql.c_str()) != 0) return mysql_error(db_);
      MYSQL_RES* result = mysql_store_result(db_);
      all += table + " only in " + a + ":";
      while (MYSQL_ROW row = result ? mysql_fetch_row(result) : nullptr) {
        all += " (";
        for (unsigned i = 0; i < mysql_num_fields(result); ++i)
          all += std::string(i ? "," : "") + (row[i] ? row[i] : "NULL");
        all += ")";
      }
      if (result) mysql_free_result(result);
      all += "\n";
    }
    return all;
  }
  // Every row of a query, one a line, for a failure's message.
  std::string Rows(const std::string& sql) {
    if (mysql_query(db_, sql.c_str()) != 0) return mysql_error(db_);
    MYSQL_RES* result = mysql_store_result(db_);
    std::string all;
    while (MYSQL_ROW row = result ? mysql_fetch_row(result) : nullptr) {
      for (unsigned i = 0; i < mysql_num_fields(result); ++i)
        all += std::string(i ? " " : "") + (row[i] ? row[i] : "NULL");
      all += "\n";
    }
    if (result) mysql_free_result(result);
    return all;
  }
  std::string AllDifferences() {
    std::string all;
    for (const std::string& table : kForeignKeyTables) all += Differences(table);
    return all;
  }
  std::string Entries() { return Scalar(db_, "SELECT COUNT(*) FROM `" + source_.name() + "`.history_store"); }

  // A few parents and children of every table of the foreign-key schema.
  static std::vector<std::string> ForeignKeyRows() {
    std::vector<std::string> rows;
    for (int i = 0; i < 30; ++i)
      rows.push_back("INSERT INTO fp VALUES (" + std::to_string(i) + ", 'c" + std::to_string(i) + "', " +
                     std::to_string(i) + ")");
    for (int i = 0; i < 30; ++i) {
      const std::string k = std::to_string(i);
      rows.push_back("INSERT INTO fc VALUES (" + k + ", " + std::to_string(i / 3) + ", " + k + ")");
      rows.push_back("INSERT INTO fc VALUES (" + std::to_string(i + 40) + ", " + std::to_string(i / 2) + ", 0)");
      rows.push_back("INSERT INTO fg VALUES (" + k + ", " + k + ")");
      rows.push_back("INSERT INTO fr VALUES (" + k + ", " + std::to_string(20 + i % 10) + ")");
      rows.push_back("INSERT INTO fn VALUES (" + k + ", 'c" + std::to_string(i % 15) + "')");
      rows.push_back("INSERT INTO ft VALUES (" + k + ", " + (i == 0 ? std::string("NULL") : std::to_string(i / 2)) +
                     ", 0)");
      rows.push_back("INSERT INTO cp VALUES (" + std::to_string(i % 6) + ", 'b" + std::to_string(i / 6) + "', 0)");
      rows.push_back("INSERT INTO cc VALUES (" + k + ", " + std::to_string(i % 6) + ", 'b" + std::to_string(i / 6) +
                     "')");
    }
    return rows;
  }

  qvtest::ScratchDatabase source_{"qvsafe_src"}, target_{"qvsafe_dst"};
  MYSQL* db_ = nullptr;
};

// The case a REPLACE got wrong: an update of a parent deleted its children on the target through
// ON DELETE CASCADE (and stopped on ON DELETE RESTRICT with error 1451). After updates, a key
// change and deletes of the parents, the children are what the source has.
TEST_F(SyncSafetyTest, ParentChangesKeepTheChildrenTheSourceHas) {
  Both({"CREATE TABLE p (id INT PRIMARY KEY, v VARCHAR(10))",
        "CREATE TABLE c (id INT PRIMARY KEY, pid INT NOT NULL, FOREIGN KEY (pid) REFERENCES p (id) "
        "ON DELETE CASCADE ON UPDATE CASCADE)",
        "CREATE TABLE r (id INT PRIMARY KEY, pid INT NOT NULL, FOREIGN KEY (pid) REFERENCES p (id) "
        "ON DELETE RESTRICT ON UPDATE CASCADE)",
        "INSERT INTO p VALUES (1, 'a'), (2, 'b')", "INSERT INTO c VALUES (10, 1), (11, 1), (12, 2)",
        "INSERT INTO r VALUES (20, 1), (21, 2)"});
  const std::vector<std::string> tables = {"p", "c", "r"};
  std::string out;
  ASSERT_EQ(Qv("track " + Url(source_.name()) + " --quiet", &out), 0) << out;

  OnSource("UPDATE p SET v = CONCAT(v, '!')");
  ASSERT_EQ(Sync(&out), 0) << out;
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM `" + target_.name() + "`.c"), "3");
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM `" + target_.name() + "`.r"), "2");
  EXPECT_EQ(TargetSums(tables), SourceSums(tables));

  // A parent's key change cascades to its children on the source; the children have no entry.
  OnSource("UPDATE p SET id = 7 WHERE id = 1");
  ASSERT_EQ(Sync(&out, ""), 0) << out;
  EXPECT_NE(out.find("p: 0 inserted, 0 updated, 0 deleted, 1 moved"), std::string::npos) << out;
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM `" + target_.name() + "`.c WHERE pid = 7"), "2");
  EXPECT_EQ(TargetSums(tables), SourceSums(tables));

  // A parent deleted: its children go with it through the cascade on the source.
  OnSource("DELETE FROM r WHERE pid = 2");
  OnSource("DELETE FROM p WHERE id = 2");
  ASSERT_EQ(Sync(&out), 0) << out;
  EXPECT_EQ(Scalar(db_, "SELECT GROUP_CONCAT(id ORDER BY id) FROM `" + target_.name() + "`.c"), "10,11");
  EXPECT_EQ(TargetSums(tables), SourceSums(tables));
  EXPECT_EQ(Entries(), "0");
}

// Random inserts, updates, deletes and key changes over the whole foreign-key schema, two rounds
// with a sync after each: every table ends equal.
TEST_F(SyncSafetyTest, ForeignKeySchemaRandomChangesEndEqual) {
  Both(kForeignKeySchema);
  Both(ForeignKeyRows());
  std::string out;
  ASSERT_EQ(Qv("track " + Url(source_.name()) + " --quiet", &out), 0) << out;
  MYSQL* writer = qvtest::ConnectRaw();
  mysql_select_db(writer, source_.name().c_str());
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 2; ++round) {
    int changed = 0;
    for (int i = 0; i < 1500; ++i)
      if (mysql_query(writer, RandomForeignKeyChange(random).c_str()) == 0 && mysql_affected_rows(writer) > 0)
        ++changed;
    ASSERT_GT(changed, 100);
    ASSERT_NE(TargetSums(kForeignKeyTables), SourceSums(kForeignKeyTables));
    ASSERT_EQ(Sync(&out), 0) << out;
    EXPECT_EQ(TargetSums(kForeignKeyTables), SourceSums(kForeignKeyTables)) << "round " << round << AllDifferences();
    EXPECT_EQ(Entries(), "0");
  }
  mysql_close(writer);
}

// A copy made after track holds each row where it was at the copy's moment, which can be a key
// between the one the row had at track and the one it has at the sync. That key must reach the
// sync too: the target's row there (with the children a cascade wrote for it) is otherwise
// left for ever. Parents keyed by id with children under ON DELETE / ON UPDATE CASCADE.
TEST_F(SyncSafetyTest, RowsTheCopyHeldAtKeysLeftSinceAreSynced) {
  const struct {
    const char* what;
    std::vector<std::string> beforeCopy, afterCopy;
  } cases[] = {
      {"tracked row moved twice", {"UPDATE p SET id = 10 WHERE id = 1"}, {"UPDATE p SET id = 20 WHERE id = 10"}},
      {"tracked row moved and deleted", {"UPDATE p SET id = 10 WHERE id = 1"}, {"DELETE FROM p WHERE id = 10"}},
      {"tracked row moved, moved back", {"UPDATE p SET id = 10 WHERE id = 1"}, {"UPDATE p SET id = 1 WHERE id = 10"}},
      {"new row moved and deleted",
       {"INSERT INTO p VALUES (5, 'n')", "INSERT INTO c VALUES (50, 5)"},
       {"UPDATE p SET id = 6 WHERE id = 5", "DELETE FROM p WHERE id = 6"}},
      {"new row moved twice",
       {"INSERT INTO p VALUES (5, 'n')", "UPDATE p SET id = 6 WHERE id = 5"},
       {"UPDATE p SET id = 7 WHERE id = 6"}},
      {"new row moved onto a deleted row's key",
       {"INSERT INTO p VALUES (5, 'n')", "DELETE FROM p WHERE id = 2"},
       {"UPDATE p SET id = 2 WHERE id = 5"}},
      {"rows shifted by one statement",
       {"UPDATE p SET id = id + 10 ORDER BY id DESC"},
       {"UPDATE p SET id = id + 10 ORDER BY id DESC", "DELETE FROM p WHERE id = 13"}},
  };
  const std::vector<std::string> tables = {"p", "c"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    qvtest::ScratchDatabase source("qvsafe_mid"), target("qvsafe_midt");
    qvtest::RawExec(db_, "USE `" + source.name() + "`");
    for (const char* statement :
         {"CREATE TABLE p (id INT PRIMARY KEY, v VARCHAR(10))",
          "CREATE TABLE c (id INT PRIMARY KEY, pid INT NOT NULL, FOREIGN KEY (pid) REFERENCES p (id) "
          "ON DELETE CASCADE ON UPDATE CASCADE)",
          "INSERT INTO p VALUES (1, 'a'), (2, 'b'), (3, 'c')",
          "INSERT INTO c VALUES (10, 1), (11, 1), (12, 2), (13, 3)"})
      qvtest::RawExec(db_, statement);
    std::string out;
    ASSERT_EQ(Qv("track " + Url(source.name()) + " --quiet", &out), 0) << out;
    for (const std::string& statement : c.beforeCopy) qvtest::RawExec(db_, statement);
    ASSERT_EQ(Qv("copy " + Url(source.name()) + " " + Url(target.name()) + " --quiet", &out), 0) << out;
    qvtest::RawExec(db_, "USE `" + source.name() + "`");
    for (const std::string& statement : c.afterCopy) qvtest::RawExec(db_, statement);
    ASSERT_EQ(Qv("sync " + Url(source.name()) + " " + Url(target.name()) + " --quiet", &out), 0) << out;
    EXPECT_EQ(synctest::Checksums(db_, target.name(), tables), synctest::Checksums(db_, source.name(), tables));
    EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM `" + source.name() + "`.history_store"), "0");
  }
}

// The workflow with writers throughout: track, copy, two syncs, a sync killed midway; once the
// writers stop, one more sync leaves every table equal.
TEST_F(SyncSafetyTest, WritersThroughTrackCopyAndSyncsEndEqual) {
  qvtest::RawExec(db_, "USE `" + source_.name() + "`");
  for (const std::string& statement : kForeignKeySchema) qvtest::RawExec(db_, statement);
  for (const std::string& statement : ForeignKeyRows()) qvtest::RawExec(db_, statement);
  std::string out;
  std::atomic<bool> writing{true};
  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w)
    writers.emplace_back([&, w] {
      MYSQL* c = qvtest::ConnectRaw();
      mysql_select_db(c, source_.name().c_str());
      std::mt19937 random(std::random_device{}() + static_cast<unsigned>(w));
      while (writing) {
        mysql_query(c, RandomForeignKeyChange(random).c_str());
        usleep(300);
      }
      mysql_close(c);
    });
  EXPECT_EQ(Qv("track " + Url(source_.name()) + " --quiet", &out), 0) << out;
  EXPECT_EQ(Qv("copy " + Url(source_.name()) + " " + Url(target_.name()) + " --quiet --overwrite", &out), 0) << out;
  const std::string afterCopy = Rows("SELECT table_name, pk_date_src, pk_date_dest, record_state FROM `" +
                                     source_.name() + "`.history_store ORDER BY table_name, pk_date_src");
  EXPECT_EQ(Sync(&out), 0) << out;
  EXPECT_EQ(Sync(&out, " --quiet --batch 20"), 0) << out;
  const pid_t child = synctest::Start("sync " + Url(source_.name()) + " " + Url(target_.name()) + " --batch 5");
  // Killed at a random moment of its first 250 ms, unless it is done by then.
  int status = 0;
  if (!synctest::WaitForExit(
          child, synctest::Clock::now() + std::chrono::microseconds(50000 + std::random_device{}() % 200000), status)) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  usleep(200000);
  writing = false;
  for (auto& t : writers) t.join();
  const std::string before = Rows("SELECT table_name, pk_date_src, pk_date_dest, record_state FROM `" + source_.name() +
                                  "`.history_store ORDER BY table_name, pk_date_src");
  ASSERT_EQ(Sync(&out), 0) << out;
  EXPECT_EQ(TargetSums(kForeignKeyTables), SourceSums(kForeignKeyTables))
      << AllDifferences() << "entries before the last sync:\n"
      << before << "entries after the copy:\n"
      << afterCopy;
  EXPECT_EQ(Entries(), "0");
}

// A trigger of the target runs for every row the sync writes: one copied from the source would
// write its rows a second time (they come from the source with their own entries). The sync
// refuses it, and runs beside one that leaves the sync's sessions alone.
TEST_F(SyncSafetyTest, TargetTriggersAreRefusedUnlessTheyLeaveTheSyncAlone) {
  Both({"CREATE TABLE orders (id INT PRIMARY KEY, v INT)",
        "CREATE TABLE audit (n INT AUTO_INCREMENT PRIMARY KEY, oid INT)",
        "CREATE TRIGGER orders_audit AFTER INSERT ON orders FOR EACH ROW INSERT INTO audit (oid) VALUES (NEW.id)"});
  const std::vector<std::string> tables = {"orders", "audit"};
  std::string out;
  ASSERT_EQ(Qv("track " + Url(source_.name()) + " --quiet", &out), 0) << out;
  OnSource("INSERT INTO orders VALUES (1, 1), (2, 2), (3, 3)");
  ASSERT_EQ(Scalar(db_, "SELECT COUNT(*) FROM `" + source_.name() + "`.audit"), "3");

  EXPECT_EQ(Sync(&out), 1) << out;
  EXPECT_NE(out.find("the target's table orders has the trigger orders_audit"), std::string::npos) << out;
  EXPECT_NE(out.find("IF @qvconvert_sync IS NULL THEN"), std::string::npos) << out;
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM `" + target_.name() + "`.orders"), "0");
  EXPECT_EQ(Entries(), "6");

  qvtest::RawExec(db_, "USE `" + target_.name() + "`");
  qvtest::RawExec(db_, "DROP TRIGGER orders_audit");
  qvtest::RawExec(db_,
                  "CREATE TRIGGER orders_audit AFTER INSERT ON orders FOR EACH ROW BEGIN "
                  "IF @qvconvert_sync IS NULL THEN INSERT INTO audit (oid) VALUES (NEW.id); END IF; END");
  ASSERT_EQ(Sync(&out), 0) << out;
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM `" + target_.name() + "`.audit"), "3");
  EXPECT_EQ(TargetSums(tables), SourceSums(tables));
  // The target's own writers still run it.
  qvtest::RawExec(db_, "INSERT INTO `" + target_.name() + "`.orders VALUES (9, 9)");
  EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM `" + target_.name() + "`.audit"), "4");
}

TEST_F(SyncSafetyTest, UntrackedSourceSaysTrackFirst) {
  Both({"CREATE TABLE t (id INT PRIMARY KEY)"});
  std::string out;
  EXPECT_EQ(Sync(&out), 1) << out;
  EXPECT_NE(out.find("run qvconvert track first"), std::string::npos) << out;
  EXPECT_EQ(out.find("doesn't exist"), std::string::npos) << out;
}

// What sync did, per table and in all; a user allowed three connections gets a sync with
// fewer connections, not "Too many connections".
TEST_F(SyncSafetyTest, ReportsWhatItDidAndFitsAConnectionLimit) {
  Both({"CREATE TABLE t (id INT PRIMARY KEY, v INT)", "CREATE TABLE u (id INT PRIMARY KEY)",
        "INSERT INTO t VALUES (1, 1), (2, 2), (3, 3)", "INSERT INTO u VALUES (1)"});
  std::string out;
  ASSERT_EQ(Qv("track " + Url(source_.name()) + " --quiet", &out), 0) << out;
  OnSource("INSERT INTO t VALUES (4, 4)");
  OnSource("UPDATE t SET v = 20 WHERE id = 2");
  OnSource("DELETE FROM t WHERE id = 3");
  OnSource("UPDATE t SET id = 10 WHERE id = 1");
  OnSource("INSERT INTO u VALUES (2)");

  const std::string user = "qvlimit" + std::to_string(getpid());
  const std::string password = "qvl-" + std::to_string(std::random_device{}());
  qvtest::RawExec(db_, "CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "' WITH MAX_USER_CONNECTIONS 3");
  qvtest::RawExec(db_, "GRANT ALL ON `" + source_.name() + "`.* TO '" + user + "'@'%'");
  qvtest::RawExec(db_, "GRANT ALL ON `" + target_.name() + "`.* TO '" + user + "'@'%'");
  env_.Set("QV_SOURCE_PASSWORD", password);
  env_.Set("QV_TARGET_PASSWORD", password);
  const int code = Qv("sync " + Url(source_.name(), 0, user) + " " + Url(target_.name(), 0, user), &out);
  env_.Set("QV_SOURCE_PASSWORD", qvtest::Server().password);
  env_.Set("QV_TARGET_PASSWORD", qvtest::Server().password);
  qvtest::RawExec(db_, "DROP USER '" + user + "'@'%'");
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("t: 1 inserted, 1 updated, 1 deleted, 1 moved"), std::string::npos) << out;
  EXPECT_NE(out.find("u: 1 inserted, 0 updated, 0 deleted, 0 moved"), std::string::npos) << out;
  EXPECT_NE(out.find("to 2 tables: 2 inserted, 1 updated, 1 deleted, 1 moved"), std::string::npos) << out;
  EXPECT_EQ(TargetSums({"t", "u"}), SourceSums({"t", "u"}));
}

// A server that allows ten connections, most of them taken by other clients: the sync opens only
// what the server has room for, and never meets "Too many connections".
TEST_F(SyncSafetyTest, AServerWithFewConnectionsGetsASyncWithFewer) {
  OwnServer server("--max-connections=10");
  ASSERT_TRUE(server.Up()) << "the test's own server did not start";
  MYSQL* admin = server.Connect();
  ASSERT_NE(admin, nullptr);
  for (const char* statement :
       {"CREATE DATABASE few_src", "CREATE DATABASE few_dst", "USE few_src",
        "CREATE TABLE p (id INT PRIMARY KEY, v INT)",
        "CREATE TABLE c (id INT PRIMARY KEY, pid INT NOT NULL, FOREIGN KEY (pid) REFERENCES p (id) "
        "ON DELETE CASCADE ON UPDATE CASCADE)",
        "INSERT INTO p SELECT seq, seq FROM seq_1_to_3000",
        "INSERT INTO c SELECT seq, 1 + seq % 3000 FROM seq_1_to_3000"})
    qvtest::RawExec(admin, statement);
  const auto url = [&](const std::string& database) { return Url(database, server.Port(), "qvtest"); };
  env_.Set("QV_SOURCE_PASSWORD", server.Password());
  env_.Set("QV_TARGET_PASSWORD", server.Password());
  std::string out;
  EXPECT_EQ(Qv("track " + url("few_src") + " --quiet", &out), 0) << out;
  EXPECT_EQ(Qv("copy " + url("few_src") + " " + url("few_dst") + " --quiet", &out), 0) << out;
  // Other clients: none, then all but the two connections the sync needs (with this one).
  for (const int others : {0, 7}) {
    SCOPED_TRACE(std::to_string(others) + " other clients");
    for (const std::string& statement :
         {"UPDATE p SET v = v + 1 WHERE id % 3 = " + std::to_string(others % 3),
          "DELETE FROM p WHERE id % 50 = " + std::to_string(others),
          "UPDATE p SET id = id + 10000 WHERE id % 97 = " + std::to_string(others),
          "INSERT INTO p SELECT " + std::to_string(20000 + 1000 * others) + " + seq, seq FROM seq_1_to_500"})
      qvtest::RawExec(admin, statement);
    std::vector<MYSQL*> clients;
    for (int i = 0; i < others; ++i) clients.push_back(server.Connect());
    const int code = Qv("sync " + url("few_src") + " " + url("few_dst") + " --batch 100", &out);
    for (MYSQL* client : clients)
      if (client) mysql_close(client);
    EXPECT_EQ(std::count(clients.begin(), clients.end(), nullptr), 0);
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out.find("Too many connections"), std::string::npos) << out;
    EXPECT_EQ(synctest::Checksums(admin, "few_dst", std::vector<std::string>{"p", "c"}),
              synctest::Checksums(admin, "few_src", std::vector<std::string>{"p", "c"}));
    EXPECT_EQ(Scalar(admin, "SELECT COUNT(*) FROM few_src.history_store"), "0");
  }
  mysql_close(admin);
  env_.Set("QV_SOURCE_PASSWORD", qvtest::Server().password);
  env_.Set("QV_TARGET_PASSWORD", qvtest::Server().password);
}

// Keys whose texts could not tell two rows apart in history_store are refused before anything
// is created; a key of a VARCHAR(255) fits.
TEST_F(SyncSafetyTest, TrackRefusesKeysItCannotTellApart) {
  struct Case {
    const char* table;
    const char* message;
  };
  const Case cases[] = {
      {"CREATE TABLE k (u INT NULL, v INT, UNIQUE KEY (u))", "may hold NULL in column u"},
      {"CREATE TABLE k (c VARCHAR(700) PRIMARY KEY)", "its key texts can be 707 characters long, more than the 640"},
      {"CREATE TABLE k (id VARBINARY(16) PRIMARY KEY)", "key column id holds bytes"},
      {"CREATE TABLE k (t TIMESTAMP PRIMARY KEY)", "key column t is a TIMESTAMP"},
      {"CREATE TABLE k (id INT PRIMARY KEY, j JSON, UNIQUE KEY (j(20)))", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    qvtest::ScratchDatabase scratch("qvsafe_keys");
    qvtest::RawExec(db_, "USE `" + scratch.name() + "`");
    qvtest::RawExec(db_, c.table);
    std::string out;
    const int code = Qv("track " + Url(scratch.name()), &out);
    if (!c.message) {
      EXPECT_EQ(code, 0) << out;
      continue;
    }
    EXPECT_EQ(code, 1) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(
        Scalar(db_, "SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '" + scratch.name() + "'"),
        "0");
    EXPECT_EQ(Scalar(db_, "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + scratch.name() +
                              "' AND TABLE_NAME = 'history_store'"),
              "0");
  }

  // Long keys that share their first 300 characters stay apart.
  Both({"CREATE TABLE wide (c VARCHAR(255) PRIMARY KEY, v INT)"});
  std::string out;
  ASSERT_EQ(Qv("track " + Url(source_.name()) + " --quiet", &out), 0) << out;
  for (int i = 0; i < 5; ++i)
    OnSource("INSERT INTO wide VALUES (CONCAT(REPEAT('x', 250), " + std::to_string(i) + "), 1)");
  OnSource("UPDATE wide SET v = 2 WHERE c LIKE '%3'");
  EXPECT_EQ(Entries(), "5");
  ASSERT_EQ(Sync(&out), 0) << out;
  EXPECT_EQ(TargetSums({"wide"}), SourceSums({"wide"}));
}

// An UPDATE IGNORE that skips rows whose new key is taken: the server runs the update trigger
// for the skipped rows too, with the key they did not get. They leave no entry, and the sync
// ends equal.
TEST_F(SyncSafetyTest, UpdateIgnoreThatSkipsKeyChangesConverges) {
  Both({"CREATE TABLE u (id INT PRIMARY KEY, v INT)", "INSERT INTO u VALUES (1, 1), (2, 2), (3, 3), (5, 5)"});
  std::string out;
  ASSERT_EQ(Qv("track " + Url(source_.name()) + " --quiet", &out), 0) << out;
  OnSource("UPDATE IGNORE u SET id = id + 1 ORDER BY id");
  ASSERT_EQ(Scalar(db_, "SELECT GROUP_CONCAT(id ORDER BY id) FROM `" + source_.name() + "`.u"), "1,2,4,6");
  EXPECT_EQ(Scalar(db_, "SELECT GROUP_CONCAT(pk_date_dest ORDER BY pk_date_dest) FROM `" + source_.name() +
                            "`.history_store"),
            "<id>3</id>,<id>5</id>");
  ASSERT_EQ(Sync(&out), 0) << out;
  EXPECT_EQ(TargetSums({"u"}), SourceSums({"u"}));
}

}  // namespace
