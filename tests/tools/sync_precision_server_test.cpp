// A sync into a target whose global div_precision_increment is not the source's: a STORED
// generated column that divides is computed again where the sync writes its row, and arrives as
// the source holds it (the target is a private server, so no other session opens its tables
// first and fixes another precision).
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

TEST(SyncPrecision, AGeneratedColumnThatDividesArrivesAsTheSourceHoldsIt) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase source("qvsprec");
  MYSQL* db = qvtest::ConnectRaw();
  ASSERT_NE(db, nullptr);
  const std::string g = "`" + source.name() + "`.g";
  qvtest::RawExec(db, "CREATE TABLE " + g + " (id INT PRIMARY KEY, a INT, q DECIMAL(30,20) AS (a / 7) STORED)");
  qvtest::RawExec(db, "INSERT INTO " + g + " (id, a) VALUES (1, 1), (2, 10)");

  qvtest::PrivateServer server;
  const int port = server.Start("--div-precision-increment=12");
  ASSERT_GT(port, 0);
  const std::vector<std::string> environment = {"QV_SOURCE_PASSWORD=" + qvtest::Server().password,
                                                "QV_TARGET_PASSWORD=" + server.password()};
  const std::string from = Url(source.name()), to = Url("synced", "qvtest", static_cast<unsigned>(port));
  for (const std::string& step :
       {"track " + from + " --quiet", "copy " + from + " " + to + " --create-database --quiet"}) {
    const RunResult run = Shell(QvconvertBinary() + " " + step, environment);
    ASSERT_EQ(run.exitCode, 0) << step << "\n" << run.err;
  }
  qvtest::RawExec(db, "INSERT INTO " + g + " (id, a) VALUES (3, 3)");
  qvtest::RawExec(db, "UPDATE " + g + " SET a = 20 WHERE id = 1");
  const RunResult sync = Shell(QvconvertBinary() + " sync " + from + " " + to + " --quiet", environment);
  ASSERT_EQ(sync.exitCode, 0) << sync.err;

  MYSQL* target = server.Connect();
  ASSERT_NE(target, nullptr);
  const std::string rows = "SELECT id, a, CONCAT(q) FROM %sg ORDER BY id";
  const std::string expected = Query(db, qvtest::Replaced(rows, "%s", "`" + source.name() + "`."));
  ASSERT_NE(expected.find("1|20|2.85714285"), std::string::npos) << expected;
  EXPECT_EQ(Query(target, qvtest::Replaced(rows, "%s", "synced.")), expected);
  mysql_close(target);
  mysql_close(db);
}

}  // namespace
