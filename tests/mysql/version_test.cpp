/*
 * Checks how a server's version text becomes a major, minor, patch triple and what the connection
 * code decides from it. Texts go through ParseMySQLVersion, and the triple then picks the SET
 * NAMES statement, the support check and the no-wait lock check. Test values sit on both sides of
 * each cut-off, so a shifted limit fails here.
 */
#include "mysql/version.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/database_connection.h"

namespace {

TEST(MySQLVersion, ParsesServerVersionTexts) {
  // Parsing stops at the first part that does not start with a digit and leaves the rest at zero:
  // "8.x.1" gives 8.0.0, not 8.0.1. A suffix after the patch is dropped, a leading space is
  // skipped, and a number too large for int is held at 2147483647.
  struct Case {
    const char16_t* text;
    CQVMySQLVersion version;
  } cases[] = {
      {u"5.7.33-log", {5, 7, 33}},
      {u"4.0.27", {4, 0, 27}},
      {u"3.23.5", {3, 23, 5}},
      {u"10.11.19-MariaDB-0+deb12u1", {10, 11, 19}},
      {u"8.0.36-0ubuntu0.22.04.1", {8, 0, 36}},
      {u"5.5.5-10.4.6-MariaDB", {5, 5, 5}},
      {u"8.0", {8, 0, 0}},
      {u"8.x.1", {8, 0, 0}},
      {u"7", {7, 0, 0}},
      {u"", {0, 0, 0}},
      {u"MariaDB", {0, 0, 0}},
      {u" 5.1.2", {5, 1, 2}},
      {u"99999999999.1.1", {2147483647, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qv::Utf16ToUtf8(c.text));
    EXPECT_EQ(qv::ParseMySQLVersion(c.text), c.version);
  }
  EXPECT_EQ(qv::MySQLVersionText({10, 11, 19}), u"10.11.19");
}

TEST(MySQLVersion, ComparesMajorThenMinorThenPatch) {
  EXPECT_LT((CQVMySQLVersion{3, 23, 5}), (CQVMySQLVersion{3, 23, 6}));
  EXPECT_LT((CQVMySQLVersion{3, 99, 99}), (CQVMySQLVersion{4, 0, 0}));
  EXPECT_LT((CQVMySQLVersion{4, 0, 27}), (CQVMySQLVersion{4, 1, 0}));
  EXPECT_GT((CQVMySQLVersion{10, 1, 0}), (CQVMySQLVersion{5, 7, 33}));
  EXPECT_EQ((CQVMySQLVersion{5, 7, 33}), (CQVMySQLVersion{5, 7, 33}));
  EXPECT_NE((CQVMySQLVersion{5, 7, 33}), (CQVMySQLVersion{5, 7, 34}));
}

// What a server of each version receives on connecting, as text.
TEST(MySQLVersion, SessionStatementsByVersion) {
  const CQVMySQLVersion v5733 = qv::ParseMySQLVersion(u"5.7.33-log");
  EXPECT_TRUE(qv::IsSupportedMySQLVersion(v5733));
  EXPECT_EQ(qv::MySQLSetNamesStatement(v5733, u"utf8"), u"SET NAMES utf8;");
  // 4.1.0 gets the statement, while 4.0.27 below gets an empty text.
  EXPECT_EQ(qv::MySQLSetNamesStatement({4, 1, 0}, u"cp1251"), u"SET NAMES cp1251;");

  const CQVMySQLVersion v4027 = qv::ParseMySQLVersion(u"4.0.27");
  EXPECT_TRUE(qv::IsSupportedMySQLVersion(v4027));
  EXPECT_EQ(qv::MySQLSetNamesStatement(v4027, u"utf8"), u"");

  EXPECT_TRUE(qv::IsSupportedMySQLVersion({3, 23, 6}));
  EXPECT_FALSE(qv::IsSupportedMySQLVersion(qv::ParseMySQLVersion(u"3.23.5")));
  EXPECT_FALSE(qv::IsSupportedMySQLVersion({0, 0, 0}));

  try {
    // The name is pasted into SQL, so anything but a plain word must throw, here with error number
    // 2.
    qv::MySQLSetNamesStatement(v5733, u"utf8; DROP DATABASE x");
    FAIL() << "a name that is not a plain word went into SET NAMES";
  } catch (const CQVMySQLException& e) {
    EXPECT_EQ(e.GetErrNumber(), 2);
  }
}

}  // namespace

TEST(MySQLVersion, LockNoWaitFromMariaDB103AndMySQL801) {
  // 10.2.44 compares above 8.0.1 but still gives false, so a single lower bound would not do.
  const struct {
    const char16_t* version;
    bool noWait;
  } cases[] = {{u"3.23.58", false},       {u"5.7.33-log", false},
               {u"8.0.0-dmr", false},     {u"8.0.1", true},
               {u"8.4.0", true},          {u"10.2.44-MariaDB", false},
               {u"10.3.0-MariaDB", true}, {u"10.11.19-MariaDB-0+deb12u1", true},
               {u"11.4.2-MariaDB", true}};
  for (const auto& c : cases)
    EXPECT_EQ(qv::MySQLHasLockNoWait(qv::ParseMySQLVersion(c.version)), c.noWait) << qv::Utf16ToUtf8(c.version);
}
