// The statements of the live table and the live column, as text: column changes, added
// columns, the LIKE patterns of the SHOW statements, and the table's default character set
// read from SHOW CREATE TABLE.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "core/variant.h"
#include "mysql/field.h"
#include "mysql/name_quoting.h"
#include "mysql/table.h"
#include "tests/support/vtable_slot.h"
#include "tests/core/description_doubles.h"
#include "tests/support/connection_support.h"
#include "tests/mysql/table_descriptions.h"

namespace {

using qvtest::MakeColumn;

std::string U8(const std::u16string& text) { return qv::Utf16ToUtf8(text); }

std::string Change(CQVMySQLFieldInfo& column, const std::u16string* newName, const std::u16string* type,
                   const std::u16string* nullText, const long* length, const long* scale, CQVVariant* value,
                   const std::u16string& charSet = u"", const std::u16string& collation = u"") {
  return U8(CQVMySQLField::MakeChangeFieldQuery(u"t", &column, newName, type, nullptr, nullptr, nullText, nullptr,
                                                length, scale, value, charSet, collation));
}

}  // namespace

TEST(MySQLColumnChange, EachSetterRestatesTheWholeColumn) {
  auto c = MakeColumn({u"c", u"int(11)", 1});
  const std::u16string notNull = u"NOT NULL";
  const std::u16string null = u"null";
  // SetNullable(0): no default clause for a NOT NULL column without default.
  EXPECT_EQ(Change(*c, nullptr, nullptr, &notNull, nullptr, nullptr, nullptr),
            "ALTER TABLE `t` CHANGE COLUMN `c` `c` INT(11)  NOT NULL  ");
  // SetNullable(1): a nullable column without default says so.
  EXPECT_EQ(Change(*c, nullptr, nullptr, &null, nullptr, nullptr, nullptr),
            "ALTER TABLE `t` CHANGE COLUMN `c` `c` INT(11)  NULL DEFAULT NULL ");
  // SetSQLType("numeric", 8, 2).
  const std::u16string numeric = u"numeric";
  const long eight = 8, two = 2;
  EXPECT_EQ(Change(*c, nullptr, &numeric, nullptr, &eight, &two, nullptr),
            "ALTER TABLE `t` CHANGE COLUMN `c` `c` DECIMAL(8,2)  NULL DEFAULT NULL ");
  // SetFieldName keeps type, nullability, default and extra.
  auto id = MakeColumn({u"id", u"int(10) unsigned", 0, std::nullopt, u"", u"auto_increment"});
  const std::u16string renamed = u"n`ew";
  EXPECT_EQ(Change(*id, &renamed, nullptr, nullptr, nullptr, nullptr, nullptr),
            "ALTER TABLE `t` CHANGE COLUMN `id` `n``ew` INT(10) UNSIGNED  NOT NULL  AUTO_INCREMENT");
  // SetDefault: the value as a DEFAULT literal, quotes escaped.
  CQVVariant text(u"it's");
  auto v = MakeColumn({u"v", u"varchar(10)", 0});
  EXPECT_EQ(Change(*v, nullptr, nullptr, nullptr, nullptr, nullptr, &text),
            "ALTER TABLE `t` CHANGE COLUMN `v` `v` VARCHAR(10)  NOT NULL DEFAULT 'it\\'s' ");
  // The description itself is not changed by building the statement.
  EXPECT_EQ(c->GetSQLType(), u"INT");
  EXPECT_EQ(c->GetNULLable(), 1);
}

