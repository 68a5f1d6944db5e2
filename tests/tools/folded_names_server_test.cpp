// A target server that keeps table names in lower case (lower_case_table_names=1, the rule on
// Windows and macOS): a copy still arrives whole, and every table, view and sequence whose name
// has capitals is named in a warning; names without capitals, and a target that keeps names as
// written, give none.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "tests/support/private_server.h"
#include "tests/support/test_server.h"
#include "tests/support/tool_run.h"

namespace {

using qvtest::Query;
using qvtest::QvconvertBinary;
using qvtest::RunResult;
using qvtest::Shell;
using qvtest::Url;

constexpr char kFolded[] =
    "arrives with its name in lower case: the target server keeps table names so "
    "(lower_case_table_names=1)";

TEST(FoldedNames, ATargetThatKeepsNamesInLowerCaseNamesEveryNameItChanges) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase source("qvfold");
  MYSQL* db = qvtest::ConnectRaw();
  ASSERT_NE(db, nullptr);
  const std::string d = "`" + source.name() + "`.";
  for (const std::string& statement :
       {"CREATE TABLE " + d + "Bar (id INT PRIMARY KEY, v VARCHAR(5))",
        "INSERT INTO " + d + "Bar VALUES (1, 'a'), (2, 'b')", "CREATE TABLE " + d + "low (id INT PRIMARY KEY)",
        "INSERT INTO " + d + "low VALUES (3)", "CREATE VIEW " + d + "VBar AS SELECT id FROM " + d + "Bar",
        "CREATE SEQUENCE " + d + "SeqA"})
    qvtest::RawExec(db, statement);

  qvtest::PrivateServer server;
  const int port = server.Start("--lower-case-table-names=1");
  ASSERT_GT(port, 0);
  const std::vector<std::string> environment = {"QV_SOURCE_PASSWORD=" + qvtest::Server().password,
                                                "QV_TARGET_PASSWORD=" + server.password()};
  const RunResult copy = Shell(QvconvertBinary() + " copy " + Url(source.name()) + " " +
                                   Url("folded", "qvtest", static_cast<unsigned>(port)) + " --create-database --quiet",
                               environment);
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  for (const char* object : {"table `Bar`", "view `VBar`", "sequence `SeqA`"})
    EXPECT_NE(copy.err.find(std::string("qvconvert: warning: ") + object + ": " + kFolded), std::string::npos)
        << object << "\n"
        << copy.err;
  EXPECT_EQ(copy.err.find("`low`"), std::string::npos) << copy.err;

  MYSQL* target = server.Connect();
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(Query(target, "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'folded' ORDER BY 1"),
            "bar|\nlow|\nseqa|\nvbar|\n");
  EXPECT_EQ(Query(target, "SELECT id, v FROM folded.bar ORDER BY id"), "1|a|\n2|b|\n");
  mysql_close(target);

  // A target that keeps names as written: no such warning.
  qvtest::ScratchDatabase copied("qvfoldc");
  const RunResult plain =
      Shell(QvconvertBinary() + " copy " + Url(source.name()) + " " + Url(copied.name()) + " --quiet",
            {"QV_SOURCE_PASSWORD=" + qvtest::Server().password, "QV_TARGET_PASSWORD=" + qvtest::Server().password});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_EQ(plain.err.find("lower case"), std::string::npos) << plain.err;
  mysql_close(db);
}

}  // namespace
