// The CREATE TABLE statement of the table set and its version branches, as text.
#include "mysql/table_set.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "engine/mysql_exception.h"
#include "tests/core/description_doubles.h"
#include "tests/support/memory_store.h"
#include "tests/support/connection_support.h"
#include "tests/mysql/table_descriptions.h"

namespace {

using qvtest::AddColumn;
using qvtest::AddForeignKey;
using qvtest::AddIndex;
using qvtest::ErrorOf;
using qvtest::MakeTable;

std::string U8(const std::u16string& text) { return qv::Utf16ToUtf8(text); }

// Gives 0 when ErrorOf hands back nothing, so a call that is not refused fails the comparison with
// the expected 3, 4 or 7 instead of dereferencing an empty result.
int ErrorNumber(const std::function<void()>& f) {
  auto e = ErrorOf(f);
  return e ? e->GetErrNumber() : 0;
}

// The options text begins with a blank because it stands directly behind the closing parenthesis
// of the column list.
struct VersionCase {
  CQVMySQLVersion version;
  const char* options;
};

// The table options of every server branch: character set and collation from 4.1.0, ENGINE=
// from 4.0.18, 4.1.2 and 5.0, TYPE= before.
const VersionCase kVersionCases[] = {
    {{3, 23, 58}, " TYPE=InnoDB"},
    {{4, 0, 17}, " TYPE=InnoDB"},
    {{4, 0, 18}, " ENGINE=InnoDB"},
    {{4, 1, 0}, " DEFAULT CHARSET=utf8 COLLATE=utf8_bin TYPE=InnoDB"},
    {{4, 1, 1}, " DEFAULT CHARSET=utf8 COLLATE=utf8_bin TYPE=InnoDB"},
    {{4, 1, 2}, " DEFAULT CHARSET=utf8 COLLATE=utf8_bin ENGINE=InnoDB"},
    {{4, 2, 0}, " DEFAULT CHARSET=utf8 COLLATE=utf8_bin ENGINE=InnoDB"},
    {{5, 0, 0}, " DEFAULT CHARSET=utf8 COLLATE=utf8_bin ENGINE=InnoDB"},
    {{10, 11, 19}, " DEFAULT CHARSET=utf8 COLLATE=utf8_bin ENGINE=InnoDB"},
};

}  // namespace

TEST(MySQLTableSetStatement, TableOptionsFollowTheServerVersion) {
  for (const VersionCase& c : kVersionCases) {
    // All versions share one assertion, so the trace is what names the version that failed.
    SCOPED_TRACE(U8(qv::MySQLVersionText(c.version)));
    EXPECT_EQ(U8(qv::MySQLTableOptions(c.version, u"utf8", u"utf8_bin", u"InnoDB")), c.options);
  }
  // Empty options are left out one by one.
  EXPECT_EQ(qv::MySQLTableOptions({5, 0, 0}, u"", u"latin1_bin", u""), u" COLLATE=latin1_bin");
  EXPECT_EQ(qv::MySQLTableOptions({5, 0, 0}, u"latin1", u"", u""), u" DEFAULT CHARSET=latin1");
  EXPECT_EQ(qv::MySQLTableOptions({5, 0, 0}, u"", u"", u""), u"");
}