TEST(MySQLColumnChange, CharacterSetClauseNeedsBothTexts) {
  auto c = MakeColumn({u"c", u"varchar(10)", 1});
  EXPECT_EQ(Change(*c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, u"utf8", u"utf8_bin"),
            "ALTER TABLE `t` CHANGE COLUMN `c` `c` VARCHAR(10) CHARSET utf8 COLLATE utf8_bin NULL DEFAULT NULL ");
  EXPECT_EQ(Change(*c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, u"utf8", u""),
            "ALTER TABLE `t` CHANGE COLUMN `c` `c` VARCHAR(10)  NULL DEFAULT NULL ");
  auto e = qvtest::ErrorOf([&] { Change(*c, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, u"utf8 x", u"y"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetErrNumber(), 7);
}

TEST(MySQLColumnChange, ColumnKeepsItsCollationAndComment) {
  // A change that names no character set must not move a text column to the table's
  // default collation, nor drop its comment.
  auto c = MakeColumn({u"c", u"varchar(10)", 1, std::nullopt, u"latin1_bin"});
  c->SetFieldComment(u"who's \\ here");
  const std::u16string notNull = u"NOT NULL";
  EXPECT_EQ(Change(*c, nullptr, nullptr, &notNull, nullptr, nullptr, nullptr),
            "ALTER TABLE `t` CHANGE COLUMN `c` `c` VARCHAR(10) COLLATE latin1_bin NOT NULL   "
            "COMMENT 'who\\'s \\\\ here'");
  // A column turned into a number has no collation any more; the type keeps its letter case.
  const std::u16string integer = u"int";
  const long zero = 0;
  EXPECT_EQ(Change(*c, nullptr, &integer, nullptr, &zero, &zero, nullptr),
            "ALTER TABLE `t` CHANGE COLUMN `c` `c` int  NULL DEFAULT NULL  COMMENT 'who\\'s \\\\ here'");
}

TEST(MySQLAddColumn, ClausesOfTheAddedColumn) {
  auto nullable = MakeColumn({u"n", u"int(11)", 1});
  EXPECT_EQ(U8(qv::MySQLAddColumnStatement(u"t", nullable.get())),
            "ALTER TABLE `t` ADD COLUMN `n` INT(11) NULL  DEFAULT NULL ");
  auto required = MakeColumn({u"r", u"varchar(5)", 0, std::nullopt, u"utf8mb4_bin"});
  EXPECT_EQ(U8(qv::MySQLAddColumnStatement(u"t", required.get())),
            "ALTER TABLE `t` ADD COLUMN `r` VARCHAR(5) NOT NULL COLLATE utf8mb4_bin  ");
  auto withDefault = MakeColumn({u"d", u"decimal(10,2)", 0, u"1,5"});
  EXPECT_EQ(U8(qv::MySQLAddColumnStatement(u"t`x", withDefault.get())),
            "ALTER TABLE `t``x` ADD COLUMN `d` DECIMAL(10,2) NOT NULL  DEFAULT 1.5 ");
  qvtest::TestField other;
  auto e = qvtest::ErrorOf([&] { qv::MySQLAddColumnStatement(u"t", &other); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetErrNumber(), 4);
}

TEST(MySQLLikePatterns, NamesMatchOnlyThemselves) {
  struct Case {
    const char16_t* name;
    const char16_t* pattern;
  };
  const Case cases[] = {
      {u"plain", u"plain"},
      {u"a_b", u"a\\\\_b"},
      {u"100%", u"100\\\\%"},
      {u"it's", u"it\\'s"},
      {u"back\\slash", u"back\\\\\\\\slash"},
      {u"`q` x", u"`q` x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.name));
    EXPECT_EQ(qv::QuoteLikePattern(c.name), c.pattern);
  }
  EXPECT_EQ(qv::MySQLShowColumnStatement(u"t`1", u"c_1"), u"SHOW FULL COLUMNS FROM `t``1` LIKE 'c\\\\_1'");
  EXPECT_EQ(qv::MySQLShowTableStatusStatement(u"a%'b"), u"SHOW TABLE STATUS LIKE 'a\\\\%\\'b'");
}

TEST(MySQLTableCharset, ReadFromTheClosingLine) {
  struct Case {
    const char16_t* text;
    const char16_t* charSet;
    const char16_t* collation;
  };
  const Case cases[] = {
      {u"CREATE TABLE `t` (\n  `a` int(11) DEFAULT NULL\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 "
       u"COLLATE=utf8mb4_general_ci",
       u"utf8mb4", u"utf8mb4_general_ci"},
      {u"CREATE TABLE `t` (\n  `a` int(11)\n) ENGINE=MyISAM DEFAULT CHARSET=latin1;\n", u"latin1", u""},
      {u"CREATE TABLE `t` (\n  `a` int(11)\n) ENGINE=InnoDB DEFAULT CHARSET=latin1 COLLATE=latin1_bin "
       u"COMMENT='DEFAULT CHARSET=x'",
       u"latin1", u"latin1_bin"},
      // A column comment that looks like a closing line does not count: the last one does.
      {u"CREATE TABLE `t` (\n  `a` int(11) COMMENT '\n) DEFAULT CHARSET=fake'\n) DEFAULT CHARSET=koi8r", u"koi8r", u""},
      {u"CREATE TABLE `t` (`a` int(11)) TYPE=ISAM", u"", u""},
      {u"", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    const qv::MySQLTableCharset read = qv::ReadMySQLTableCharset(c.text);
    EXPECT_EQ(read.charSet, c.charSet);
    EXPECT_EQ(read.collation, c.collation);
  }
}

TEST(MySQLTableIndexRow, UnsortedColumnsReadAscending) {
  CQVMySQLIndexRow row;
  row.collation = u"D";
  EXPECT_EQ(qv::MySQLTableIndexRow(row).collation, u"D");
  row.collation = u"A";
  EXPECT_EQ(qv::MySQLTableIndexRow(row).collation, u"A");
  row.collation.clear();
  EXPECT_EQ(qv::MySQLTableIndexRow(row).collation, u"A");
}

// The order of the virtual operations is the host contract.
TEST(MySQLTableSlots, OperationsKeepTheirPlaces) {
  using T = CQVMySQLTable;
  using qvtest::SlotOf;
  // After the base's last operation (DropTrigger) come the four readings, then the trigger set.
  const long dropTrigger = SlotOf(&CQVTable::DropTrigger);
  EXPECT_EQ(SlotOf(&T::CreateQueryTableStatus), dropTrigger + 1);
  EXPECT_EQ(SlotOf(&T::CreateQueryFields), dropTrigger + 2);
  EXPECT_EQ(SlotOf(&T::CreateQueryIndexes), dropTrigger + 3);
  EXPECT_EQ(SlotOf(&T::CreateQueryForeignKeysAndCharset), dropTrigger + 4);
  EXPECT_EQ(SlotOf(&T::CreateTriggers), dropTrigger + 5);
  EXPECT_EQ(SlotOf(&T::DropTriggers), dropTrigger + 6);
  // Overrides with a MySQL result type keep the base's slot.
  EXPECT_EQ(SlotOf(&T::GetField), SlotOf(&CQVTable::GetField));
  EXPECT_EQ(SlotOf(&T::GetTableInfo), SlotOf(&CQVTable::GetTableInfo));
  EXPECT_EQ(SlotOf(&T::GetTableSet), SlotOf(&CQVTable::GetTableSet));
  EXPECT_EQ(SlotOf(&CQVMySQLTableSet::GetDatabaseConnection), SlotOf(&CQVTableSet::GetDatabaseConnection));
  EXPECT_EQ(SlotOf(&CQVMySQLField::GetDatabaseConnection), SlotOf(&CQVField::GetDatabaseConnection));
  // The table description adds BuildHistoryTableInfo after the base's last operation.
  EXPECT_EQ(SlotOf(&CQVMySQLTableInfo::BuildHistoryTableInfo), SlotOf(&CQVTableInfo::ConvertCustomStructure) + 1);
}
