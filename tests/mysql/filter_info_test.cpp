/*
 * Compares the SQL text that MySQL filter conditions produce with the exact text expected; nothing
 * is sent to a server. A condition combines a column name, a comparison code and a typed value,
 * and the value's kind decides how the literal is written. A filter then strings its conditions
 * together, each one's join flag choosing the word in front of it. Clones are checked for their
 * MySQL class as well as their content, because they come back as base-class pointers.
 */
#include "mysql/filter_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/enums.h"
#include "base/text.h"
#include "core/variant.h"
#include "engine/mysql_exception.h"
#include "mysql/filter_item_info.h"
#include "tests/support/filter_conditions.h"

namespace {

// A NULL value: no text, the kind as given.
constexpr const char16_t* kNull = nullptr;

using qvtest::Condition;

// Writes one condition by itself, outside any filter. The unique_ptr frees the object that
// Condition hands out, also when BuildQuery throws.
std::u16string ConditionText(const std::u16string& column, int code, const char16_t* text, int kind) {
  std::unique_ptr<CQVMySQLFilterItemInfo> item(Condition(column, code, text, kind));
  return item->BuildQuery();
}

}  // namespace

TEST(MySQLFilterItemInfo, WritesEachComparisonOnTheColumnWithTheValueAsALiteral) {
  struct Case {
    const char* what;
    std::u16string column;
    // Codes 0 to 5 stand for =, <>, <, <=, > and >=. With a NULL value the code means less: 0
    // gives IS NULL and the other codes tried give IS NOT NULL, even 9, which has no comparison.
    int code;
    const char16_t* text;
    // Numbers go in bare, with a decimal comma turned into a point; dates are quoted, and strings
    // are quoted with UPPER around both sides. Text marked as a number that does not read as one
    // is quoted, so it remains a single value.
    int kind;
    std::u16string expected;
  };
  const std::vector<Case> cases = {
      {"equal number", u"id", 0, u"10", DataTypeNumber, u"`id`=10"},
      {"not equal", u"id", 1, u"10", DataTypeNumber, u"`id`<>10"},
      {"less", u"id", 2, u"10", DataTypeNumber, u"`id`<10"},
      {"less or equal", u"id", 3, u"10", DataTypeNumber, u"`id`<=10"},
      {"greater", u"id", 4, u"10", DataTypeNumber, u"`id`>10"},
      {"greater or equal", u"id", 5, u"10", DataTypeNumber, u"`id`>=10"},
      {"decimal comma", u"price", 4, u"3,5", DataTypeNumber, u"`price`>3.5"},
      {"text ignores case", u"name", 0, u"abc", DataTypeString, u"UPPER(`name`)=UPPER('abc')"},
      {"apostrophe and backslash", u"name", 0, u"O'Brien\\x", DataTypeString, u"UPPER(`name`)=UPPER('O\\'Brien\\\\x')"},
      // A stored text NULL is a string, not the missing value.
      {"text NULL", u"name", 0, u"NULL", DataTypeString, u"UPPER(`name`)=UPPER('NULL')"},
      {"text null in lower case", u"name", 1, u"null", DataTypeString, u"UPPER(`name`)<>UPPER('null')"},
      {"date", u"born", 2, u"2001-02-03 04:05:06", DataTypeDateTime, u"`born`<'2001-02-03 04:05:06'"},
      {"number that is no number", u"id", 0, u"1 OR 1=1", DataTypeNumber, u"`id`='1 OR 1=1'"},
      {"backquote in the column", u"a`b", 0, u"1", DataTypeNumber, u"`a``b`=1"},
      {"NULL value, code 0", u"id", 0, kNull, DataTypeNumber, u"`id` IS NULL"},
      {"NULL value, code 1", u"id", 1, kNull, DataTypeNumber, u"`id` IS NOT NULL"},
      {"NULL value, other code", u"id", 9, kNull, DataTypeDateTime, u"`id` IS NOT NULL"},
      // IS takes only the bare word NULL, so no UPPER around either side.
      {"NULL text value", u"name", 0, kNull, DataTypeString, u"`name` IS NULL"},
      {"NULL text value, code 4", u"name", 4, kNull, DataTypeString, u"`name` IS NOT NULL"},
  };
  for (const Case& c : cases) EXPECT_EQ(ConditionText(c.column, c.code, c.text, c.kind), c.expected) << c.what;
}

TEST(MySQLFilterItemInfo, BinaryValuesGoInAsHexadecimal) {
  CQVMySQLFilterItemInfo item;
  item.SetFieldID(u"data");
  // The leading zero byte must survive as 00, and 0x27 is the apostrophe, which needs no escaping
  // in hexadecimal form.
  const unsigned char bytes[] = {0x00, 0xab, 0x27};
  item.GetValue()->SetBinary(bytes, sizeof bytes, DataTypeBinary);
  EXPECT_EQ(item.BuildQuery(), u"`data`=0x00ab27");
  // With no bytes there are no digits to write, and a bare 0x is not a valid literal in MySQL, so
  // an empty string is expected instead. It is also distinct from a NULL value.
  item.GetValue()->SetBinary(bytes, 0, DataTypeBinary);
  EXPECT_EQ(item.BuildQuery(), u"`data`=''");
}

