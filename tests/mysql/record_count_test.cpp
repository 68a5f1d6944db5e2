/*
 * Checks the text of the statement that counts a table's rows, without a server. The count comes
 * either from the filter's own query, when one is set and in use, or from the table name with the
 * filter's conditions as a WHERE clause. The role decides which of the table's two names is used.
 * Each test builds a table and a filter in memory and compares the whole statement, so spacing and
 * letter case matter too.
 */
#include "mysql/record_count.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/table_info.h"
#include "engine/mysql_exception.h"
#include "mysql/filter_info.h"
#include "mysql/filter_item_info.h"
#include "tests/support/filter_conditions.h"

namespace {

using qvtest::Condition;

// The query text and the switch that puts it in use are separate settings; both are needed before
// the query replaces the conditions.
CQVMySQLFilterInfo QueryFilter(const std::u16string& query, int use = 1) {
  CQVMySQLFilterInfo filter;
  filter.SetSQLQuery(query);
  filter.SetUseSQLQuery(use);
  return filter;
}

}  // namespace

TEST(MySQLRecordCount, CountsTheTableUnderTheNameOfItsRole) {
  CQVTableInfo table;
  table.SetName(u"dest`name");
  table.SetSrcName(u"src");
  // Only the source role reads the source name. The destination role and a value of 0 both use the
  // plain name, with its backquote doubled.
  EXPECT_EQ(qv::MySQLRecordCountStatement(&table, RoleSource, nullptr), u"SELECT count(*) FROM `src`");
  EXPECT_EQ(qv::MySQLRecordCountStatement(&table, RoleDestination, nullptr), u"SELECT count(*) FROM `dest``name`");
  EXPECT_EQ(qv::MySQLRecordCountStatement(&table, static_cast<DBRoles>(0), nullptr),
            u"SELECT count(*) FROM `dest``name`");
}

TEST(MySQLRecordCount, ConditionsRestrictTheCount) {
  CQVTableInfo table;
  table.SetName(u"t");
  CQVMySQLFilterInfo filter;
  // A filter without conditions must not leave a bare WHERE behind.
  EXPECT_EQ(qv::MySQLRecordCountStatement(&table, RoleDestination, &filter), u"SELECT count(*) FROM `t`");
  filter.AddCondition(Condition(u"a", 4, u"1", DataTypeNumber));
  // The last argument joins this condition to the one before it with OR. As a text comparison it
  // puts UPPER on both sides, so letter case does not matter, and the quote in the value is
  // escaped.
  filter.AddCondition(Condition(u"b", 0, u"x'y", DataTypeString, 1));
  EXPECT_EQ(qv::MySQLRecordCountStatement(&table, RoleDestination, &filter),
            u"SELECT count(*) FROM `t` WHERE `a`>1 OR UPPER(`b`)=UPPER('x\\'y')");
  // A query text that is not in use plays no part.
  filter.SetSQLQuery(u"SELECT * FROM other");
  EXPECT_EQ(qv::MySQLRecordCountStatement(&table, RoleDestination, &filter),
            u"SELECT count(*) FROM `t` WHERE `a`>1 OR UPPER(`b`)=UPPER('x\\'y')");
}

// The star is replaced by COUNT(*) only when it stands before FROM and no COUNT does. Any other
// query is wrapped as a subquery whose rows are counted, under the alias MySQL demands for a
// derived table. A closing semicolon is cut off first, since it would otherwise end up inside the
// parentheses.
TEST(MySQLRecordCount, TheFiltersOwnQueryIsCountedAsTheRowsItReads) {
  struct Case {
    const char* what;
    std::u16string query;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {"star before FROM", u"SELECT * FROM T WHERE A > 1", u"SELECT COUNT(*) FROM T WHERE A > 1"},
      // The query keeps its letter case: the texts it compares with stay as written.
      {"lower case", u"select * from t where name = 'abc'", u"select COUNT(*) from t where name = 'abc'"},
      {"only the first star", u"SELECT * FROM t WHERE a = '*'", u"SELECT COUNT(*) FROM t WHERE a = '*'"},
      {"COUNT after FROM", u"SELECT * FROM t WHERE a IN (SELECT count(*) FROM u)",
       u"SELECT COUNT(*) FROM t WHERE a IN (SELECT count(*) FROM u)"},
      // Run as they stand these would give a column's value, not the number of rows.
      {"columns instead of a star", u"SELECT a, b FROM t WHERE a > 1",
       u"SELECT count(*) FROM (SELECT a, b FROM t WHERE a > 1) AS `qv_count`"},
      {"star after FROM", u"SELECT a FROM t WHERE b = a * 2",
       u"SELECT count(*) FROM (SELECT a FROM t WHERE b = a * 2) AS `qv_count`"},
      {"COUNT before FROM", u"SELECT *, COUNT(a) FROM t",
       u"SELECT count(*) FROM (SELECT *, COUNT(a) FROM t) AS `qv_count`"},
      {"no FROM", u"SELECT 1", u"SELECT count(*) FROM (SELECT 1) AS `qv_count`"},
      {"closing semicolon", u"SELECT a FROM t; \n", u"SELECT count(*) FROM (SELECT a FROM t) AS `qv_count`"},
  };
  CQVTableInfo table;
  table.SetName(u"t");
  for (const Case& c : cases) {
    CQVMySQLFilterInfo filter = QueryFilter(c.query);
    EXPECT_EQ(qv::MySQLRecordCountStatement(&table, RoleDestination, &filter), c.expected) << c.what;
  }
}

TEST(MySQLRecordCount, AQueryInUseWinsOverConditionsAsForTheRowCursor) {
  CQVTableInfo table;
  table.SetName(u"t");
  CQVMySQLFilterInfo filter = QueryFilter(u"SELECT * FROM t WHERE id < 3");
  filter.AddCondition(Condition(u"a", 4, u"1", DataTypeNumber));
  EXPECT_EQ(qv::MySQLRecordCountStatement(&table, RoleDestination, &filter), u"SELECT COUNT(*) FROM t WHERE id < 3");
  // An empty query text is no query.
  filter.SetSQLQuery(u"");
  // The switch is still on here, but with an empty text the count falls back to the table and its
  // condition.
  EXPECT_EQ(qv::MySQLRecordCountStatement(&table, RoleDestination, &filter), u"SELECT count(*) FROM `t` WHERE `a`>1");
}

TEST(MySQLRecordCount, ANullTableIsRefused) {
  try {
    qv::MySQLRecordCountStatement(nullptr, RoleSource, nullptr);
    // Without this line the test would pass even if a null table were accepted.
    ADD_FAILURE() << "no exception";
  } catch (const CQVMySQLException& e) {
    EXPECT_EQ(e.GetErrNumber(), 7);
  }
}