TEST(MySQLTableSetStatement, WholeStatementOnEachBranch) {
  // With the fourth argument left out, the description ends up with InnoDB as its engine; tests
  // that want no options pass an empty text there.
  auto table = MakeTable(u"t", u"utf8", u"utf8_bin");
  AddColumn(*table, {u"id", u"int(11)", 0, std::nullopt, u"", u"auto_increment"});
  AddColumn(*table, {u"name", u"varchar(20)", 1, u"it's", u"utf8_bin"});
  AddIndex(*table, u"PRIMARY", {{u"id"}}, 1, 1);
  // Collation, default and extra are each preceded by one blank even when they are empty. So id
  // has three blanks before AUTO_INCREMENT, and name has one before its comma because its extra is
  // empty. The primary key's name is the table name, an underscore and the index name. The body is
  // the same for all versions; only the options behind it change.
  const std::string body =
      "CREATE TABLE `t` (`id` INT(11) NOT NULL   AUTO_INCREMENT,"
      "`name` VARCHAR(20) NULL COLLATE utf8_bin DEFAULT 'it\\'s' ,"
      "PRIMARY KEY `t_PRIMARY` (`id` ASC))";
  EXPECT_EQ(U8(qv::MySQLCreateTableStatement(table.get(), {4, 0, 17})), body + " TYPE=InnoDB");
  EXPECT_EQ(U8(qv::MySQLCreateTableStatement(table.get(), {4, 0, 18})), body + " ENGINE=InnoDB");
  // 4.1.1 goes back to TYPE= although 4.0.18 already has ENGINE=, so a single lower bound on the
  // version cannot make this choice.
  EXPECT_EQ(U8(qv::MySQLCreateTableStatement(table.get(), {4, 1, 1})),
            body + " DEFAULT CHARSET=utf8 COLLATE=utf8_bin TYPE=InnoDB");
  EXPECT_EQ(U8(qv::MySQLCreateTableStatement(table.get(), {4, 1, 2})),
            body + " DEFAULT CHARSET=utf8 COLLATE=utf8_bin ENGINE=InnoDB");
  EXPECT_EQ(U8(qv::MySQLCreateTableStatement(table.get(), {5, 7, 33})),
            body + " DEFAULT CHARSET=utf8 COLLATE=utf8_bin ENGINE=InnoDB");
}

TEST(MySQLTableSetStatement, ColumnsIndexesAndForeignKeysInListOrder) {
  CQVDatabaseInfo database;
  auto* parent = database.AddTable(MakeTable(u"p", u"", u"", u""));
  AddColumn(*parent, {u"a", u"int(11)", 0});
  AddColumn(*parent, {u"b", u"int(11)", 0});
  // The backtick inside the name has to be doubled in the statement, since a single one would end
  // the quoted name after the c.
  auto* child = database.AddTable(MakeTable(u"c`1", u"", u"", u""));
  AddColumn(*child, {u"x", u"int(11)", 1});
  AddColumn(*child, {u"skipped", u"int(11)"})->SetSelected(0);
  AddColumn(*child, {u"y", u"int(11)", 1, u"5"});
  AddColumn(*child, {u"t", u"text", 1, u"ignored"});
  // The 0 makes y descending; x gives no direction and comes out as ASC.
  AddIndex(*child, u"k", {{u"x"}, {u"y", 0}});
  AddIndex(*child, u"off", {{u"y"}})->SetSelected(0);
  // Each pair is the child's column, then the parent's: x refers to a and y to b, and both lists
  // keep that order. The first action goes to ON DELETE, the second to ON UPDATE.
  AddForeignKey(*child, u"fk", *parent, {{u"x", u"a"}, {u"y", u"b"}}, ActionCascade, ActionSetNull);

  // A NULL column gets no DEFAULT NULL here; TEXT takes no default; unselected parts are left out.
  EXPECT_EQ(U8(qv::MySQLCreateTableStatement(child, {5, 0, 0})),
            "CREATE TABLE `c``1` (`x` INT(11) NULL   ,`y` INT(11) NULL  DEFAULT 5 ,`t` TEXT NULL   ,"
            "KEY `k` (`x` ASC,`y` DESC),"
            "CONSTRAINT `fk` FOREIGN KEY (`x`,`y`) REFERENCES `p` (`a`,`b`) ON DELETE CASCADE ON UPDATE SET NULL)");
}