TEST(MySQLFilterItemInfo, ACodeWithoutAComparisonIsRefused) {
  // The codes lie just outside the range 0 to 5 on both sides, and far above it. The value must
  // not be NULL here, since a NULL value accepts such codes and gives IS NOT NULL.
  for (int code : {-1, 6, 100}) {
    std::unique_ptr<CQVMySQLFilterItemInfo> item(Condition(u"id", code, u"-1", DataTypeNumber));
    try {
      item->BuildQuery();
      ADD_FAILURE() << "code " << code << " was written";
    } catch (const CQVMySQLException& e) {
      EXPECT_EQ(e.GetErrNumber(), 7) << code;
    }
  }
}

TEST(MySQLFilterItemInfo, ClonesAreMySQLConditionsWithEveryMember) {
  std::unique_ptr<CQVMySQLFilterItemInfo> item(Condition(u"name", 3, u"x", DataTypeString, 1));
  item->SetHostValue(5);
  item->GetValue()->SetAuxData("ab", 2);
  std::unique_ptr<CQVFilterItemInfo> copy(item->Clone());
  // Clone returns the base type; a copy of the base class alone would lose the MySQL way of
  // writing the condition.
  ASSERT_NE(dynamic_cast<CQVMySQLFilterItemInfo*>(copy.get()), nullptr);
  EXPECT_EQ(copy->GetFieldID(), u"name");
  EXPECT_EQ(copy->GetCondition(), 3);
  EXPECT_EQ(copy->GetConditionAdd(), 1);
  EXPECT_EQ(copy->GetHostValue(), 5);
  unsigned auxLength = 0;
  // GetAuxData reports the length through its argument, so this call has to come before the length
  // is checked.
  EXPECT_NE(copy->GetValue()->GetAuxData(auxLength), nullptr);
  EXPECT_EQ(auxLength, 2u);
  EXPECT_EQ(copy->BuildQuery(), item->BuildQuery());
}

// A flag of 1 joins with OR and 0 with AND. As no parentheses are written, SQL's own precedence
// applies: in the last text AND binds first, so the name and NULL tests belong together and the id
// test stands alone.
TEST(MySQLFilterInfo, JoinsConditionsInOrderWithoutParentheses) {
  CQVMySQLFilterInfo filter;
  EXPECT_EQ(filter.GetDBType(), DBTypeMySQL);
  EXPECT_EQ(filter.BuildQuery(), u"");

  filter.AddCondition(Condition(u"id", 4, u"10", DataTypeNumber));
  EXPECT_EQ(filter.BuildQuery(), u"`id`>10");
  filter.AddCondition(Condition(u"name", 0, u"abc", DataTypeString, 1));
  EXPECT_EQ(filter.BuildQuery(), u"`id`>10 OR UPPER(`name`)=UPPER('abc')");
  filter.AddCondition(Condition(u"c", 0, kNull, DataTypeNumber, 0));
  EXPECT_EQ(filter.BuildQuery(), u"`id`>10 OR UPPER(`name`)=UPPER('abc') AND `c` IS NULL");
  // The first condition's own join flag plays no part.
  filter.GetCondition(0)->SetConditionAdd(1);
  EXPECT_EQ(filter.BuildQuery(), u"`id`>10 OR UPPER(`name`)=UPPER('abc') AND `c` IS NULL");
}

TEST(MySQLFilterInfo, ClonesAreMySQLFiltersWithCopiedConditions) {
  CQVMySQLFilterInfo filter;
  filter.SetSQLQuery(u"SELECT * FROM t");
  filter.SetUseSQLQuery(1);
  filter.AddCondition(Condition(u"id", 4, u"10", DataTypeNumber));
  std::unique_ptr<CQVFilterInfo> copy(filter.Clone());
  ASSERT_NE(dynamic_cast<CQVMySQLFilterInfo*>(copy.get()), nullptr);
  EXPECT_EQ(copy->GetSQLQuery(), u"SELECT * FROM t");
  EXPECT_EQ(copy->GetUseSQLQuery(), 1);
  // Stops the test if the condition was not copied, before the lines below fetch it by index.
  ASSERT_EQ(copy->GetConditionCount(), 1);
  // The copy must have a condition object of its own, so that changing or freeing one filter
  // leaves the other intact.
  EXPECT_NE(copy->GetCondition(0), filter.GetCondition(0));
  EXPECT_NE(dynamic_cast<CQVMySQLFilterItemInfo*>(copy->GetCondition(0)), nullptr);
  // The stored SELECT and its flag are copied, yet BuildQuery still writes the conditions and not
  // that statement.
  EXPECT_EQ(copy->BuildQuery(), u"`id`>10");
}
