// An ENUM's error value (index 0, which a session without strict mode stores for a value that
// is no member, read back as '') beyond a plain copy: a sync writes it as the copy does, a
// target table without transactions never keeps a row it reports refused, and --strict says
// before anything is written that the rows hold it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/files.h"
#include "tests/support/test_server.h"
#include "tests/support/tool_script.h"

namespace {

using namespace qvtest::script;

// Rows as index numbers: '' and index 0 read alike as text.
std::string Rows(const std::string& database, const std::string& table) {
  return Ask(database, "SELECT id, e + 0, f + 0 FROM " + table + " ORDER BY id");
}

// A tracked source, its copy, then rows that take the error value by insert, update and a key
// change, in an InnoDB and a MyISAM table: the sync writes them as index 0, names each column
// in the copy's warning, and leaves the target equal to the source. A row whose other values the
// target cannot take is still refused and named, and nothing of it stays.
TEST(EnumErrorValues, ASyncWritesThemAsTheCopyDoes) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase source("qvenumsync_s"), target("qvenumsync_t");
  Exec(source.name(),
       "SET SESSION sql_mode = '';"
       "CREATE TABLE i (id INT PRIMARY KEY, e ENUM('x', 'y'), f ENUM('a', 'b') NOT NULL, v VARCHAR(8));"
       "CREATE TABLE m (id INT PRIMARY KEY, e ENUM('x', 'y'), f ENUM('a', 'b') NOT NULL, v VARCHAR(8)) ENGINE=MyISAM;"
       "INSERT INTO i VALUES (1, 'x', 'a', 'one'), (2, 'no', 'b', 'two'), (3, 'y', 'b', 'three');"
       "INSERT INTO m SELECT * FROM i;");
  ASSERT_EQ(Qvconvert("track " + MysqlUrl(source.name()) + " --quiet").exitCode, 0);
  const RunResult copy = Qvconvert("copy " + MysqlUrl(source.name()) + " " + MysqlUrl(target.name()) + " --quiet");
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  for (const char* table : {"i", "m"})
    Exec(source.name(), std::string("SET SESSION sql_mode = '';") + "INSERT INTO " + table +
                            " VALUES (4, 'nope', 'nope', 'four'), (5, 'x', 'a', 'five');" + "UPDATE " + table +
                            " SET e = 'zz' WHERE id = 1;" + "UPDATE " + table +
                            " SET f = 'zz', v = 'moved' WHERE id = 3;" + "UPDATE " + table +
                            " SET id = 6 WHERE id = 2;");
  const RunResult sync = Qvconvert("sync " + MysqlUrl(source.name()) + " " + MysqlUrl(target.name()));
  ASSERT_EQ(sync.exitCode, 0) << sync.err;
  for (const char* table : {"i", "m"}) {
    EXPECT_EQ(Rows(target.name(), table), Rows(source.name(), table)) << table;
    EXPECT_EQ(Ask(target.name(), std::string("SELECT GROUP_CONCAT(v ORDER BY id) FROM ") + table),
              "one,moved,four,five,two")
        << table;
    for (const char* column : {"e", "f"}) {
      const std::string warning = std::string("qvconvert: warning: column `") + table + "`.`" + column +
                                  "`: holds the ENUM error value (index 0) in ";
      EXPECT_NE(sync.err.find(warning), std::string::npos) << sync.err;
    }
  }
  EXPECT_EQ(Ask(source.name(), "SELECT COUNT(*) FROM history_store"), "0");

  // A target column too narrow for the row's other value: refused, named, and not written.
  for (const char* table : {"i", "m"}) {
    Exec(target.name(), std::string("ALTER TABLE ") + table + " MODIFY v VARCHAR(5)");
    Exec(source.name(),
         std::string("SET SESSION sql_mode = ''; UPDATE ") + table + " SET e = 'zz', v = 'longer' WHERE id = 5");
    const std::string before = Rows(target.name(), table);
    const RunResult refused =
        Qvconvert("sync " + MysqlUrl(source.name()) + " " + MysqlUrl(target.name()) + " --tables " + table);
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(
        refused.err.find(std::string("table ") + table + ": the row (id=5) was refused: Data truncated for column 'v'"),
        std::string::npos)
        << refused.err;
    EXPECT_EQ(Rows(target.name(), table), before) << table;
    EXPECT_EQ(Ask(target.name(), std::string("SELECT v FROM ") + table + " WHERE id = 5"), "five") << table;
  }
}

