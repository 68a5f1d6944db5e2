// User-function statements and the view texts, without a server.
#include "mysql/query.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/database_connection.h"
#include "mysql/function.h"
#include "mysql/query_info.h"

namespace {

// Converts to UTF-8 so that a failed comparison prints readable text.
std::string Narrow(const std::u16string& s) { return qv::Utf16ToUtf8(s); }

// Returns 0 when nothing is thrown, so expecting a nonzero number also proves that the call threw.
// Exceptions of other types pass through, and the test framework reports them as failures.
int ErrNumberOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CQVMySQLException& e) {
    return e.GetErrNumber();
  }
  return 0;
}

bool StartsWith(const std::u16string& text, const std::u16string& prefix) {
  // compare() clamps the length to the end of the text, so a text shorter than the prefix gives
  // false and does not throw.
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Checks the DROP and CREATE pair built for each name. Names with a built-in body get that body,
// and any other name gets a stub without parameters that returns NULL. Only the start of each
// CREATE text is compared; CCUR is checked in full after the loop.
TEST(MySQLFunctionStatements, DropThenCreateOfTheFunctionCreated) {
  struct Case {
    std::u16string name, drop, createStart;
  } const cases[] = {
      {u"CCUR", u"DROP FUNCTION IF EXISTS `CCUR`", u"CREATE FUNCTION `CCUR`(number DOUBLE) RETURNS DOUBLE"},
      // The drop names the function that is created, so a second Write replaces it.
      {u"DATE_DIFF", u"DROP FUNCTION IF EXISTS `DATE_MYDIFF`",
       u"CREATE FUNCTION `DATE_MYDIFF`(interval_ VARCHAR(7),date1 DATETIME,date2 DATETIME) RETURNS bigint(20) BEGIN"},
      {u"DATE_SERIAL", u"DROP FUNCTION IF EXISTS `DATE_MYSERIAL`",
       u"CREATE FUNCTION `DATE_MYSERIAL`(yyyy INTEGER,mm INTEGER, d INTEGER) RETURNS date BEGIN"},
      {u"DATE_PART", u"DROP FUNCTION IF EXISTS `DATE_PART`",
       u"CREATE FUNCTION `DATE_PART`(interval_ varchar(4),date_ DATETIME) RETURNS int(11)"},
      {u"STR", u"DROP FUNCTION IF EXISTS `STR`",
       u"CREATE FUNCTION `STR`(number DOUBLE) RETURNS VARCHAR(30) BEGIN DECLARE ret VARCHAR(30); SET "
       u"ret=CONCAT(number); RETURN ret; END"},
      {u"TIME_SERIAL", u"DROP FUNCTION IF EXISTS `TIME_SERIAL`",
       u"CREATE FUNCTION `TIME_SERIAL`(hh INTEGER, mm INTEGER, ss INTEGER) RETURNS time BEGIN"},
      {u"MyFunc", u"DROP FUNCTION IF EXISTS `MyFunc`",
       u"CREATE  FUNCTION `MyFunc`() RETURNS INT(11) BEGIN RETURN NULL; END;"},
      // Names are compared exactly: another letter case is a stub of its own.
      {u"ccur", u"DROP FUNCTION IF EXISTS `ccur`", u"CREATE  FUNCTION `ccur`() RETURNS INT(11)"},
      {u"odd`name", u"DROP FUNCTION IF EXISTS `odd``name`", u"CREATE  FUNCTION `odd``name`() RETURNS INT(11)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
    const qv::MySQLFunctionStatements s = qv::GetMySQLFunctionStatements(c.name);
    EXPECT_EQ(Narrow(s.drop), Narrow(c.drop));
    EXPECT_TRUE(StartsWith(s.create, c.createStart)) << Narrow(s.create);
  }
  EXPECT_EQ(qv::GetMySQLFunctionStatements(u"CCUR").create,
            u"CREATE FUNCTION `CCUR`(number DOUBLE) RETURNS DOUBLE BEGIN return number; END");
  // The DATE_PART body reads its own parameter.
  const std::u16string datePart = qv::GetMySQLFunctionStatements(u"DATE_PART").create;
  // The parameter is called date_, while date1 belongs to DATE_MYDIFF. A body using date1 would
  // refer to a name this function does not declare.
  EXPECT_NE(datePart.find(u"YEAR(date_)"), std::u16string::npos);
  EXPECT_EQ(datePart.find(u"date1"), std::u16string::npos);
}

// The name is checked before the connection: with both missing the error is 7, and 8 appears only
// once a name is set. A connection object that was never opened is refused just like a null one.
TEST(MySQLFunctionStatements, WriteNeedsANameAndAConnection) {
  CQVMySQLFunction f;
  f.SetDBConnection(nullptr);
  EXPECT_EQ(ErrNumberOf([&] { f.Write(); }), 7);
  f.SetName(u"STR");
  EXPECT_EQ(ErrNumberOf([&] { f.Write(); }), 8);
  CQVMySQLDatabaseConnection notConnected;
  f.SetDBConnection(&notConnected);
  EXPECT_EQ(ErrNumberOf([&] { f.Write(); }), 8);
}

// Makes the base class's text function callable from the tests. It is called without an object, so
// it has to remain static.
class ViewText : public CQVMySQLQuery {
 public:
  using CQVMySQLQuery::PreparequeryDefinitionToParse;
};

// Takes the text after the AS that ends the view header, trims it and drops at most one pair of
// parentheses around the whole. For " ( (select 1) ) " that leaves "(select 1)". In "(select 1)
// union (select 2)" the first parenthesis closes before the end, so nothing is dropped, and
// parentheses inside a string literal are not counted. CREATE is matched in capitals only, which
// is why the lower-case statement comes back unchanged.
TEST(MySQLViewText, SelectOfTheCreateStatement) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"CREATE ALGORITHM=UNDEFINED DEFINER=`root`@`localhost` SQL SECURITY DEFINER VIEW `v` AS select `t`.`a` AS "
       u"`a` from `t`",
       u"select `t`.`a` AS `a` from `t`"},
      {u"CREATE VIEW `v` AS (select 1 AS `x`)", u"select 1 AS `x`"},
      {u"CREATE VIEW `v` AS  ( (select 1) ) ", u"(select 1)"},
      // Parentheses that do not enclose the whole text stay.
      {u"CREATE VIEW `v` AS (select 1) union (select 2)", u"(select 1) union (select 2)"},
      {u"CREATE VIEW `v` AS (select ')(') ", u"select ')('"},
      // An AS inside a backquoted name is part of the name.
      {u"CREATE DEFINER=`HAS A`@`%` VIEW `CLASS AS ` AS select 2", u"select 2"},
      {u"CREATE VIEW `a``AS b` AS select 3", u"select 3"},
      // Without an AS, everything after the first two characters.
      {u"CREATEVIEW", u"EATEVIEW"},
      // A text that is no create statement is kept, trimmed.
      {u"  select 4 ", u"select 4"},
      {u"create view v AS select 5", u"create view v AS select 5"},
      {u"", u""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(Narrow(ViewText::PreparequeryDefinitionToParse(in)), Narrow(out)) << Narrow(in);
}

// A "\r\n" pair becomes one space, not two, and a lone "\r" or "\n" also becomes one; spaces left
// at the end are trimmed. Line breaks inside string literals are replaced in the same way, as the
// 'x y' case shows.
TEST(MySQLViewText, DefinitionOnOneLine) {
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"select a\r\nfrom t\r\n", u"select a from t"},
      {u"select a\nfrom t\rwhere 1  ", u"select a from t where 1"},
      {u"select 'x\r\ny'", u"select 'x y'"},
      {u"select 1", u"select 1"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Narrow(qv::OneLineViewText(in)), Narrow(out));
}

