// --where as users run it: the built binary copies and dumps only the matching rows of MySQL,
// SQLite and PostgreSQL sources, with the key-range readers, the keyset paging and --jobs, and
// refuses conditions that would change its statements before anything is touched.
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

// What the rows of a table add up to, to compare a filtered copy with its source.
constexpr char kSummary[] =
    "SELECT COUNT(*), COALESCE(SUM(id), 0), COALESCE(SUM(CRC32(CONCAT_WS('|', id, grp, name))), 0) FROM ";

// A table of 2000 rows keyed by an integer (read in key ranges with --chunk 100), one keyed by
// two columns (paged by its whole key), one left whole.
constexpr char kMysqlFixture[] =
    "CREATE TABLE items (id INT PRIMARY KEY, grp INT NOT NULL, name VARCHAR(40));"
    "INSERT INTO items SELECT seq, seq % 7, CONCAT(IF(seq % 11 = 0, 'x', 'n'), seq) FROM seq_1_to_2000;"
    "CREATE TABLE pairs (id INT NOT NULL, grp INT NOT NULL, name VARCHAR(40), PRIMARY KEY (grp, id));"
    "INSERT INTO pairs SELECT seq, seq % 5, CONCAT('p', seq) FROM seq_1_to_1500;"
    "CREATE TABLE whole (id INT PRIMARY KEY, grp INT, name VARCHAR(40));"
    "INSERT INTO whole VALUES (1, 1, 'a'), (2, 2, 'b');"
    "ANALYZE TABLE items, pairs;";

// An OR in the condition: joined to the key bounds without its parentheses it would take rows
// of other ranges twice, or out of range.
const std::string kItems = "items:grp = 1 OR name LIKE 'x%'";
const std::string kItemsCondition = "grp = 1 OR name LIKE 'x%'";
const std::string kPairs = "pairs:id % 3 = 0 OR (name = 'p7')";
const std::string kPairsCondition = "id % 3 = 0 OR (name = 'p7')";

TEST(RowConditionsServer, MysqlCopyAndDumpTakeOnlyTheMatchingRowsOverRangesAndJobs) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase source("qvwhere_src"), target("qvwhere_dst"), loaded("qvwhere_load");
  Exec(source.name(), kMysqlFixture);
  const std::string where = " --where " + Quote(kItems) + " --where " + Quote(kPairs);
  const RunResult copy =
      Qvconvert("copy " + MysqlUrl(source.name()) + " " + MysqlUrl(target.name()) + " --chunk 100 --jobs 3" + where);
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  const std::string script = TempDir() + "/mysql.sql";
  const RunResult dump =
      Qvconvert("dump " + MysqlUrl(source.name()) + " -o " + script + " --chunk 100 --jobs 2" + where);
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  ASSERT_EQ(Shell(Mariadb(loaded.name()) + " < " + script).exitCode, 0);
  const std::string items = Ask(source.name(), kSummary + std::string("items WHERE ") + kItemsCondition);
  const std::string pairs = Ask(source.name(), kSummary + std::string("pairs WHERE ") + kPairsCondition);
  EXPECT_NE(items.substr(0, 2), "0\t");
  for (const qvtest::ScratchDatabase* copied : {&target, &loaded}) {
    EXPECT_EQ(Ask(copied->name(), kSummary + std::string("items")), items) << copied->name();
    EXPECT_EQ(Ask(copied->name(), kSummary + std::string("pairs")), pairs) << copied->name();
    EXPECT_EQ(Ask(copied->name(), kSummary + std::string("whole")),
              Ask(source.name(), kSummary + std::string("whole")));
  }
}

TEST(RowConditionsServer, RefusesBeforeAnythingIsTouched) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase source("qvwhere_src"), target("qvwhere_dst");
  Exec(source.name(), kMysqlFixture);
  struct Case {
    std::string arguments, message;
  };
  for (const Case& c : {
           Case{"--where " + Quote("items:1=1) OR (1=1"), "a parenthesis closed that it did not open"},
           Case{"--where " + Quote("items:1=1; DROP TABLE whole"), "a statement separator"},
           Case{"--where " + Quote("items:1=1 -- "), "a comment"},
           Case{"--tables whole --where " + Quote("items:id > 1"),
                "--where names table \"items\", which is not copied"},
           Case{"--exclude-tables 'it*' --where " + Quote("ITEMS:id > 1"), "which is not copied"},
           Case{"--where " + Quote("nosuch:id > 1"), "which is not copied"},
       }) {
    const RunResult r =
        Qvconvert("copy " + MysqlUrl(source.name()) + " " + MysqlUrl(target.name()) + " " + c.arguments);
    EXPECT_EQ(r.exitCode, 2) << c.arguments << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Ask(target.name(), "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"),
              "0");
  }
  EXPECT_EQ(Ask(source.name(), "SELECT COUNT(*) FROM whole"), "2");
  // A condition the server refuses fails the run with its message, naming the table.
  const RunResult bad = Qvconvert("copy " + MysqlUrl(source.name()) + " " + MysqlUrl(target.name()) + " --where " +
                                  Quote("items:nosuch_column = 1"));
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("nosuch_column"), std::string::npos) << bad.err;
}

