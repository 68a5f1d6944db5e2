// --tables naming views as users run it: the built binary creates a view named there on the
// target after the tables, and names the tables it reads that are not copied.
#include <gtest/gtest.h>
#include <mysql.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_server.h"
#include "tests/support/tool_script.h"

namespace {

using namespace qvtest::script;

constexpr char kFixture[] =
    "CREATE TABLE a (id INT PRIMARY KEY, name VARCHAR(20));"
    "INSERT INTO a VALUES (1, 'one'), (2, 'two');"
    "CREATE TABLE b (id INT PRIMARY KEY, a_id INT);"
    "INSERT INTO b VALUES (10, 1);"
    "CREATE VIEW v_a AS SELECT id, UPPER(name) AS loud FROM a;"
    "CREATE VIEW v_ab AS SELECT a.id, b.id AS b_id FROM a JOIN b ON b.a_id = a.id;"
    "CREATE VIEW v_left AS SELECT * FROM v_a WHERE id > 1;";

TEST(TablesNameViews, AViewNamedIsCreatedAndWhatItReadsIsNamed) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase source("qvviews_src"), target("qvviews_dst"), partial("qvviews_part"), loaded("qvviews_load");
  Exec(source.name(), kFixture);
  // Blanks after the commas; a view named in other letter case.
  const RunResult copy =
      Qvconvert("copy " + MysqlUrl(source.name()) + " " + MysqlUrl(target.name()) + " --tables 'a, V_A, v_left'");
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_EQ(copy.err.find("warning: view `v_a`"), std::string::npos) << copy.err;
  EXPECT_NE(copy.err.find("warning: view `v_ab`: left out"), std::string::npos) << copy.err;
  EXPECT_EQ(Ask(target.name(), "SELECT GROUP_CONCAT(loud ORDER BY id) FROM v_a"), "ONE,TWO");
  EXPECT_EQ(Ask(target.name(), "SELECT COUNT(*) FROM v_left"), "1");
  EXPECT_EQ(Ask(target.name(), "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"), "3");

  // A view whose tables are not all copied: named in a warning, then refused by the target,
  // which the run reports once the rest is written.
  const RunResult refused =
      Qvconvert("copy " + MysqlUrl(source.name()) + " " + MysqlUrl(partial.name()) + " --tables a,v_ab,v_a");
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_NE(refused.err.find("warning: view `v_ab`: reads `b`, which is not copied"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("refused 1 object(s)"), std::string::npos) << refused.err;
  EXPECT_EQ(Ask(partial.name(), "SELECT COUNT(*) FROM v_a"), "2");

  // A dump of a view alone names the table it reads, and loads where that table is.
  const std::string script = TempDir() + "/view.sql";
  const RunResult dump = Qvconvert("dump " + MysqlUrl(source.name()) + " -o " + script + " --tables v_a");
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_NE(dump.err.find("warning: view `v_a`: reads `a`, which is not copied"), std::string::npos) << dump.err;
  Exec(loaded.name(), "CREATE TABLE a (id INT PRIMARY KEY, name VARCHAR(20)); INSERT INTO a VALUES (5, 'five');");
  ASSERT_EQ(Shell(Mariadb(loaded.name()) + " < " + script).exitCode, 0);
  EXPECT_EQ(Ask(loaded.name(), "SELECT loud FROM v_a"), "FIVE");

  const RunResult missing = Qvconvert("dump " + MysqlUrl(source.name()) + " -o " + script + " --tables nope");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("no table \"nope\""), std::string::npos) << missing.err;
}