// Servers before 5.0 have no views, so the statement is empty for them. Version parts are compared
// as numbers: as text, "10" would sort before "5" and 10.11.6 would wrongly get no list. The
// database name goes into a string literal, so quotes and backslashes are escaped: o'b\c becomes
// o\'b\\c.
TEST(MySQLViewText, ListOfViewsByServerVersion) {
  EXPECT_EQ(qv::MySQLViewListStatement({4, 1, 22}, u"shop"), u"");
  EXPECT_EQ(qv::MySQLViewListStatement({5, 0, 0}, u"shop"),
            u"select TABLE_NAME,VIEW_DEFINITION from INFORMATION_SCHEMA.VIEWS where TABLE_SCHEMA = 'shop'");
  EXPECT_EQ(qv::MySQLViewListStatement({10, 11, 6}, u"o'b\\c"),
            u"select TABLE_NAME,VIEW_DEFINITION from INFORMATION_SCHEMA.VIEWS where TABLE_SCHEMA = 'o\\'b\\\\c'");
}

// Without a description, both Write and Create fail with 7, before a connection or a cursor
// matters. With a description but no connection, Write fails with 8.
TEST(MySQLView, WithoutDescriptionOrConnection) {
  CQVMySQLQuery none;
  EXPECT_EQ(none.GetQueryInfo(), nullptr);
  EXPECT_EQ(ErrNumberOf([&] { none.Write(); }), 7);
  EXPECT_EQ(ErrNumberOf([&] { none.Create(nullptr); }), 7);
  EXPECT_EQ(none.DetachQueryInfo(), nullptr);

  CQVMySQLQueryInfo info;
  info.SetName(u"sales");
  CQVMySQLQuery view(&info);
  EXPECT_EQ(view.GetQueryInfo(), &info);
  EXPECT_EQ(ErrNumberOf([&] { view.Write(); }), 8);
  // The host's description is not handed out as the object's own.
  EXPECT_EQ(view.DetachQueryInfo(), nullptr);
  EXPECT_EQ(view.GetQueryInfo(), &info);
}

}  // namespace