TEST(MySQLTableSetStatement, RefusedDescriptions) {
  // No column at all: engine number 3.
  auto empty = MakeTable(u"t", u"", u"", u"");
  EXPECT_EQ(ErrorNumber([&] { qv::MySQLCreateTableStatement(empty.get(), {5, 0, 0}); }), 3);

  // A table of another kind: engine number 4.
  CQVTableInfo neutral;
  // The table gets a proper MySQL column, so the refusal can only come from the kind of the table
  // and not from an empty column list, which would give 3.
  neutral.AddField(qvtest::MakeColumn({u"a", u"int(11)"}));
  EXPECT_EQ(ErrorNumber([&] { qv::MySQLCreateTableStatement(&neutral, {5, 0, 0}); }), 4);

  // A column of another kind: engine number 4.
  auto mixed = MakeTable(u"t", u"", u"", u"");
  // Here the table is of the right kind and its only column is not, so the 4 comes from the check
  // of the column.
  mixed->AddField(std::make_unique<qvtest::TestField>());
  EXPECT_EQ(ErrorNumber([&] { qv::MySQLCreateTableStatement(mixed.get(), {5, 0, 0}); }), 4);

  // Every column left out still makes a statement (the server refuses it).
  auto none = MakeTable(u"t", u"", u"", u"");
  // An unselected column still counts as a column, so error 3 is not raised and the parentheses
  // stay empty.
  AddColumn(*none, {u"a", u"int(11)"})->SetSelected(0);
  EXPECT_EQ(qv::MySQLCreateTableStatement(none.get(), {5, 0, 0}), u"CREATE TABLE `t` ()");
}

TEST(MySQLTableSetStatement, OptionsThatAreNoPlainWordsAreRefused) {
  // Options stand unquoted in the statement: nothing but a plain word may get there.
  const char16_t* const bad[] = {u"InnoDB; DROP TABLE x", u"utf8 COLLATE", u"a'b", u"x-y", u"é"};
  for (const char16_t* value : bad) {
    SCOPED_TRACE(U8(value));
    // The bad value takes each of the three places in turn with the other two empty, so one place
    // without a check cannot hide behind another. Version 5.0.0 is used because it writes all
    // three options.
    EXPECT_EQ(ErrorNumber([&] { qv::MySQLTableOptions({5, 0, 0}, value, u"", u""); }), 7);
    EXPECT_EQ(ErrorNumber([&] { qv::MySQLTableOptions({5, 0, 0}, u"", value, u""); }), 7);
    EXPECT_EQ(ErrorNumber([&] { qv::MySQLTableOptions({5, 0, 0}, u"", u"", value); }), 7);
    auto table = MakeTable(u"t", u"", u"", u"");
    // The collation of a single column is also written unquoted and has to pass the same check,
    // here with the table's own options empty.
    AddColumn(*table, {u"a", u"varchar(3)", 1, std::nullopt, value});
    EXPECT_EQ(ErrorNumber([&] { qv::MySQLCreateTableStatement(table.get(), {5, 0, 0}); }), 7);
  }
  // Before 4.1 the character set is not written, so it is not looked at either.
  EXPECT_EQ(qv::MySQLTableOptions({4, 0, 17}, u"a b", u"c d", u"MyISAM"), u" TYPE=MyISAM");
}

TEST(MySQLTableSetStatement, SettingsWithoutTheMySQLSectionWriteNoOptions) {
  qvtest::MemoryStore store;
  CQVTableInfo neutral;
  neutral.SetName(u"t");
  // A neutral description writes only the common settings, so the store holds the name t but
  // nothing of the MySQL part.
  neutral.Serialize(&store);

  qvtest::MySQLFactory factory;
  CQVMySQLTableInfo table;
  table.UnSerialize(&store, &factory);
  // The column is added after loading because a table without columns would be refused with 3.
  table.AddField(qvtest::MakeColumn({u"a", u"int(11)"}));
  EXPECT_EQ(qv::MySQLCreateTableStatement(&table, {5, 0, 0}), u"CREATE TABLE `t` (`a` INT(11) NULL   )");
}

TEST(MySQLTableSetStatement, ListingLeavesViewsOutAndQuotesTheDatabase) {
  EXPECT_EQ(qv::MySQLListTablesStatement(u"my`db"), u"SHOW FULL TABLES FROM `my``db` WHERE Table_type != 'VIEW'");
  // Views came with MySQL 5.0, so a 4.1 server has no use for a listing that filters them out.
  EXPECT_FALSE(qv::MySQLListsTablesWithStatement({4, 1, 22}));
  EXPECT_TRUE(qv::MySQLListsTablesWithStatement({5, 0, 0}));
}