// --tables describes only the tables named: another table the server cannot read (here one
// whose definition file is broken) takes no statement, as the failed-statement folder shows,
// and the script is the one of a source without it. What the named views read is still named.
// So does --exclude-tables, for a table it leaves out.
TEST(TablesNameViews, OnlyTheTablesNamedAreDescribed) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase source("qvviews_broken");
  Exec(source.name(), kFixture);
  const std::string before = TempDir() + "/before.sql", after = TempDir() + "/after.sql";
  const std::string beforeExcluding = TempDir() + "/before-excluding.sql";
  const std::string afterExcluding = TempDir() + "/after-excluding.sql";
  const std::string named = "--tables a,v_ab", excluding = "--exclude-tables 'BRO*'";
  auto dump = [&](const std::string& script, const std::string& documents, const std::string& choice) {
    return Shell("XDG_DOCUMENTS_DIR=" + documents + " " + Env() + Binary() + " dump " + MysqlUrl(source.name()) +
                 " -o " + script + " " + choice + " --quiet");
  };
  qvtest::TempFolder documents;
  ASSERT_EQ(dump(before, documents.path(), named).exitCode, 0);
  ASSERT_EQ(dump(beforeExcluding, documents.path(), excluding).exitCode, 0);
  Exec(source.name(), "CREATE TABLE broken (id INT) ENGINE=MyISAM");
  const std::string frm = Ask(source.name(), "SELECT @@datadir") + "/" + source.name() + "/broken.frm";
  const std::string definition = qvtest::ReadBytes(frm);
  ASSERT_FALSE(definition.empty()) << "the test server's files are not readable here";
  // Whole again at the end, so that the database drops (a broken table's data files would stay).
  struct Mend {
    std::string database, frm, definition;
    ~Mend() {
      std::ofstream(frm, std::ios::binary | std::ios::trunc) << definition;
      Shell(Mariadb(database) + " -e 'FLUSH TABLES broken'");
    }
  } mend{source.name(), frm, definition};
  ASSERT_TRUE(std::ofstream(frm, std::ios::trunc) << "not a table definition");
  Exec(source.name(), "FLUSH TABLES broken");
  ASSERT_NE(Shell(Mariadb(source.name()) + " -e 'SHOW CREATE TABLE broken'").exitCode, 0) << "the table still reads";
  const RunResult run = dump(after, documents.path(), named);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("warning: view `v_ab`: reads `b`, which is not copied"), std::string::npos) << run.err;
  const RunResult excluded = dump(afterExcluding, documents.path(), excluding);
  ASSERT_EQ(excluded.exitCode, 0) << excluded.err;
  const RunResult refused = Shell("cat " + documents.path() + "/*/* 2>/dev/null");
  EXPECT_EQ(refused.out.find("`broken`"), std::string::npos) << refused.out;
  auto withoutRunLines = [](const std::string& path) {
    return Shell("grep -v -e '^-- Started on' -e '^-- Dump completed on' -e '^-- File name:' " + path).out;
  };
  EXPECT_EQ(withoutRunLines(after), withoutRunLines(before));
  EXPECT_EQ(withoutRunLines(afterExcluding), withoutRunLines(beforeExcluding));
}

TEST(TablesNameViews, ASqliteViewNamedIsLeftOutWithItsWarning) {
  QV_REQUIRE_SERVER();
  const std::string db = TempDir() + "/views.sqlite";
  ASSERT_EQ(
      Shell(
          "sqlite3 " + db + " " +
          Quote("CREATE TABLE t(id INTEGER PRIMARY KEY); INSERT INTO t VALUES (1); CREATE VIEW v AS SELECT * FROM t;"))
          .exitCode,
      0);
  const RunResult dump = Qvconvert("dump sqlite:" + db + " -o " + TempDir() + "/v.sql --tables t,V");
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_NE(dump.err.find("view \"v\": SQLite views are not converted"), std::string::npos) << dump.err;
}

TEST(TablesNameViews, APostgresViewNamedIsLeftOutWithItsWarning) {
  QV_REQUIRE_SERVER();
  QV_REQUIRE_POSTGRES();
  const auto& p = qvtest::Postgres();
  const std::string psql = "PGPASSWORD=" + Quote(p.password) + " psql -X -q -At -v ON_ERROR_STOP=1 -h " + p.host +
                           " -p " + std::to_string(p.port) + " -U " + p.user + " -d " + p.database;
  const std::string schema = "qvviews_" + std::to_string(getpid());
  ASSERT_EQ(
      Shell(psql + " -c " +
            Quote("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema + "; CREATE TABLE " + schema +
                  ".t (id integer PRIMARY KEY); CREATE VIEW " + schema + ".v AS SELECT * FROM " + schema + ".t"))
          .exitCode,
      0);
  const std::string url =
      "postgresql://" + p.user + "@" + p.host + ":" + std::to_string(p.port) + "/" + p.database + "?schema=" + schema;
  const RunResult dump = Shell("QV_SOURCE_PASSWORD=" + Quote(p.password) + " HOME=" + TempDir() + " " + Binary() +
                               " dump " + Quote(url) + " -o " + TempDir() + "/pg.sql --tables t,v");
  Shell(psql + " -c " + Quote("DROP SCHEMA " + schema + " CASCADE"));
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_NE(dump.err.find("warning: view v: PostgreSQL SQL, left out"), std::string::npos) << dump.err;
}

}  // namespace
