// A target table without transactions (MyISAM) keeps the rows a refused multi-row statement
// wrote before the refused row: a copy that stops says which rows are on the target, and with
// --on-error skip the rows go one by one, so that the count and the reject file are exact.
#include <gtest/gtest.h>
#include <mysql.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/test_server.h"
#include "tests/support/tool_script.h"

namespace {

using namespace qvtest::script;

constexpr char kSource[] =
    "CREATE TABLE t (id INT PRIMARY KEY, v INT) ENGINE=InnoDB;"
    "INSERT INTO t SELECT seq, seq FROM seq_1_to_200;";
// The target's column holds up to 127: rows 128 to 200 are refused, the first of them as the
// 28th row of the second statement of 100 rows.
constexpr char kTarget[] = "CREATE TABLE t (id INT PRIMARY KEY, v TINYINT) ENGINE=MyISAM;";

TEST(NonTransactionalTarget, AStoppedCopySaysWhichRowsOfTheRefusedStatementAreOnTheTarget) {
  QV_REQUIRE_SERVER();
  struct Case {
    std::string target, message, rows;
  };
  const Case cases[] = {
      // The server names the refused row by its place in the statement.
      {kTarget,
       "the row (id=128) was refused: Error 1264: Out of range value for column 'v' at row 28; of its statement the "
       "rows before it, (id=101) to (id=127), are on the target (the table has no transactions: engine MyISAM)",
       "127\t1\t127"},
      // It does not: the rows the table holds tell (a row there before the copy takes key 150).
      {"CREATE TABLE t (id INT PRIMARY KEY, v INT) ENGINE=MyISAM; INSERT INTO t VALUES (150, 0);",
       "the row (id=150) was refused: Error 1062: Duplicate entry '150' for key 'PRIMARY'; of its statement the rows "
       "before it, (id=101) to (id=149), are on the target (the table has no transactions: engine MyISAM)",
       "150\t1\t150"},
  };
  for (const Case& c : cases) {
    qvtest::ScratchDatabase source("qvmyisam_src"), target("qvmyisam_dst");
    Exec(source.name(), kSource);
    Exec(target.name(), c.target);
    const RunResult copy =
        Qvconvert("copy " + MysqlUrl(source.name()) + " " + MysqlUrl(target.name()) + " --no-structure --bulk 100");
    EXPECT_EQ(copy.exitCode, 1);
    EXPECT_NE(copy.err.find(c.message), std::string::npos) << copy.err;
    EXPECT_EQ(Ask(target.name(), "SELECT COUNT(*), MIN(id), MAX(id) FROM t"), c.rows);
  }
}

TEST(NonTransactionalTarget, SkippedRowsAreExactlyTheRefusedOnes) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase source("qvmyisam_src"), target("qvmyisam_dst");
  Exec(source.name(), kSource);
  Exec(target.name(), kTarget);
  const std::string rejects = TempDir() + "/rejects.sql";
  const RunResult copy = Qvconvert("copy " + MysqlUrl(source.name()) + " " + MysqlUrl(target.name()) +
                                   " --no-structure --bulk 100 --on-error skip --reject-file " + rejects);
  EXPECT_EQ(copy.exitCode, 1);
  EXPECT_NE(copy.err.find("73 rows were refused"), std::string::npos) << copy.err;
  EXPECT_EQ(Ask(target.name(), "SELECT COUNT(*), MIN(id), MAX(id) FROM t"), "127\t1\t127");
  // Once the cause is fixed the reject file loads the rest, and no row twice.
  Exec(target.name(), "ALTER TABLE t MODIFY v INT");
  const RunResult load = Shell(Mariadb(target.name()) + " < " + rejects);
  ASSERT_EQ(load.exitCode, 0) << load.err;
  EXPECT_EQ(Ask(target.name(), "SELECT COUNT(*), SUM(v = id) FROM t"), "200\t200");
}

}  // namespace