// A sync makes every tracked row of the target what the source has, whatever a condition left
// out: sync takes no --where, and a filtered copy of a tracked source says so.
TEST(RowConditionsServer, AFilteredCopyOfATrackedSourceIsNamedInAWarning) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase source("qvwhere_src"), target("qvwhere_dst");
  Exec(
      source.name(),
      "CREATE TABLE whole (id INT PRIMARY KEY, grp INT, name VARCHAR(40)); INSERT INTO whole VALUES (1, 1, 'a'), (2, 2, 'b');");
  const RunResult track = Qvconvert("track " + MysqlUrl(source.name()));
  ASSERT_EQ(track.exitCode, 0) << track.err;
  const RunResult copy = Qvconvert("copy " + MysqlUrl(source.name()) + " " + MysqlUrl(target.name()) + " --where " +
                                   Quote("whole:grp = 1"));
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_NE(copy.err.find("warning: table `whole`: copied with --where from a tracked source"), std::string::npos)
      << copy.err;
  EXPECT_EQ(Ask(target.name(), "SELECT GROUP_CONCAT(id) FROM whole"), "1");
  const RunResult sync = Qvconvert("sync " + MysqlUrl(source.name()) + " " + MysqlUrl(target.name()) + " --where " +
                                   Quote("whole:grp = 1"));
  EXPECT_EQ(sync.exitCode, 2) << sync.err;
}

TEST(RowConditionsServer, SqliteDumpTakesTheMatchingRowsAndTheirTypes) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase loaded("qvwhere_load");
  const std::string db = TempDir() + "/shop.sqlite";
  std::ofstream(TempDir() + "/make.sql")
      << "CREATE TABLE items(id INTEGER PRIMARY KEY, grp INTEGER, name TEXT, ratio REAL);\n"
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
         " INSERT INTO items SELECT i, i % 7, 'n' || i, i / 4.0 FROM n;\n"
         // Rows left out are no reason for a warning: MySQL cannot hold an infinity, but it is not copied.
         "INSERT INTO items VALUES (1000, 9, 'it''s ) far', 1e999);\n";
  ASSERT_EQ(Shell("sqlite3 " + db + " < " + TempDir() + "/make.sql").exitCode, 0);
  const std::string script = TempDir() + "/sqlite.sql";
  const RunResult dump = Qvconvert("dump sqlite:" + db + " -o " + script + " --where " +
                                   Quote("items:grp = 1 OR name = 'it''s ) far' AND ratio < 0"));
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_EQ(dump.err.find("warning"), std::string::npos) << dump.err;
  ASSERT_EQ(Shell(Mariadb(loaded.name()) + " < " + script).exitCode, 0);
  EXPECT_EQ(Ask(loaded.name(), "SELECT COUNT(*), SUM(id), MAX(grp) FROM items"), "43\t6364\t1");
}

std::string PgQuote(const std::string& text) { return Quote(text); }

TEST(RowConditionsServer, PostgresCopyTakesTheMatchingRowsOverKeyRanges) {
  QV_REQUIRE_SERVER();
  QV_REQUIRE_POSTGRES();
  const auto& p = qvtest::Postgres();
  const std::string psql = "PGPASSWORD=" + Quote(p.password) + " psql -X -q -At -v ON_ERROR_STOP=1 -h " + p.host +
                           " -p " + std::to_string(p.port) + " -U " + p.user + " -d " + p.database;
  const std::string schema = "qvwhere_" + std::to_string(getpid());
  const RunResult made =
      Shell(psql + " -c " +
            PgQuote("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema + "; CREATE TABLE " +
                    schema + ".items (id integer PRIMARY KEY, grp integer, name text); INSERT INTO " + schema +
                    ".items SELECT i, i % 7, 'n' || i FROM generate_series(1, 2000) i; "
                    "UPDATE " +
                    schema + ".items SET name = 'it''s \\' WHERE id = 5; ANALYZE " + schema + ".items;"));
  ASSERT_EQ(made.exitCode, 0) << made.err;
  qvtest::ScratchDatabase target("qvwhere_dst");
  const std::string url =
      "postgresql://" + p.user + "@" + p.host + ":" + std::to_string(p.port) + "/" + p.database + "?schema=" + schema;
  const RunResult copy =
      Shell(Env(p.password) + Binary() + " copy " + Quote(url) + " " + MysqlUrl(target.name()) +
            " --chunk 100 --jobs 2 --where " + Quote("items:grp = 3 OR name = 'it''s \\' OR name = E'n1\\'1'"));
  Shell(psql + " -c " + PgQuote("DROP SCHEMA " + schema + " CASCADE"));
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  // grp 3: 286 rows (3, 10, ..., 1998, adding up to 286143); row 5 by its name; no row is named n1'1.
  EXPECT_EQ(Ask(target.name(), "SELECT COUNT(*), SUM(id) FROM items"), "287\t286148");
}

}  // namespace
