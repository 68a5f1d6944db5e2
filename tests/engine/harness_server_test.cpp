// Proves the server harness: the test server answers through the MySQL C client API.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_server.h"

TEST(ServerHarness, RunsAStatementAsTheTestUser) {
  QV_REQUIRE_SERVER();
  MYSQL* db = qvtest::ConnectRaw();
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(mysql_query(db, "SELECT CURRENT_USER(), 6 * 7"), 0) << mysql_error(db);
  MYSQL_RES* res = mysql_store_result(db);
  ASSERT_NE(res, nullptr);
  MYSQL_ROW row = mysql_fetch_row(res);
  ASSERT_NE(row, nullptr);
  // CURRENT_USER() gives user@host, and the host part depends on the matching account, so only the
  // start is compared. Searching backwards from position 0 can match only at the beginning.
  EXPECT_EQ(std::string(row[0]).rfind(qvtest::Server().user + "@", 0), 0u) << row[0];
  EXPECT_STREQ(row[1], "42");
  // The row points into the result set, so the result is freed only after the last use of the row.
  mysql_free_result(res);
  mysql_close(db);
}

TEST(ServerHarness, RefusesAWrongPassword) {
  QV_REQUIRE_SERVER();
  const auto& s = qvtest::Server();
  MYSQL* db = mysql_init(nullptr);
  ASSERT_NE(db, nullptr);
  // Appending a character gives a wrong password whatever the configured one is, even an empty
  // one.
  const std::string wrong = s.password + "x";
  EXPECT_EQ(mysql_real_connect(db, s.host.c_str(), s.user.c_str(), wrong.c_str(), nullptr, s.port, nullptr, 0),
            nullptr);
  // Code 1045 is access denied, so an unreachable server can't pass for a refused login. The
  // handle outlives the failed connect and still has to be closed.
  EXPECT_EQ(mysql_errno(db), 1045u) << mysql_error(db);
  mysql_close(db);
}

TEST(ServerHarness, ScratchDatabaseIsCreatedAndDropped) {
  QV_REQUIRE_SERVER();
  std::string name;
  {
    qvtest::ScratchDatabase scratch;
    // The name is copied out because the scratch object ends with this block. Selecting the
    // database inside the block proves it existed; otherwise the failed select afterwards would
    // prove nothing.
    name = scratch.name();
    MYSQL* db = qvtest::ConnectRaw();
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(mysql_select_db(db, name.c_str()), 0) << mysql_error(db);
    mysql_close(db);
  }
  MYSQL* db = qvtest::ConnectRaw();
  ASSERT_NE(db, nullptr);
  EXPECT_NE(mysql_select_db(db, name.c_str()), 0);
  mysql_close(db);
}
