// The conditions of --where: what may stand in "WHERE (<condition>)" in each source's SQL, and
// what could change the statement beyond a condition; the command line that takes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/qvconvert/command_line.h"
#include "tools/qvconvert/row_conditions.h"
#include "tools/qvconvert/tool_error.h"

namespace {

using Dialect = RowConditions::Dialect;

// One entry of the table below: the condition as typed, the dialect whose quoting rules read it,
// and the exact text Problem has to return. The text is compared whole, so rewording a message in
// RowConditions breaks the entries that expect it.
struct Case {
  const char* condition;
  Dialect dialect;
  const char* problem;  // empty: taken
};

TEST(RowConditions, TakesOneConditionAndRefusesWhatWouldChangeTheStatement) {
  // The same characters can pass in one dialect and fail in another, so an entry is about the
  // pair. After name = 'a\' MySQL is still inside the string, because \' is an escaped quote
  // there, while SQLite and PostgreSQL have closed it. MySQL reads a--1 as two minus signs, since
  // its comment needs white space or the end after the dashes; the other two refuse --x.
  const std::vector<Case> cases = {
      // Taken: the parentheses, strings and names of each dialect hold what would end a
      // condition elsewhere.
      {"id > 10", Dialect::MySQL, ""},
      {"(a = 1 OR b = 2) AND c IN (1, (2))", Dialect::MySQL, ""},
      {"name = ')' OR note = ';--'", Dialect::MySQL, ""},
      {"name = 'it\\'s ); DROP'", Dialect::MySQL, ""},
      {"name = \"x\\\" ) ;\"", Dialect::MySQL, ""},
      {"`we)ird;` = 1", Dialect::MySQL, ""},
      {"a--1 > 0", Dialect::MySQL, ""},
      {"id IN (SELECT id FROM other WHERE x = 'a')", Dialect::MySQL, ""},
      {"name = 'it''s )'", Dialect::SQLite, ""},
      {"\"we)ird\" = 1 AND [a;b] = 2 AND `c--` = 3", Dialect::SQLite, ""},
      {"name = 'a\\' OR 1", Dialect::SQLite, ""},  // no backslash escapes: the string is 'a\'
      {"name = 'a\\' OR 1", Dialect::PostgreSQL, ""},
      {"name = E'it\\'s )' AND \"we)ird\" = 1", Dialect::PostgreSQL, ""},
      {"note = $$ ); -- $$ AND x = $t$;)$t$", Dialect::PostgreSQL, ""},
      {"id = $1", Dialect::PostgreSQL, ""},
      // Refused.
      {"", Dialect::MySQL, "an empty condition"},
      {"  \t", Dialect::SQLite, "an empty condition"},
      {"1=1) UNION SELECT user, password FROM mysql.user WHERE (1=1", Dialect::MySQL,
       "a parenthesis closed that it did not open"},
      {"id > 1) OR (1=1", Dialect::PostgreSQL, "a parenthesis closed that it did not open"},
      {"(id > 1", Dialect::SQLite, "a parenthesis opened that it does not close"},
      {"1=1; DROP TABLE t", Dialect::MySQL, "a statement separator (;)"},
      {"1=1; DELETE FROM t", Dialect::SQLite, "a statement separator (;)"},
      {"1=1 -- rest", Dialect::MySQL, "a comment (--)"},
      {"1=1 --", Dialect::MySQL, "a comment (--)"},
      {"1=1 --x", Dialect::PostgreSQL, "a comment (--)"},
      {"1=1 --x", Dialect::SQLite, "a comment (--)"},
      {"1=1 # rest", Dialect::MySQL, "a comment (#)"},
      {"1=1 /* ) */", Dialect::MySQL, "a comment (/*)"},
      {"1=1 /*!50000 ) */", Dialect::MySQL, "a comment (/*)"},
      {"1=1 /* x */", Dialect::PostgreSQL, "a comment (/*)"},
      {"name = 'open", Dialect::MySQL, "a string that is not closed"},
      {"name = 'a\\'", Dialect::MySQL, "a string that is not closed"},
      {"name = E'a\\'", Dialect::PostgreSQL, "a string that is not closed"},
      {"name = \"open", Dialect::MySQL, "a string that is not closed"},
      {"`open = 1", Dialect::MySQL, "a quoted name that is not closed"},
      {"[open = 1", Dialect::SQLite, "a quoted name that is not closed"},
      {"\"open = 1", Dialect::PostgreSQL, "a quoted name that is not closed"},
      {"x = $q$ ) ", Dialect::PostgreSQL, "a dollar-quoted string that is not closed"},
  };
  // EXPECT lets the loop go on after a mismatch, so one run shows all the entries that differ.
  for (const Case& c : cases)
    EXPECT_EQ(RowConditions::Problem(c.condition, c.dialect), c.problem)
        << c.condition << " (dialect " << static_cast<int>(c.dialect) << ")";
}

TEST(RowConditions, JoinsConditionsOfOneTableAndRefusesWithUsageError) {
  // Orders and orders are one table here: names are matched without regard to case, and their two
  // conditions are joined.
  const RowConditions conditions({{"Orders", "id > 1"}, {"customers", "name <> ''"}, {"orders", "id < 9 OR x"}},
                                 Dialect::MySQL);
  // Has to be an ASSERT: the next line dereferences the pointer.
  ASSERT_NE(conditions.For(std::string("ORDERS")), nullptr);
  // The parentheses around both parts keep their meaning. Without them id > 1 AND id < 9 OR x
  // would be read as (id > 1 AND id < 9) OR x, and x would let in rows with an id of 1 or less.
  EXPECT_EQ(*conditions.For(std::string("ORDERS")), "(id > 1) AND (id < 9 OR x)");
  // A single condition comes back as it was given, without parentheses of its own.
  EXPECT_EQ(*conditions.For(u"customers"), "name <> ''");
  // A table without a condition gives null, not an empty text.
  EXPECT_EQ(conditions.For(u"other"), nullptr);
  // Three conditions, two tables: the first spelling stands for the table, and the later orders
  // adds no entry.
  EXPECT_EQ(conditions.Tables(), (std::vector<std::string>{"Orders", "customers"}));
  try {
    // The parentheses balance in number, yet the first one closes the parenthesis that the
    // statement itself opened. Counting pairs is not enough; the depth must not fall below zero at
    // any point.
    const RowConditions taken({{"t", "1=1) OR (1=1"}}, Dialect::MySQL);
    FAIL() << "taken";
  } catch (const ToolError& e) {
    // The same exit code as the command line's own refusals further down.
    EXPECT_EQ(e.GetExitCode(), 2);
    // The message opens with the option as typed, table and condition joined by a colon again.
    EXPECT_EQ(std::string(e.what()),
              "--where t:1=1) OR (1=1: the condition holds a parenthesis closed that it did not open; it must be one "
              "condition of the table's rows");
  }
}

// Parses arguments as main would receive them, with the program's name in front. The vector is
// taken by value because argv points into its strings, which have to be writable and to outlive
// the call to Parse.
Options ParseArgs(std::vector<std::string> args) {
  args.insert(args.begin(), "qvconvert");
  std::vector<char*> argv;
  // The pointers are collected after the insert above, which may move the strings.
  for (std::string& a : args) argv.push_back(a.data());
  return CommandLine::Parse(static_cast<int>(argv.size()), argv.data());
}

TEST(RowConditions, CommandLineTakesWhereForCopyAndDumpOnly) {
  // The first colon ends the table name, and what follows is kept untouched: the second option
  // gives the table u and a condition that still has its leading blank and the colon inside 'a:b'.
  const Options dump =
      ParseArgs({"dump", "sqlite:x.db", "-o", "x.sql", "--where", "t:id > 1", "--where", "u: name = 'a:b'"});
  ASSERT_EQ(dump.where.size(), 2u);
  EXPECT_EQ(dump.where[0], (std::pair<std::string, std::string>{"t", "id > 1"}));
  EXPECT_EQ(dump.where[1], (std::pair<std::string, std::string>{"u", " name = 'a:b'"}));
  // The form with an equals sign is taken as well, here for copy.
  const Options copy = ParseArgs({"copy", "sqlite:x.db", "mysql://u@127.0.0.1/d", "--where=t:1"});
  ASSERT_EQ(copy.where.size(), 1u);
  // The first three fail for their value: no colon, no table name, a condition of blanks. The last
  // three have a well-formed value and fail for their command.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"dump", "sqlite:x.db", "-o", "x.sql", "--where", "id > 1"},
           {"dump", "sqlite:x.db", "-o", "x.sql", "--where", ":id > 1"},
           {"dump", "sqlite:x.db", "-o", "x.sql", "--where", "t:  "},
           // A sync makes every tracked row what the source has: a condition has no place there.
           {"sync", "mysql://u@127.0.0.1/a", "mysql://u@127.0.0.1/b", "--where", "t:id > 1"},
           {"track", "mysql://u@127.0.0.1/a", "--where", "t:id > 1"},
           {"describe", "sqlite:x.db", "--where", "t:id > 1"},
       }) {
    try {
      ParseArgs(bad);
      // Reached when Parse did not throw; the loop then goes on with the next arguments.
      ADD_FAILURE() << "taken: " << bad.back();
    } catch (const ToolError& e) {
      EXPECT_EQ(e.GetExitCode(), 2) << e.what();
    }
  }
}

}  // namespace
