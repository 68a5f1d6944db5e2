/*
 * Compares the default text the schema gives for a column with the text expected in SHOW COLUMNS
 * form, and checks which server versions allow the structure to be read in bulk. The conversion
 * cases sit in one table of schema text, data type and answer. An answer is a text, a definite SQL
 * NULL, or doubt, where the conversion declines to decide.
 */
#include "mysql/schema_snapshot.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/text.h"

namespace {

using Text = std::optional<std::u16string>;
using Answer = std::optional<Text>;

const Answer kInDoubt = std::nullopt;
// The outer optional is filled and the inner one empty, so this compares unequal to kInDoubt,
// whose outer optional is empty.
const Answer kSqlNull = Answer(Text());
Answer Is(const std::u16string& text) { return Answer(Text(text)); }

}  // namespace

TEST(MySQLShowColumnsDefault, TurnsTheSchemaTextIntoTheTextOfShowColumns) {
  struct Case {
    const char* what;
    Text schema;
    std::u16string dataType;
    Answer expected;
  };
  // The data type matters as much as the text: 'x' loses its quotes for VARCHAR, keeps them for
  // blob and is in doubt for vector. The escapes row passes the length 9 because its expected text
  // holds a NUL; without the length the string would stop after the d, at 7 units.
  const std::vector<Case> cases = {
      {"no default", std::nullopt, u"int", kSqlNull},
      {"the default NULL", u"NULL", u"varchar", kSqlNull},
      {"the default NULL of a text", u"NULL", u"text", kSqlNull},
      {"number", u"5", u"int", Is(u"5")},
      {"negative decimal", u"-1.50", u"decimal", Is(u"-1.50")},
      {"bit value", u"b'101'", u"bit", Is(u"b'101'")},
      {"expression", u"current_timestamp()", u"timestamp", Is(u"current_timestamp()")},
      {"expression with a literal", u"concat('a','b')", u"varchar", Is(u"concat('a','b')")},
      {"text", u"'abc'", u"varchar", Is(u"abc")},
      {"the text NULL", u"'NULL'", u"char", Is(u"NULL")},
      {"empty text", u"''", u"varchar", Is(u"")},
      {"doubled apostrophe", u"'it''s'", u"varchar", Is(u"it's")},
      {"only an apostrophe", u"''''", u"varchar", Is(u"'")},
      {"escapes", u"'a\\\\b\\nc\\rd\\0e'", u"varchar", Is(std::u16string(u"a\\b\nc\rd\0e", 9))},
      {"date", u"'2001-02-03 04:05:06'", u"datetime", Is(u"2001-02-03 04:05:06")},
      {"enum with quotes", u"'c''d'", u"enum", Is(u"c'd")},
      {"kind in any case", u"'x'", u"VARCHAR", Is(u"x")},
      {"address", u"'::1'", u"inet6", Is(u"::1")},
      // Defaults of the large-object kinds are expressions, written alike by both.
      {"text expression", u"'it\\'s'", u"text", Is(u"'it\\'s'")},
      {"json expression", u"'{}'", u"longtext", Is(u"'{}'")},
      {"blob expression", u"'x'", u"blob", Is(u"'x'")},
      // Anything else is left to the per-table reading.
      {"quoted default of an unknown kind", u"'x'", u"vector", kInDoubt},
      {"lone apostrophe inside", u"'a'b'", u"varchar", kInDoubt},
      {"unknown escape", u"'a\\tb'", u"varchar", kInDoubt},
      {"unterminated", u"'abc", u"varchar", kInDoubt},
      {"escape cut short", u"'ab\\'", u"varchar", kInDoubt},
      {"a single apostrophe", u"'", u"varchar", kInDoubt},
  };
  for (const Case& c : cases) EXPECT_EQ(qv::MySQLShowColumnsDefault(c.schema, c.dataType), c.expected) << c.what;
}

TEST(MySQLSchemaSnapshotReading, BulkOnlyWhereTheSchemaQuotesDefaults) {
  EXPECT_FALSE(CQVMySQLSchemaSnapshot::ReadsStructureInBulk({5, 7, 33}));
  EXPECT_FALSE(CQVMySQLSchemaSnapshot::ReadsStructureInBulk({8, 0, 36}));
  EXPECT_FALSE(CQVMySQLSchemaSnapshot::ReadsStructureInBulk({10, 2, 6}));
  EXPECT_TRUE(CQVMySQLSchemaSnapshot::ReadsStructureInBulk({10, 2, 7}));
  EXPECT_TRUE(CQVMySQLSchemaSnapshot::ReadsStructureInBulk({10, 11, 19}));
  // The numbers compare from the left: 11 already exceeds 10, so the final 2 passes although it is
  // below 7.
  EXPECT_TRUE(CQVMySQLSchemaSnapshot::ReadsStructureInBulk({11, 4, 2}));
}