// A target table without transactions and --on-error skip: a row holding the error value that
// the target refuses for another of its values is in the reject file and not on the target;
// one it takes is on the target and not in the file. Without --on-error skip the run stops at
// it, and the rows before it stay, the refused one does not.
TEST(EnumErrorValues, ATableWithoutTransactionsKeepsNoRejectedRow) {
  QV_REQUIRE_SERVER();
  const std::string fixture =
      "SET SESSION sql_mode = '';"
      "CREATE TABLE e (id INT PRIMARY KEY, e ENUM('x', 'y'), v VARCHAR(20));"
      "INSERT INTO e VALUES (1, 'x', 'short'), (2, 'no', 'much too long'), (3, 'no', 'ok'), (4, 'y', 'fine');";
  const std::string narrow = "CREATE TABLE e (id INT PRIMARY KEY, e ENUM('x', 'y'), v VARCHAR(5)) ENGINE=MyISAM;";
  {
    qvtest::ScratchDatabase source("qvenummy_s"), target("qvenummy_t");
    Exec(source.name(), fixture);
    Exec(target.name(), narrow);
    const std::string rejectFile = TempDir() + "/enum-myisam-rejects.sql";
    const RunResult copy = Qvconvert("copy " + MysqlUrl(source.name()) + " " + MysqlUrl(target.name()) +
                                     " --no-structure --on-error skip --reject-file " + rejectFile);
    EXPECT_EQ(copy.exitCode, 1) << copy.err;
    EXPECT_NE(copy.err.find("1 rows were refused by the target"), std::string::npos) << copy.err;
    const std::string rejected = qvtest::ReadBytes(rejectFile);
    EXPECT_NE(rejected.find("Data truncated for column 'v'"), std::string::npos) << rejected;
    EXPECT_NE(rejected.find("VALUES (2,'','much too long')"), std::string::npos) << rejected;
    EXPECT_EQ(rejected.find("VALUES (3,"), std::string::npos) << rejected;
    EXPECT_EQ(Ask(target.name(), "SELECT id, e + 0, v FROM e ORDER BY id"), "1\t1\tshort\n3\t0\tok\n4\t2\tfine");
  }
  {
    qvtest::ScratchDatabase source("qvenummy_s"), target("qvenummy_t");
    Exec(source.name(), fixture);
    Exec(target.name(), narrow);
    const RunResult copy =
        Qvconvert("copy " + MysqlUrl(source.name()) + " " + MysqlUrl(target.name()) + " --no-structure");
    EXPECT_EQ(copy.exitCode, 1) << copy.err;
    EXPECT_NE(copy.err.find("the row (id=2) was refused: Data truncated for column 'v'"), std::string::npos)
        << copy.err;
    EXPECT_EQ(Ask(target.name(), "SELECT id, e + 0, v FROM e ORDER BY id"), "1\t1\tshort");
  }
}

// --strict: a source whose rows hold the error value fails before the target is touched, its
// columns named (copy and dump, with the rows --where takes); rows without it pass.
TEST(EnumErrorValues, StrictSaysSoBeforeWriting) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase source("qvenumstrict_s"), target("qvenumstrict_t");
  Exec(source.name(),
       "SET SESSION sql_mode = '';"
       "CREATE TABLE e (id INT PRIMARY KEY, e ENUM('x', 'y'), f ENUM('a', 'b') NOT NULL);"
       "INSERT INTO e VALUES (1, 'x', 'a'), (2, 'no', 'b'), (3, 'no', 'no'), (4, NULL, 'a');");
  const std::string script = TempDir() + "/enum-strict.sql";
  for (const std::string& command : {"copy " + MysqlUrl(source.name()) + " " + MysqlUrl(target.name()),
                                     "dump " + MysqlUrl(source.name()) + " -o " + script}) {
    const RunResult strict = Qvconvert(command + " --strict");
    EXPECT_EQ(strict.exitCode, 1) << command << "\n" << strict.err;
    EXPECT_NE(strict.err.find("warning: column `e`.`e`: holds the ENUM error value (index 0) in 2 rows"),
              std::string::npos)
        << strict.err;
    EXPECT_NE(strict.err.find("warning: column `e`.`f`: holds the ENUM error value (index 0) in 1 row"),
              std::string::npos)
        << strict.err;
    EXPECT_NE(strict.err.find("--strict: the conversion gave 2 warnings (above); nothing was written"),
              std::string::npos)
        << strict.err;
  }
  EXPECT_EQ(Ask(target.name(), "SHOW TABLES"), "");
  EXPECT_FALSE(std::filesystem::exists(script));
  const RunResult taken = Qvconvert("copy " + MysqlUrl(source.name()) + " " + MysqlUrl(target.name()) +
                                    " --strict --where " + Quote("e:id IN (1, 4)"));
  EXPECT_EQ(taken.exitCode, 0) << taken.err;
  EXPECT_EQ(Rows(target.name(), "e"), "1\t1\t1\n4\tNULL\t1");
}

}  // namespace
