// A copy into a live database leaves no table under a final name that looks complete: its
// tables are made and filled under names of the run's own and put in place together once every
// row is in. A copy killed in the middle of its rows leaves only those names (which a later copy
// names, and never drops); a copy that fails or is interrupted leaves the target as it was, the
// old tables and rows of --overwrite too.
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_server.h"
#include "tests/support/tool_process.h"
#include "tests/support/tool_run.h"
#include "tests/support/wait.h"

namespace {

using qvtest::BackgroundRun;
using qvtest::RunResult;

// The rows of `b` come slowly (a few milliseconds a row, fifty rows to a chunk): a run is
// still reading them seconds after it began, and stops between two chunks.
const std::string kSlowRows = "b:SLEEP(0.002) = 0";
// The rows of `b` past the first half fail on the source.
const std::string kFailingRows = "b:IF(id > 2000, (SELECT 1 UNION SELECT 2), 1) = 1";

double StopSeconds(double plain) { return std::getenv("QV_TEST_SANITIZED") ? plain * 5 : plain; }

class StagedCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_REQUIRE_SERVER();
    db_ = qvtest::ConnectRaw();
    ASSERT_NE(db_, nullptr);
    const std::string s = "`" + source_.name() + "`.";
    for (const std::string& statement : {
             "CREATE TABLE " + s + "a (id INT PRIMARY KEY, v VARCHAR(20), KEY kv (v)) ENGINE=InnoDB",
             "CREATE TABLE " + s +
                 "b (id INT PRIMARY KEY, a INT, CONSTRAINT fk_b FOREIGN KEY (a) REFERENCES a (id)) ENGINE=InnoDB",
             "INSERT INTO " + s +
                 "a WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                 "SELECT i, CONCAT('new ', i) FROM n",
             "INSERT INTO " + s + "b SELECT id + 1000 * k, id FROM " + s +
                 "a, (SELECT 0 AS k UNION SELECT 1 UNION SELECT 2 UNION SELECT 3) AS k",
             "CREATE TRIGGER " + s + "tr BEFORE INSERT ON " + s + "b FOR EACH ROW SET NEW.a = NEW.a",
         })
      qvtest::RawExec(db_, statement);
    // In the database, so that the view names its table as one of its own.
    ASSERT_EQ(mysql_select_db(db_, source_.name().c_str()), 0) << mysql_error(db_);
    qvtest::RawExec(db_, "CREATE VIEW va AS SELECT id FROM a");
  }
  void TearDown() override {
    if (db_) mysql_close(db_);
  }

  // Old tables in the target, with rows, a view and a trigger of their own, for --overwrite.
  void MakeOldTables() {
    const std::string t = "`" + target_.name() + "`.";
    for (const std::string& statement : {
             "CREATE TABLE " + t + "a (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB",
             "CREATE TABLE " + t +
                 "b (id INT PRIMARY KEY, a INT, CONSTRAINT fk_b FOREIGN KEY (a) REFERENCES a (id)) ENGINE=InnoDB",
             "INSERT INTO " + t + "a VALUES (1, 'old 1'), (2, 'old 2'), (3, 'old 3')",
             "INSERT INTO " + t + "b VALUES (1, 1), (2, 2), (3, 3)",
             "CREATE VIEW " + t + "va AS SELECT v FROM " + t + "a",
             "CREATE TRIGGER " + t + "tr BEFORE INSERT ON " + t + "b FOR EACH ROW SET NEW.a = NEW.a + 0",
         })
      qvtest::RawExec(db_, statement);
  }

  // What the target holds: its tables, views, triggers and foreign keys, and the rows of a and b.
  std::string Snapshot() {
    const std::string in = "'" + target_.name() + "'";
    std::string all =
        qvtest::Query(db_, "SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = " + in +
                               " ORDER BY 1") +
        qvtest::Query(db_, "SELECT TABLE_NAME, VIEW_DEFINITION FROM information_schema.VIEWS WHERE TABLE_SCHEMA = " +
                               in + " ORDER BY 1") +
        qvtest::Query(db_,
                      "SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, ACTION_STATEMENT FROM information_schema.TRIGGERS "
                      "WHERE TRIGGER_SCHEMA = " +
                          in + " ORDER BY 1") +
        qvtest::Query(db_,
                      "SELECT CONSTRAINT_NAME, TABLE_NAME, REFERENCED_TABLE_NAME FROM "
                      "information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = " +
                          in + " ORDER BY 1");
    for (const char* table : {"a", "b"})
      if (all.find(table + std::string("|BASE TABLE|")) != std::string::npos)
        all += qvtest::Query(db_, "SELECT * FROM `" + target_.name() + "`.`" + table + "` ORDER BY 1 LIMIT 5") +
               qvtest::Query(db_, "SELECT COUNT(*) FROM `" + target_.name() + "`.`" + table + "`");
    return all;
  }

  // The tables of the target named as the copy names the tables it makes and fills.
  std::vector<std::string> StagedTables() {
    return qvtest::Column(db_, "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                                   target_.name() + "' AND TABLE_NAME LIKE '\\_qvconvert\\_%' ORDER BY 1");
  }

  // Whether the run reads the slow rows of b from the source now.
  bool ReadingSlowRows() {
    return qvtest::Scalar(db_,
                          "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND DB = '" +
                              source_.name() + "' AND INFO LIKE '%SLEEP(0.002)%'") != "0";
  }

  std::vector<std::string> Copy(const std::vector<std::string>& more) {
    std::vector<std::string> arguments = {"copy", qvtest::Url(source_.name()), qvtest::Url(target_.name()),
                                          "--no-defaults"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }
  // A copy run to its end, with the test server's password for both sides.
  RunResult RunCopy(const std::string& more) {
    const auto& s = qvtest::Server();
    return qvtest::Shell(qvtest::QvconvertBinary() + " copy " + qvtest::ShellQuote(qvtest::Url(source_.name())) + " " +
                             qvtest::ShellQuote(qvtest::Url(target_.name())) + " --no-defaults " + more,
                         {"QV_SOURCE_PASSWORD=" + s.password, "QV_TARGET_PASSWORD=" + s.password});
  }

  qvtest::ScratchDatabase source_{"qvstaged_src"}, target_{"qvstaged_dst"};
  MYSQL* db_ = nullptr;
};

TEST_F(StagedCopy, AKilledCopyLeavesNoTableUnderAFinalNameOnlyItsOwnWhichALaterCopyNames) {
  BackgroundRun run(Copy({"--jobs", "1", "--chunk", "50", "--where", kSlowRows}));
  ASSERT_TRUE(qvtest::WaitUntil([&] { return ReadingSlowRows() || !run.Running(); }, std::chrono::seconds(60)));
  ASSERT_TRUE(run.Running()) << run.Stop(SIGKILL).err;
  run.Stop(SIGKILL);

  // Neither a nor b, whose rows were all in, looks copied: both stay under the run's names.
  const std::vector<std::string> left = StagedTables();
  ASSERT_EQ(left.size(), 2u) << Snapshot();
  const std::regex form("_qvconvert_new_[0-9a-f]{12}_[0-9]+");
  for (const std::string& name : left) EXPECT_TRUE(std::regex_match(name, form)) << name;
  EXPECT_EQ(qvtest::Scalar(db_, "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                                    target_.name() + "' AND TABLE_NAME NOT LIKE '\\_qvconvert\\_%'"),
            "0")
      << Snapshot();

  // The next copy names them and leaves them alone.
  const RunResult again = RunCopy("--quiet");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  for (const std::string& name : left)
    EXPECT_NE(again.err.find("qvconvert: warning: table `" + name +
                             "`: left by a copy that was killed before its tables were complete; it is no table of "
                             "the source and may be dropped"),
              std::string::npos)
        << again.err;
  EXPECT_EQ(StagedTables(), left);
  EXPECT_EQ(qvtest::Scalar(db_, "SELECT COUNT(*) FROM `" + target_.name() + "`.b"), "4000");
}

TEST_F(StagedCopy, AnInterruptedCopyLeavesTheTargetAsItWas) {
  struct Case {
    const char* what;
    bool overwrite;
  };
  for (const Case& c : {Case{"into an empty database", false}, Case{"over old tables with --overwrite", true}}) {
    SCOPED_TRACE(c.what);
    if (c.overwrite) MakeOldTables();
    const std::string before = Snapshot();
    std::vector<std::string> arguments = {"--jobs", "2", "--chunk", "50", "--where", kSlowRows};
    if (c.overwrite) arguments.push_back("--overwrite");
    BackgroundRun run(Copy(arguments));
    ASSERT_TRUE(qvtest::WaitUntil([&] { return ReadingSlowRows() || !run.Running(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(run.Running()) << run.Stop(SIGKILL).err;
    const RunResult stopped = run.Stop(SIGINT);
    EXPECT_EQ(stopped.exitCode, 130) << stopped.err;
    EXPECT_LT(stopped.seconds, StopSeconds(3.0));
    EXPECT_NE(stopped.err.find("qvconvert: interrupted before the copied tables were put in place: not copied: a, b; "
                               "the target's tables are as they were (run the copy again)"),
              std::string::npos)
        << stopped.err;
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(StagedCopy, AFailingCopyLeavesTheTargetAsItWasAndCanSimplyRunAgain) {
  // A sequence is made before the tables (a column may take its next value): a run that fails
  // drops it with them.
  qvtest::RawExec(db_, "CREATE SEQUENCE `" + source_.name() + "`.sq START WITH 7");
  struct Case {
    const char* what;
    bool overwrite;
  };
  for (const Case& c : {Case{"into an empty database", false}, Case{"over old tables with --overwrite", true}}) {
    SCOPED_TRACE(c.what);
    if (c.overwrite) MakeOldTables();
    const std::string before = Snapshot();
    const std::string overwrite = c.overwrite ? " --overwrite" : "";
    const RunResult failed = RunCopy("--quiet --chunk 100 --where " + qvtest::ShellQuote(kFailingRows) + overwrite);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_NE(failed.err.find("qvconvert: source, table \"b\": Error 1242: Subquery returns more than 1 row (nothing "
                              "was put in place: the target's tables are as they were)"),
              std::string::npos)
        << failed.err;
    EXPECT_EQ(Snapshot(), before);
    // Nothing of the failed run is in the way of the next.
    const RunResult again = RunCopy("--quiet" + overwrite);
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(qvtest::Scalar(db_, "SELECT COUNT(*) FROM `" + target_.name() + "`.b"), "4000");
    EXPECT_EQ(qvtest::Scalar(db_, "SELECT v FROM `" + target_.name() + "`.a WHERE id = 3"), "new 3");
    EXPECT_EQ(StagedTables(), std::vector<std::string>{});
    qvtest::RawExec(db_, "DROP DATABASE `" + target_.name() + "`");
    qvtest::RawExec(db_, "CREATE DATABASE `" + target_.name() + "`");
  }
}

TEST_F(StagedCopy, TheOldTablesStayWhenTheyCannotBeReplaced) {
  MakeOldTables();
  // A session's transaction holds an old table (its metadata lock; a LOCK TABLES would also
  // hold up the read barriers of other tests' copies, and every DDL behind them): the statement
  // that puts the copied tables in place waits for it until the timeout, and nothing is changed.
  MYSQL* holder = qvtest::ConnectRaw();
  ASSERT_NE(holder, nullptr);
  const std::string before = Snapshot();
  qvtest::RawExec(holder, "START TRANSACTION");
  qvtest::RawExec(holder, "SELECT COUNT(*) FROM `" + target_.name() + "`.a");
  RunResult run = RunCopy("--quiet --overwrite --timeout 2");
  qvtest::RawExec(holder, "COMMIT");
  mysql_close(holder);
  EXPECT_EQ(run.exitCode, 1);
  // Mostly it is the RENAME that waits; a listing of the database's tables may wait first,
  // where the server has to open the held table again to answer it, for whichever table it
  // lists then.
  EXPECT_NE(run.err.find("Error 1205: Lock wait timeout exceeded"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(nothing was put in place: the target's tables are as they were)"), std::string::npos)
      << run.err;
  EXPECT_EQ(Snapshot(), before);

  // A table the copy does not replace references an old one: InnoDB's key would follow the
  // old table aside, so the copy is refused before anything is changed.
  qvtest::RawExec(db_, "CREATE TABLE `" + target_.name() +
                           "`.outside (id INT PRIMARY KEY, a INT, CONSTRAINT fk_outside FOREIGN KEY (a) REFERENCES "
                           "a (id)) ENGINE=InnoDB");
  const std::string withOutside = Snapshot();
  run = RunCopy("--quiet --overwrite --tables a,b");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("qvconvert: target, table \"a\": table \"outside\" references it by its foreign key "
                         "`fk_outside`, which --overwrite would leave without its table"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Snapshot(), withOutside);
}

// Killed at any moment, a copy leaves under the final names either nothing or the old tables
// (with --overwrite), or every copied table whole: never a mix, never a table part-filled. One
// short run of kills here; tests/tools/staged_copy_stress.sh [RUNS] runs many against a private
// server (QV_STAGED_STRESS_RUNS, QV_STAGED_STRESS_SEED).
TEST_F(StagedCopy, KilledAtAnyMomentTheTargetHoldsTheOldTablesOrTheNewOnesWhole) {
  const char* runsText = std::getenv("QV_STAGED_STRESS_RUNS");
  const int runs = runsText ? std::atoi(runsText) : 4;
  const char* seedText = std::getenv("QV_STAGED_STRESS_SEED");
  const unsigned seed = seedText ? static_cast<unsigned>(std::atoi(seedText)) : std::random_device()();
  std::printf("stress seed %u, %d runs\n", seed, runs);
  std::mt19937 random(seed);
  auto sums = [&] { return qvtest::Checksums(db_, target_.name(), {"a", "b"}); };
  auto reset = [&](bool old) {
    qvtest::RawExec(db_, "DROP DATABASE `" + target_.name() + "`");
    qvtest::RawExec(db_, "CREATE DATABASE `" + target_.name() + "`");
    if (old) MakeOldTables();
  };
  // The sums of the old tables and of a whole copy, and how long a copy takes.
  reset(true);
  const std::string old = sums();
  const auto start = std::chrono::steady_clock::now();
  const RunResult whole = RunCopy("--quiet --overwrite");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const std::string copied = sums();
  ASSERT_NE(old, copied);
  int notYet = 0, inPlace = 0;
  for (int run = 0; run < runs; ++run) {
    const bool overwrite = run % 2 == 0;
    SCOPED_TRACE("run " + std::to_string(run) + (overwrite ? " with --overwrite" : " into an empty database"));
    reset(overwrite);
    const std::string before = sums();
    std::vector<std::string> arguments = {"--quiet", "--jobs", std::to_string(1 + run % 3)};
    if (overwrite) arguments.push_back("--overwrite");
    BackgroundRun copy(Copy(arguments));
    std::this_thread::sleep_for(
        std::chrono::duration<double>(std::uniform_real_distribution<double>(0.0, seconds * 1.2)(random)));
    const RunResult killed = copy.Stop(SIGKILL);
    const std::string after = sums();
    // Both tables old (or missing), or both copied whole.
    EXPECT_TRUE(after == before || after == copied)
        << "before: " << before << "\nafter: " << after << "\ncopied: " << copied << "\n"
        << killed.err;
    ++(after == copied ? inPlace : notYet);
  }
  std::printf("stress: %d runs killed before the tables were in place, %d after\n", notYet, inPlace);
}

}  // namespace
