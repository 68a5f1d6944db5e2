// The CHECK constraint query for each kind of server, and the statement that adds one.
#include "tools/qvconvert/check_constraints.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace {

TEST(CheckConstraints, QueryForEachServer) {
  struct Case {
    CQVMySQLVersion version;
    const char* has;  // a part of the query, or "" for none
  };
  const Case cases[] = {
      {{10, 11, 6}, "FROM information_schema.CHECK_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = DATABASE()"},
      {{10, 2, 1}, "SELECT TABLE_NAME, CONSTRAINT_NAME, CHECK_CLAUSE FROM"},
      {{11, 4, 2}, "ORDER BY TABLE_NAME, CONSTRAINT_NAME"},
      {{10, 2, 0}, ""},  // MariaDB before its checks were kept
      {{10, 1, 48}, ""},
      {{8, 0, 16}, "JOIN information_schema.TABLE_CONSTRAINTS t ON t.CONSTRAINT_SCHEMA = c.CONSTRAINT_SCHEMA"},
      {{9, 1, 0}, "t.CONSTRAINT_TYPE = 'CHECK'"},
      {{8, 0, 15}, ""},  // MySQL parsed CHECK and ignored it
      {{5, 7, 44}, ""},
      {{4, 1, 22}, ""},
      {{3, 23, 58}, ""},
  };
  for (const Case& c : cases) {
    const std::string query = qv::Utf16ToUtf8(CheckConstraintQuery(c.version));
    SCOPED_TRACE(std::to_string(c.version.major) + "." + std::to_string(c.version.minor));
    if (!*c.has) {
      EXPECT_EQ(query, "");
    } else {
      EXPECT_NE(query.find(c.has), std::string::npos) << query;
    }
  }
}

TEST(CheckConstraints, AddStatementQuotesTheNames) {
  EXPECT_EQ(qv::Utf16ToUtf8(AddCheckStatement(u"my`table", u"sane `n`", u"`n` > 0")),
            "ALTER TABLE `my``table` ADD CONSTRAINT `sane ``n``` CHECK (`n` > 0)");
}

}  // namespace
