/*
 * Exercises CQVMySQLFieldInfo without a server: reading and building type strings, what a type
 * name allows, default values, the error checks of GetCorrect, equality, copying, and conversion
 * from a generic column. Many tests parse a type string, change the description through setters
 * and read it back, so parser, setters and builder are held against each other. The fixture for
 * GetCorrect hangs the column in a table and a database, because part of the answer depends on
 * their settings.
 */
#include "mysql/field_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/database_info.h"
#include "core/table_info.h"
#include "base/text.h"
#include "core/variant.h"
#include "tests/core/test_descriptions.h"
#include "tests/support/vtable_slot.h"

namespace {

std::string A(const std::u16string& text) { return qv::Utf16ToUtf8(text); }

// A null default reads as an empty text here, so a test that must tell the two apart has to ask
// IsNull as well.
std::u16string DefaultText(CQVMySQLFieldInfo& f) {
  const char16_t* text = f.GetDefault()->GetWideString();
  return text ? std::u16string(text) : std::u16string();
}

// Starts from a fresh description, so whatever the type string does not mention keeps its initial
// value; the column is nullable, for instance.
CQVMySQLFieldInfo Parsed(const std::u16string& typeString) {
  CQVMySQLFieldInfo f;
  f.ParseTypeString(typeString);
  return f;
}

// A column description of another kind that claims to be MySQL's, as a foreign engine class
// might; equality must still tell it apart.
class ForeignMySQLField : public qvtest::TestField {
 public:
  DBTypes GetDBType() override { return DBTypeMySQL; }
};

// The dump writer's column description reports kind 3.
class DumpLikeField : public CQVMySQLFieldInfo {
 public:
  using CQVMySQLFieldInfo::CQVMySQLFieldInfo;
  DBTypes GetDBType() override { return DBTypeMySQLDump; }
};

// Dates without a four-digit year first are read month first while this lives.
class MonthFirstLocale {
 public:
  // Changes LC_ALL for the whole process. The destructor puts it back even when an ASSERT leaves
  // the test early.
  MonthFirstLocale() {
    if (const char* old = std::getenv("LC_ALL")) saved_ = old, had_ = true;
    setenv("LC_ALL", "C", 1);
  }
  ~MonthFirstLocale() {
    if (had_)
      setenv("LC_ALL", saved_.c_str(), 1);
    else
      unsetenv("LC_ALL");
  }

 private:
  std::string saved_;
  // Tells an unset variable from one set to an empty text, so that the destructor can restore
  // either state.
  bool had_ = false;
};

}  // namespace

// A parse raises the words to upper case, maps synonyms (numeric and fixed to DECIMAL, integer to
// INT) and leaves quoted values as they are. With no closing parenthesis the last character is
// dropped too, so varchar(10 gives length 1 and enum('open gives the value 'ope. A length past the
// range of int stops at 2147483647, and one that is no number reads as 0.
TEST(MySQLTypeString, ParsesAndBuildsBack) {
  const struct {
    const char16_t* text;
    const char16_t* type;
    int length, scale;
    // What follows the parentheses, or the type name when there are none.
    const char16_t* modifiers;
    // The list between the parentheses with its quotes and escapes intact, filled for ENUM and SET
    // only.
    const char16_t* values;
    // DECIMAL writes both numbers as soon as one of them is not 0: decimal(10) comes back as
    // DECIMAL(10,0) and decimal(,5) as DECIMAL(0,5).
    const char16_t* built;
  } cases[] = {
      {u"int(11) unsigned zerofill", u"INT", 11, 0, u"UNSIGNED ZEROFILL", u"", u"INT(11) UNSIGNED ZEROFILL"},
      {u"decimal(10,2)", u"DECIMAL", 10, 2, u"", u"", u"DECIMAL(10,2)"},
      {u"enum('a b','c(d')", u"ENUM", 0, 0, u"", u"'a b','c(d'", u"ENUM('a b','c(d')"},
      {u"double", u"DOUBLE", 0, 0, u"", u"", u"DOUBLE"},
      {u"numeric(5,1)", u"DECIMAL", 5, 1, u"", u"", u"DECIMAL(5,1)"},
      {u"varchar(255) character set utf8", u"VARCHAR", 255, 0, u"CHARACTER SET UTF8", u"",
       u"VARCHAR(255) CHARACTER SET UTF8"},
      {u"INTEGER", u"INT", 0, 0, u"", u"", u"INT"},
      {u"integer unsigned", u"INT", 0, 0, u"UNSIGNED", u"", u"INT UNSIGNED"},
      {u"FIXED(8,3)", u"DECIMAL", 8, 3, u"", u"", u"DECIMAL(8,3)"},
      {u"decimal(10)", u"DECIMAL", 10, 0, u"", u"", u"DECIMAL(10,0)"},
      {u"decimal(10,0)", u"DECIMAL", 10, 0, u"", u"", u"DECIMAL(10,0)"},
      {u"set('x','y')", u"SET", 0, 0, u"", u"'x','y'", u"SET('x','y')"},
      {u"float(7,3)", u"FLOAT", 7, 3, u"", u"", u"FLOAT(7,3)"},
      {u"bit(1)", u"BIT", 1, 0, u"", u"", u"BIT(1)"},
      {u"tinyint(1)", u"TINYINT", 1, 0, u"", u"", u"TINYINT(1)"},
      {u"year(4)", u"YEAR", 4, 0, u"", u"", u"YEAR(4)"},
      {u"binary(16)", u"BINARY", 16, 0, u"", u"", u"BINARY(16)"},
      {u"longtext", u"LONGTEXT", 0, 0, u"", u"", u"LONGTEXT"},
      {u"geometry", u"GEOMETRY", 0, 0, u"", u"", u"GEOMETRY"},
      // Fractional seconds are kept as the length of the temporal types.
      {u"datetime(6)", u"DATETIME", 6, 0, u"", u"", u"DATETIME(6)"},
      {u"timestamp(3)", u"TIMESTAMP", 3, 0, u"", u"", u"TIMESTAMP(3)"},
      {u"time", u"TIME", 0, 0, u"", u"", u"TIME"},
      // Quotes doubled or escaped with a backslash inside the values, as the server writes them.
      {u"enum('it''s','x\\\\','a b')", u"ENUM", 0, 0, u"", u"'it''s','x\\\\','a b'", u"ENUM('it''s','x\\\\','a b')"},
      {u"set('x\\\\','a b',' t')", u"SET", 0, 0, u"", u"'x\\\\','a b',' t'", u"SET('x\\\\','a b',' t')"},
      {u"enum('\\'',' (')", u"ENUM", 0, 0, u"", u"'\\'',' ('", u"ENUM('\\'',' (')"},
      // Malformed texts are read leniently.
      {u"varchar(10", u"VARCHAR", 1, 0, u"", u"", u"VARCHAR(1)"},
      {u"int(", u"INT", 0, 0, u"", u"", u"INT"},
      {u"int()", u"INT", 0, 0, u"", u"", u"INT"},
      {u"int( unsigned", u"INT", 0, 0, u"UNSIGNED", u"", u"INT UNSIGNED"},
      {u"int(11) ", u"INT", 11, 0, u"", u"", u"INT(11)"},
      {u"char(abc)", u"CHAR", 0, 0, u"", u"", u"CHAR(0)"},
      {u"decimal(,5)", u"DECIMAL", 0, 5, u"", u"", u"DECIMAL(0,5)"},
      {u"decimal(5,)", u"DECIMAL", 5, 0, u"", u"", u"DECIMAL(5,0)"},
      {u"int(99999999999999)", u"INT", 2147483647, 0, u"", u"", u"INT(2147483647)"},
      {u"enum('open", u"ENUM", 0, 0, u"", u"'ope", u"ENUM('ope)"},
      {u"x", u"X", 0, 0, u"", u"", u"X"},
      {u"(", u"(", 0, 0, u"", u"", u"("},
      {u"(5)", u"(5)", 0, 0, u"", u"", u"(5)"},
      {u"blob(10)", u"BLOB", 0, 0, u"", u"", u"BLOB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(A(c.text));
    CQVMySQLFieldInfo f = Parsed(c.text);
    EXPECT_EQ(f.GetSQLType(), c.type);
    EXPECT_EQ(f.GetSQLLength(), c.length);
    EXPECT_EQ(f.GetSQLScale(), c.scale);
    EXPECT_EQ(f.GetSQLTypeModifiers(), c.modifiers);
    EXPECT_EQ(f.GetSQLTypeValues(), c.values);
    EXPECT_EQ(f.BuildTypeString(), c.built);
    // What was built reads back to the same description.
    CQVMySQLFieldInfo again = Parsed(f.BuildTypeString());
    EXPECT_EQ(again.BuildTypeString(), c.built);
  }
}

// An empty type string resets the type part only. The source name is the delicate one, since a
// parse of a real type overwrites it with the name and the empty parse must not.
TEST(MySQLTypeString, EmptyTextClearsTheTypeAndKeepsTheNames) {
  CQVMySQLFieldInfo f;
  f.SetName(u"col");
  f.SetSrcName(u"old");
  f.ParseTypeString(u"decimal(10,2) unsigned");
  EXPECT_EQ(f.GetSrcName(), u"col");  // a parse sets SrcName to the name
  // Set again, because the parse above replaced it with col.
  f.SetSrcName(u"old");
  f.SetSQLTypeValues(u"'a'");
  f.ParseTypeString(u"");
  EXPECT_EQ(f.GetSQLType(), u"");
  EXPECT_EQ(f.GetSQLTypeModifiers(), u"");
  EXPECT_EQ(f.GetSQLTypeValues(), u"");
  EXPECT_EQ(f.GetSQLLength(), 0);
  EXPECT_EQ(f.GetSQLScale(), 0);
  EXPECT_EQ(f.GetName(), u"col");
  EXPECT_EQ(f.GetSrcName(), u"old");
}

// The setters keep the case they are given, apart from synonyms, so int(11) unsigned is built in
// lower case where a parse would have raised it. VARCHAR and BIT need a length and print it even
// at 0, INT leaves a 0 out, and TEXT ignores the 20 and the 3 because it takes neither.
TEST(MySQLTypeString, BuildsFromSetValues) {
  const struct {
    const char16_t* type;
    long length, scale;
    const char16_t* values;
    const char16_t* modifiers;
    const char16_t* built;
  } cases[] = {
      {u"DECIMAL", 0, 0, u"", u"", u"DECIMAL"},
      {u"DECIMAL", 0, 2, u"", u"", u"DECIMAL(0,2)"},
      {u"VARCHAR", 0, 0, u"", u"", u"VARCHAR(0)"},
      {u"BIT", 0, 0, u"", u"", u"BIT(0)"},
      {u"INT", 0, 0, u"", u"", u"INT"},
      {u"TEXT", 20, 3, u"", u"", u"TEXT"},
      {u"DATETIME", 0, 0, u"", u"", u"DATETIME"},
      {u"numeric", 8, 2, u"", u"", u"DECIMAL(8,2)"},
      {u"Enum", 0, 0, u"'a','B'", u"", u"Enum('a','B')"},
      {u"int", 11, 0, u"", u"unsigned", u"int(11) unsigned"},
      {u"TIME(3)", 0, 0, u"", u"", u"TIME(3)"},  // a type name with its precision, as the type mapping lists it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(A(c.type));
    CQVMySQLFieldInfo f;
    // Synonyms are replaced on the way in, so numeric is already DECIMAL when the text is built.
    f.SetSQLType(c.type);
    f.SetSQLLength(c.length);
    f.SetSQLScale(c.scale);
    f.SetSQLTypeValues(c.values);
    f.SetSQLTypeModifiers(c.modifiers);
    EXPECT_EQ(f.BuildTypeString(), c.built);
  }
}

// A synonym is recognised in any letter case and answered in upper case. A name that is no synonym
// comes back untouched, so varchar stays in lower case.
TEST(MySQLTypeString, CorrectsSynonyms) {
  CQVMySQLFieldInfo f;
  EXPECT_EQ(f.CorrectSQLSynonymous(u"numeric"), u"DECIMAL");
  EXPECT_EQ(f.CorrectSQLSynonymous(u"Fixed"), u"DECIMAL");
  EXPECT_EQ(f.CorrectSQLSynonymous(u"INTEGER"), u"INT");
  EXPECT_EQ(f.CorrectSQLSynonymous(u"varchar"), u"varchar");
  f.SetSQLType(u"integer");
  EXPECT_EQ(f.GetSQLType(), u"INT");
  f.SetSQLType(u"tinyint");
  EXPECT_EQ(f.GetSQLType(), u"tinyint");  // case kept
}

// Type names are looked up without regard to case. BOOLEAN, JSON and an empty type take no numbers
// or values and count as text, while BOOL is a boolean. HaveLength says that a length may be
// written, NeedLength that it is written even at 0, which is why VARCHAR(0) is built with its 0
// and INT stays bare.
TEST(MySQLTypeClasses, AnswerPerTypeName) {
  const struct {
    const char16_t* type;
    int haveLength, needLength, haveScale, haveValue;
    DataTypes kind;
    // Finer than the kind: DATE, TIME, DATETIME and TIMESTAMP share one kind and have four
    // categories, and INT and DECIMAL are both numbers but fall under integer and float.
    DataTypesCategories category;
  } cases[] = {
      {u"BIT", 1, 1, 0, 0, DataTypeNumber, CategoryBoolean},
      {u"BOOL", 1, 0, 0, 0, DataTypeBoolean, CategoryBoolean},
      {u"BOOLEAN", 0, 0, 0, 0, DataTypeString, CategoryText},
      {u"TINYINT", 1, 0, 0, 0, DataTypeNumber, CategoryInteger},
      {u"smallint", 1, 0, 0, 0, DataTypeNumber, CategoryInteger},
      {u"MEDIUMINT", 1, 0, 0, 0, DataTypeNumber, CategoryInteger},
      {u"INT", 1, 0, 0, 0, DataTypeNumber, CategoryInteger},
      {u"BIGINT", 1, 0, 0, 0, DataTypeNumber, CategoryInteger},
      {u"YEAR", 1, 0, 0, 0, DataTypeNumber, CategoryInteger},
      {u"DECIMAL", 1, 0, 1, 0, DataTypeNumber, CategoryFloat},
      {u"FLOAT", 1, 0, 1, 0, DataTypeNumber, CategoryFloat},
      {u"Double", 1, 0, 1, 0, DataTypeNumber, CategoryFloat},
      {u"DATE", 0, 0, 0, 0, DataTypeDateTime, CategoryDate},
      {u"TIME", 1, 0, 0, 0, DataTypeDateTime, CategoryTime},
      {u"DATETIME", 1, 0, 0, 0, DataTypeDateTime, CategoryDateTime},
      {u"timestamp", 1, 0, 0, 0, DataTypeDateTime, CategoryTimestamp},
      {u"CHAR", 1, 1, 0, 0, DataTypeString, CategoryText},
      {u"VARCHAR", 1, 1, 0, 0, DataTypeString, CategoryText},
      {u"BINARY", 1, 1, 0, 0, DataTypeBinary, CategoryBinary},
      {u"VARBINARY", 1, 1, 0, 0, DataTypeBinary, CategoryBinary},
      {u"TINYBLOB", 0, 0, 0, 0, DataTypeBinary, CategoryBinary},
      {u"BLOB", 0, 0, 0, 0, DataTypeBinary, CategoryBinary},
      {u"MEDIUMBLOB", 0, 0, 0, 0, DataTypeBinary, CategoryBinary},
      {u"LONGBLOB", 0, 0, 0, 0, DataTypeBinary, CategoryBinary},
      {u"TINYTEXT", 0, 0, 0, 0, DataTypeString, CategoryText},
      {u"TEXT", 0, 0, 0, 0, DataTypeString, CategoryText},
      {u"LONGTEXT", 0, 0, 0, 0, DataTypeString, CategoryText},
      {u"ENUM", 0, 0, 0, 1, DataTypeString, CategoryText},
      {u"set", 0, 0, 0, 1, DataTypeString, CategoryText},
      {u"GEOMETRY", 0, 0, 0, 0, DataTypeString, CategoryText},
      {u"JSON", 0, 0, 0, 0, DataTypeString, CategoryText},
      {u"", 0, 0, 0, 0, DataTypeString, CategoryText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(A(c.type));
    CQVMySQLFieldInfo f;
    f.SetSQLType(c.type);
    EXPECT_EQ(f.HaveLength(), c.haveLength);
    EXPECT_EQ(f.NeedLength(), c.needLength);
    EXPECT_EQ(f.HaveScale(), c.haveScale);
    EXPECT_EQ(f.HaveValue(), c.haveValue);
    EXPECT_EQ(f.GetDataType(), c.kind);
    // The static form answers from a bare type name and has to agree with the member form.
    EXPECT_EQ(CQVMySQLFieldInfo::GetDataType(c.type), c.kind);
    EXPECT_EQ(f.GetDataTypeCategories(), c.category);
  }
}

// HaveDefault depends on the type name and on the auto-increment flag: INT takes a default until
// AUTO_INCREMENT is set, as the server then supplies the value itself.
TEST(MySQLTypeClasses, DefaultsAndNumbersOnlyWhereTheTypeTakesThem) {
  for (const char16_t* type :
       {u"TINYBLOB", u"MEDIUMBLOB", u"LONGBLOB", u"BLOB", u"TINYTEXT", u"MEDIUMTEXT", u"LONGTEXT", u"text", u"BIT"}) {
    CQVMySQLFieldInfo f;
    f.SetSQLType(type);
    EXPECT_EQ(f.HaveDefault(), 0) << A(type);
  }
  CQVMySQLFieldInfo f = Parsed(u"int(11)");
  EXPECT_EQ(f.HaveDefault(), 1);
  f.SetAutoIncrement(1);
  EXPECT_EQ(f.HaveDefault(), 0);

  // Length and scale read as 0 where the type takes none, but are kept.
  CQVMySQLFieldInfo g = Parsed(u"decimal(10,2)");
  // INT takes a length but no scale, so the 10 shows and the 2 reads as 0. TEXT hides the 10 as
  // well, and back at DECIMAL the 2 shows again.
  g.SetSQLType(u"INT");
  EXPECT_EQ(g.GetSQLLength(), 10);
  EXPECT_EQ(g.GetSQLScale(), 0);
  g.SetSQLType(u"TEXT");
  EXPECT_EQ(g.GetSQLLength(), 0);
  g.SetSQLType(u"DECIMAL");
  EXPECT_EQ(g.GetSQLScale(), 2);
  // Values are answered only for ENUM and SET.
  g.SetSQLTypeValues(u"'a'");
  EXPECT_EQ(g.GetSQLTypeValues(), u"");
}

// The two flags are read and written as words, UNSIGNED in the modifiers and AUTO_INCREMENT in the
// extra text. Setting a flag adds the word at the end unless it is there already. Clearing it
// takes the word out with one of the blanks around it, so A UNSIGNED B becomes A B.
TEST(MySQLFieldFlags, UnsignedAndAutoIncrementEditTheirWords) {
  const struct {
    const char16_t* before;
    int set;
    const char16_t* after;
  } cases[] = {
      {u"", 1, u"UNSIGNED"},
      {u"ZEROFILL", 1, u"ZEROFILL UNSIGNED"},
      {u"UNSIGNED ZEROFILL", 1, u"UNSIGNED ZEROFILL"},
      {u"UNSIGNED ZEROFILL", 0, u"ZEROFILL"},
      {u"ZEROFILL UNSIGNED", 0, u"ZEROFILL"},
      {u"UNSIGNED", 0, u""},
      {u"A UNSIGNED B", 0, u"A B"},
      {u"unsigned zerofill", 0, u"zerofill"},
      {u"ZEROFILL", 0, u"ZEROFILL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(A(c.before));
    CQVMySQLFieldInfo f;
    f.SetSQLTypeModifiers(c.before);
    f.SetUnsigned(c.set);
    EXPECT_EQ(f.GetSQLTypeModifiers(), c.after);
    EXPECT_EQ(f.GetUnsigned(), c.set);
    // The extra text works the same way with AUTO_INCREMENT.
    std::u16string extra = c.before;
    // Rewrites the row for the other flag; 8 is the length of UNSIGNED. The loop ends because the
    // new word does not contain the old one.
    for (size_t at; (at = qv::ToUpper(extra).find(u"UNSIGNED")) != std::u16string::npos;)
      extra.replace(at, 8, u"AUTO_INCREMENT");
    f.SetSQLTypeExtra(extra);
    f.SetAutoIncrement(c.set);
    // The extra text is held in upper case while the modifiers keep theirs: clearing the flag in
    // unsigned zerofill gives zerofill there and ZEROFILL here.
    std::u16string expected = qv::ToUpper(c.after);
    for (size_t at; (at = expected.find(u"UNSIGNED")) != std::u16string::npos;)
      expected.replace(at, 8, u"AUTO_INCREMENT");
    EXPECT_EQ(f.GetSQLTypeExtra(), expected);
    EXPECT_EQ(f.GetAutoIncrement(), c.set);
  }
  // Found by fuzzing: a removal that joins the text around it into the word again.
  CQVMySQLFieldInfo joined;
  // The word sits inside itself here. Taking out the inner AUTO_INCREMENT joins AUTO_I and
  // NCREMENT into a new one, so the removal has to go on until no match is left; a single pass
  // would leave the flag set.
  joined.SetSQLTypeExtra(u" AUTO_IAUTO_INCREMENTNCREMENTtimestamp");
  joined.SetAutoIncrement(0);
  EXPECT_EQ(joined.GetAutoIncrement(), 0) << A(joined.GetSQLTypeExtra());
  EXPECT_EQ(joined.GetSQLTypeExtra(), u" TIMESTAMP");
  // UNSIG and NED join in the same way. The blank before ZEROFILL stays in this case, so the
  // expected text starts with one.
  joined.SetSQLTypeModifiers(u"UNSIGUNSIGNEDNED ZEROFILL");
  joined.SetUnsigned(0);
  EXPECT_EQ(joined.GetUnsigned(), 0);
  EXPECT_EQ(joined.GetSQLTypeModifiers(), u" ZEROFILL");

  CQVMySQLFieldInfo f;
  // Other words in the extra text are raised to upper case but do not count as the flag.
  f.SetSQLTypeExtra(u"on update current_timestamp()");
  EXPECT_EQ(f.GetSQLTypeExtra(), u"ON UPDATE CURRENT_TIMESTAMP()");
  EXPECT_EQ(f.GetAutoIncrement(), 0);
}

// The display text is the built type with AUTO_INCREMENT after it, then the null clause and the
// collation, each after a comma. The null clause is shown for nullable columns too, while the
// collation appears only when one is set and keeps its letter case.
TEST(MySQLFieldInfo, DisplayTypeStringAddsAutoIncrementNullAndCollation) {
  CQVMySQLFieldInfo f = Parsed(u"int(11) unsigned");
  f.SetSQLTypeExtra(u"auto_increment");
  f.SetNULLable(0);
  EXPECT_EQ(f.GetSQLTypeString(), u"INT(11) UNSIGNED AUTO_INCREMENT, NOT NULL");
  CQVMySQLFieldInfo g = Parsed(u"varchar(20)");
  g.SetFieldCollation(u"utf8mb4_bin");
  EXPECT_EQ(g.GetSQLTypeString(), u"VARCHAR(20), NULL, COLLATE utf8mb4_bin");
  // The mapped type text does not name the collation twice.
  g.UpdateTypeMappedString();
  EXPECT_EQ(g.GetTypeMappedString(), u"VARCHAR(20), NULL, COLLATE utf8mb4_bin");
}

TEST(MySQLFieldInfo, ConstructsFromAServerRow) {
  // The arguments are name, type, extra, default, nullable flag and collation. The default is
  // normalised against the parsed type, so abc on a DECIMAL ends as 0.
  CQVMySQLFieldInfo f(u"  price  ", u"decimal(10,2) unsigned", u"auto_increment", u"abc", 0, u"");
  EXPECT_EQ(f.GetName(), u"price");
  EXPECT_EQ(f.GetSrcName(), u"price");
  EXPECT_EQ(f.GetSQLType(), u"DECIMAL");
  EXPECT_EQ(f.GetSQLLength(), 10);
  EXPECT_EQ(f.GetSQLScale(), 2);
  EXPECT_EQ(f.GetSQLTypeExtra(), u"AUTO_INCREMENT");
  EXPECT_EQ(f.GetNULLable(), 0);
  EXPECT_EQ(DefaultText(f), u"0");
  EXPECT_EQ(f.GetDefault()->GetType(), DataTypeNumber);
  // The display form is taken before the collation is set.
  EXPECT_EQ(f.GetSrcTypeString(), u"DECIMAL(10,2) UNSIGNED AUTO_INCREMENT, NOT NULL");
  EXPECT_EQ(f.GetFieldComment(), u"");

  CQVMySQLFieldInfo g(u"t", u"varchar(5)", u"", u"x", 1, u"latin1_bin");
  EXPECT_EQ(g.GetFieldCollation(), u"latin1_bin");
  EXPECT_EQ(g.GetSrcTypeString(), u"VARCHAR(5), NULL");
  EXPECT_EQ(DefaultText(g), u"x");
  EXPECT_EQ(g.GetDBType(), DBTypeMySQL);
  EXPECT_EQ(g.GetMaxNameLength(), 64);
}

TEST(MySQLFieldInfo, NamesAreTrimmedAndCutTo64Characters) {
  CQVMySQLFieldInfo f;
  // Trimming has to come before the cut. It leaves 65 letters, which are cut to 64; cutting the 67
  // characters first would keep the leading blank and end with 63 letters.
  f.SetName(u" " + std::u16string(65, u'n') + u" ");
  EXPECT_EQ(f.GetName(), std::u16string(64, u'n'));
  // A character outside the BMP is never cut in half.
  f.SetName(std::u16string(63, u'n') + u"\U0001F600");
  // The added character takes two UTF-16 units, so the name has 63 + 2 = 65. A cut at 64 would
  // keep half of the pair, so the whole character goes and 63 remain.
  EXPECT_EQ(f.GetName(), std::u16string(63, u'n'));
  f.SetName(std::u16string(62, u'n') + u"\U0001F600x");
  // Here 62 + 2 fills the 64 exactly, so the pair stays and only the x is dropped.
  EXPECT_EQ(f.GetName(), std::u16string(62, u'n') + u"\U0001F600");
}

// A default is rewritten to fit the type it is set on, so the type has to be parsed first. Text
// that is no number becomes 0, as does 0.000, but 1.50 and 0,5 keep their spelling. An unreadable
// date becomes the zero date, while an empty one clears the default. A fraction survives only up
// to the declared precision: .123456 on DATETIME(3) leaves .123, .5 on TIME(6) stays .5, and a
// plain TIME or DATETIME drops it.
TEST(MySQLFieldDefault, NormalisesDefaultsPerType) {
  // Makes 02/03/2001 the third of February. In 13/14/2003 the first number is no month, and only
  // the year is kept.
  MonthFirstLocale monthFirst;
  const struct {
    const char16_t* type;
    const char16_t* text;
    // Server version, which matters in the getdate() rows. Its parts have to compare as numbers:
    // 10.11.19 is later than 5.6, though it sorts before it as text.
    const char16_t* version;
    const char16_t* expected;  // null: the default is cleared
  } cases[] = {
      {u"BLOB", u"abc", u"", nullptr},
      {u"VARBINARY(4)", u"ab", u"", nullptr},
      {u"TEXT", u"abc", u"", nullptr},
      {u"GEOMETRY", u"x", u"", nullptr},
      {u"JSON", u"{}", u"", nullptr},
      {u"VARCHAR(10)", u" a'b ", u"", u" a'b "},
      {u"LONGTEXT", u"abc", u"", u"abc"},
      {u"ENUM('a b')", u"a b", u"", u"a b"},
      {u"INT", u"abc", u"", u"0"},
      {u"INT", u"", u"", u"0"},
      {u"INT", u"0.000", u"", u"0"},
      {u"INT", u"-12", u"", u"-12"},
      {u"DECIMAL(10,2)", u"1.50", u"", u"1.50"},
      {u"DOUBLE", u"0,5", u"", u"0,5"},
      {u"BOOL", u"True", u"", u"0"},
      {u"BOOL", u"1", u"", u"1"},
      {u"BIT(3)", u"b'101'", u"", u"0"},
      // Now() and friends.
      {u"DATETIME", u"Now()", u"", u"CURRENT_TIMESTAMP"},
      {u"TIMESTAMP", u"now()", u"", u"CURRENT_TIMESTAMP"},
      {u"TIME", u"Now()", u"", u"CURRENT_TIME"},
      {u"DATE", u"Now()", u"", u"0000-00-00 00:00:00"},
      {u"DATE", u"sysdate", u"", u"CURRENT_TIMESTAMP"},
      {u"TIMESTAMP", u"Date()", u"", u"CURRENT_TIMESTAMP"},
      {u"DATETIME", u"systimestamp", u"", u"CURRENT_TIMESTAMP"},
      {u"TIMESTAMP", u"systimestamp", u"", u"0000-00-00 00:00:00"},
      {u"TIMESTAMP", u"CURRENT_TIMESTAMP", u"", u"CURRENT_TIMESTAMP"},
      // The server's own "now" of a TIMESTAMP or DATETIME column, in MariaDB's spelling too.
      {u"DATETIME", u"CURRENT_TIMESTAMP", u"", u"CURRENT_TIMESTAMP"},
      {u"TIMESTAMP", u"current_timestamp()", u"", u"CURRENT_TIMESTAMP"},
      {u"DATETIME(6)", u"current_timestamp(6)", u"", u"CURRENT_TIMESTAMP"},
      {u"DATE", u"current_timestamp()", u"", u"0000-00-00 00:00:00"},
      {u"TIMESTAMP", u"current_timestamp(x)", u"", u"0000-00-00 00:00:00"},
      // getdate() needs a TIMESTAMP and a server from 5.6 on.
      {u"TIMESTAMP", u"getdate()", u"5.6.5", u"CURRENT_TIMESTAMP"},
      {u"TIMESTAMP", u"GetDate()", u"5.6.12", u"CURRENT_TIMESTAMP"},
      {u"TIMESTAMP", u"getdate()", u"10.11.19-MariaDB", u"CURRENT_TIMESTAMP"},
      {u"TIMESTAMP", u"getdate()", u"5.5.30", u"0000-00-00 00:00:00"},
      {u"TIMESTAMP", u"getdate()", u"", u"0000-00-00 00:00:00"},
      {u"DATETIME", u"getdate()", u"5.6.12", nullptr},
      // Dates and times through the reader.
      {u"DATETIME", u"", u"", nullptr},
      {u"DATETIME", u"0001-01-01 00:00:00", u"", u"0000-00-00 00:00:00"},
      {u"TIMESTAMP", u"0000-00-00 00:00:00", u"", u"0000-00-00 00:00:00"},
      {u"DATE", u"0001-01-01 00:00:00", u"", u"0001-01-01 00:00:00"},
      {u"DATE", u"2001-00-00", u"", u"2001-00-00 00:00:00"},
      {u"DATE", u"2001-02-03", u"", u"2001-02-03 00:00:00"},
      {u"DATE", u"02/03/2001", u"", u"2001-02-03 00:00:00"},
      {u"DATETIME", u"abc", u"", u"0000-00-00 00:00:00"},
      {u"TIMESTAMP", u"2000-01-01 00:00:00", u"", u"2000-01-01 00:00:00"},
      {u"TIME", u"12:30:45.123", u"", u"12:30:45"},
      {u"TIME", u"10:11:12", u"", u"10:11:12"},
      {u"TIME", u"-838:59:59", u"", u"-838:59:59"},
      {u"TIME", u"2001-02-03 10:11:12+02", u"", u"10:11:12"},
      {u"DATE", u"13/14/2003", u"", u"2003-00-00 00:00:00"},
      {u"DATE", u"12345-01-01", u"", u"0000-00-00 00:00:00"},
      // A fractional-second precision keeps the fraction, to that many digits.
      {u"DATETIME(3)", u"2001-02-03 10:11:12.123456", u"", u"2001-02-03 10:11:12.123"},
      {u"TIME(6)", u"10:11:12.5", u"", u"10:11:12.5"},
      {u"DATETIME", u"2001-02-03 10:11:12.123", u"", u"2001-02-03 10:11:12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(A(c.type) + " / " + A(c.text) + " / " + A(c.version));
    CQVMySQLFieldInfo f = Parsed(c.type);
    f.SetDefault(c.text, c.version);
    // The kind follows the column type even when the default was cleared, so a null default is
    // still tagged.
    EXPECT_EQ(f.GetDefault()->GetType(), f.GetDataType());
    if (!c.expected) {
      EXPECT_TRUE(f.GetDefault()->IsNull()) << A(DefaultText(f));
    } else {
      // DefaultText gives an empty text for null as well, so null is ruled out first.
      ASSERT_FALSE(f.GetDefault()->IsNull());
      EXPECT_EQ(DefaultText(f), c.expected);
    }
  }
}

TEST(MySQLFieldDefault, FromAValue) {
  CQVMySQLFieldInfo f = Parsed(u"varchar(10)");
  CQVVariant value(u"abc");
  f.SetDefault(&value, u"");
  EXPECT_EQ(DefaultText(f), u"abc");
  // The byte e9 is U+00E9 in Latin-1; a value in another character set is converted when it is
  // taken over.
  CQVVariant latin("x\xe9", CharSetLATIN1, DataTypeString);
  f.SetDefault(&latin, u"");
  EXPECT_EQ(DefaultText(f), u"x\u00e9");
  CQVVariant none;
  // A null value clears the default, yet the default keeps the string kind of the VARCHAR column.
  f.SetDefault(&none, u"");
  EXPECT_TRUE(f.GetDefault()->IsNull());
  EXPECT_EQ(f.GetDefault()->GetType(), DataTypeString);
  // Filled again so that the next call has something to clear. The cast there picks the overload
  // that takes a value.
  f.SetDefault(&value, u"");
  f.SetDefault(static_cast<CQVVariant*>(nullptr), u"");
  EXPECT_TRUE(f.GetDefault()->IsNull());
  // The default is the member itself; a change through the pointer sticks.
  f.GetDefault()->SetWideString(u"q", DataTypeString);
  EXPECT_EQ(DefaultText(f), u"q");
}

// Builds a database that forbids the dollar sign and the full stop, with a table t and one INT
// column c. The start state is chosen to raise no error: with CopyStructure off the index rule
// does not apply, and with OverwriteTable on neither does the rule for skipped columns. The tests
// then switch these conditions on where they need them.
class MySQLFieldCorrect : public ::testing::Test {
 protected:
  void SetUp() override {
    auto database = std::make_unique<CQVDatabaseInfo>();
    database->SetGarbageSymbols(u"$.");
    // Taken before the move, which leaves the local pointer empty.
    db = database.get();
    databaseOwner = std::move(database);
    auto t = std::make_unique<CQVTableInfo>();
    t->SetName(u"t");
    table = db->AddTable(std::move(t));
    auto f = std::make_unique<CQVMySQLFieldInfo>();
    f->SetName(u"c");
    f->ParseTypeString(u"int(11)");
    // The table takes the column over; field only points at it and is valid as long as the column
    // stays in place.
    field = static_cast<CQVMySQLFieldInfo*>(table->AddField(std::move(f)));
    table->SetCopyStructure(0);
    table->SetOverwriteTable(1);
  }

  // Owns the database, while the pointers below only refer into it.
  std::unique_ptr<CQVDatabaseInfo> databaseOwner;
  CQVDatabaseInfo* db = nullptr;
  CQVTableInfo* table = nullptr;
  CQVMySQLFieldInfo* field = nullptr;
};

TEST_F(MySQLFieldCorrect, NameAndDefaultChecksNeedNoTable) {
  CQVMySQLFieldInfo f = Parsed(u"varchar(3)");
  f.SetName(u"n");
  EXPECT_EQ(f.GetCorrect(), ErrNone);
  // Calls the base setter directly, since SetName of this class would cut the name to 64
  // characters and the error could not arise.
  f.CQVObjectInfo::SetName(std::u16string(65, u'n'));
  EXPECT_EQ(f.GetCorrect(), ErrNameTooLong);
  f.SetName(u"n");
  // Four characters against a declared length of 3.
  f.SetDefault(u"abcd", u"");
  EXPECT_EQ(f.GetCorrect(), ErrDefaultTooLong);
  // Five characters, two of them backslashes, so three count and fit the length.
  f.SetDefault(u"a\\b\\c", u"");  // backslashes do not count
  EXPECT_EQ(f.GetCorrect(), ErrNone);
  f.SetSQLType(u"TINYTEXT");  // no length: no length check
  f.SetDefault(u"abcdef", u"");
  EXPECT_EQ(f.GetCorrect(), ErrNone);
  // The stored value comes back, a negative one as 0.
  f.SetCorrect(ErrMappingNarrower);
  EXPECT_EQ(f.GetCorrect(), ErrMappingNarrower);
  f.SetCorrect(-5);
  EXPECT_EQ(f.GetCorrect(), ErrNone);
}

TEST_F(MySQLFieldCorrect, ForbiddenSymbolsExceptTheFullStop) {
  // The full stop is on the fixture's list of forbidden symbols and still passes, because the
  // column check makes an exception for it.
  field->SetName(u"a.b");
  EXPECT_EQ(field->GetCorrect(), ErrNone);
  field->SetName(u"a$b");
  EXPECT_EQ(field->GetCorrect(), ErrForbiddenSymbol);
  // Without a database description nothing is forbidden.
  auto detached = db->DetachTable(0);
  EXPECT_EQ(field->GetCorrect(), ErrNone);
}

// MySQL accepts an AUTO_INCREMENT column only with a key on it. The rule applies when the
// structure is copied, and an index satisfies it only while that index is selected.
TEST_F(MySQLFieldCorrect, AutoIncrementNeedsASelectedIndexWhenTheStructureIsCopied) {
  field->SetAutoIncrement(1);
  EXPECT_EQ(field->GetCorrect(), ErrNone);
  table->SetCopyStructure(1);
  EXPECT_EQ(field->GetCorrect(), ErrAutoIncrementNotIndexed);
  qvtest::TestIndex* index = qvtest::AddIndexOn(*table, u"k", {u"c"});
  EXPECT_EQ(field->GetCorrect(), ErrNone);
  index->SetSelected(0);
  // Set once more, so that the outcome rests on the selection of the index alone.
  table->SetCopyStructure(1);
  EXPECT_EQ(field->GetCorrect(), ErrAutoIncrementNotIndexed);
}

// Rows go into an existing table here, so a NOT NULL column that is left out and has no default
// would get no value. A default of 5 fills the gap and lifts the error.
TEST_F(MySQLFieldCorrect, RequiredColumnLeftOutOfATableThatIsKept) {
  // Another selected column keeps the table selected.
  auto other = std::make_unique<CQVMySQLFieldInfo>();
  other->SetName(u"d");
  table->AddField(std::move(other));
  field->SetNULLable(0);
  field->SetSelected(0);
  table->SetOverwriteTable(0);
  // The error concerns an unselected column in a selected table, so both states are confirmed
  // before it is asked for.
  ASSERT_EQ(table->GetSelected(), 1);
  ASSERT_EQ(field->GetSelected(), 0);
  EXPECT_EQ(field->GetCorrect(), ErrRequiredFieldSkipped);
  field->SetDefault(u"5", u"");
  EXPECT_EQ(field->GetCorrect(), ErrNone);
  field->SetDefault(u"", u"");
  field->SetNULLable(1);
  EXPECT_EQ(field->GetCorrect(), ErrNone);
  field->SetNULLable(0);
  table->SetOverwriteTable(1);
  EXPECT_EQ(field->GetCorrect(), ErrNone);
}

// Letter case is ignored for the type, the modifiers, the collation and the values, and the
// comment and the source type do not count at all. The column name is compared with its case: the
// first row of changes turns c into C and breaks equality.
TEST(MySQLFieldEquality, ComparesTheTypeDefinition) {
  auto make = [] {
    CQVMySQLFieldInfo f(u"c", u"enum('a','b') unsigned", u"", u"a", 1, u"utf8mb4_bin");
    return f;
  };
  CQVMySQLFieldInfo base = make();
  {
    CQVMySQLFieldInfo same = make();
    same.SetFieldComment(u"other comment");
    same.SetSrcTypeString(u"other source");
    same.SetSQLType(u"enum");
    same.SetSQLTypeModifiers(u"Unsigned");
    same.SetFieldCollation(u"UTF8MB4_BIN");
    same.SetSQLTypeValues(u"'A','B'");
    EXPECT_TRUE(base == same);
    EXPECT_FALSE(base != same);
  }
  const struct {
    const char* what;
    // A plain function pointer is enough, as lambdas without captures convert to it.
    void (*change)(CQVMySQLFieldInfo&);
  } changes[] = {
      {"name", [](CQVMySQLFieldInfo& f) { f.SetName(u"C"); }},
      {"type", [](CQVMySQLFieldInfo& f) { f.SetSQLType(u"SET"); }},
      {"nullable", [](CQVMySQLFieldInfo& f) { f.SetNULLable(0); }},
      {"auto-increment", [](CQVMySQLFieldInfo& f) { f.SetAutoIncrement(1); }},
      {"modifiers", [](CQVMySQLFieldInfo& f) { f.SetSQLTypeModifiers(u"UNSIGNED ZEROFILL"); }},
      {"collation", [](CQVMySQLFieldInfo& f) { f.SetFieldCollation(u"latin1_bin"); }},
      {"default", [](CQVMySQLFieldInfo& f) { f.SetDefault(u"b", u""); }},
      {"values", [](CQVMySQLFieldInfo& f) { f.SetSQLTypeValues(u"'a','c'"); }},
  };
  for (const auto& c : changes) {
    // A fresh copy for each row, so that one change alone has to break equality.
    CQVMySQLFieldInfo other = make();
    c.change(other);
    EXPECT_FALSE(base == other) << c.what;
    EXPECT_TRUE(base != other) << c.what;
  }

  // Length, scale and default count only where the other's type takes them.
  CQVMySQLFieldInfo a = Parsed(u"decimal(10,2)"), b = Parsed(u"decimal(10,3)");
  EXPECT_FALSE(a == b);
  // TEXT takes neither scale nor default, so the differing 2 and 3 stop counting, and so does the
  // x that only a receives. As VARCHAR the default counts again, and b needs the same x to match.
  // After that, 11 against the length 10 kept from the parse separates them.
  a.SetSQLType(u"TEXT");
  b.SetSQLType(u"TEXT");
  // Written through the pointer, since SetDefault would clear a default on a TEXT column.
  a.GetDefault()->SetWideString(u"x", DataTypeString);
  EXPECT_TRUE(a == b);
  a.SetSQLType(u"VARCHAR");
  b.SetSQLType(u"VARCHAR");
  EXPECT_FALSE(a == b);
  b.GetDefault()->SetWideString(u"x", DataTypeString);
  EXPECT_TRUE(a == b);
  b.SetSQLLength(11);
  EXPECT_FALSE(a == b);

  // Another kind never equals, even a MySQL-like class of another family.
  DumpLikeField dump(u"c", u"enum('a','b') unsigned", u"", u"a", 1, u"utf8mb4_bin");
  EXPECT_FALSE(base.operator==(dump));
  ForeignMySQLField foreign;
  EXPECT_FALSE(base.operator==(foreign));
}

// A clone carries the description and the ID but belongs to no table, while an assignment leaves
// the target in the table it already had. The default is copied with its content, so writing y
// into the copy leaves x in the original.
TEST(MySQLFieldInfo, ClonesAndCopiesDeeply) {
  CQVMySQLFieldInfo f(u"c", u"set('x','y') zerofill", u"auto_increment", u"x", 0, u"latin1_bin");
  f.SetFieldComment(u"note");
  f.SetID(u"{ID}");
  CQVTableInfo table;
  f.SetTableInfo(&table);
  // The caller owns the clone, so it goes straight into a smart pointer.
  std::unique_ptr<CQVObjectInfo> clone(f.Clone(0));
  // Gives null if the clone were only an object of a base class.
  auto* copy = dynamic_cast<CQVMySQLFieldInfo*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(*copy == f);
  EXPECT_EQ(copy->GetID(), u"{ID}");
  EXPECT_EQ(copy->GetFieldComment(), u"note");
  EXPECT_EQ(copy->GetSrcTypeString(), f.GetSrcTypeString());
  EXPECT_EQ(copy->GetSQLTypeExtra(), u"AUTO_INCREMENT");
  EXPECT_EQ(copy->GetTableInfo(), nullptr);
  copy->GetDefault()->SetWideString(u"y", DataTypeString);
  EXPECT_EQ(DefaultText(f), u"x");

  CQVMySQLFieldInfo assigned;
  assigned.SetTableInfo(&table);
  assigned = *copy;
  EXPECT_EQ(assigned.GetTableInfo(), &table);
  EXPECT_EQ(assigned.BuildTypeString(), u"SET('x','y') ZEROFILL");
  EXPECT_EQ(DefaultText(assigned), u"y");
}

namespace {

// A source column of the host's generic vocabulary that asks for its length to be kept.
class GenericField : public qvtest::TestField {
 public:
  using TestField::TestField;
  int NeedLength() override { return needLength; }
  std::u16string GetSrcTypeString() override { return u"src type"; }
  // Decides whether the conversion takes over the source length: with 1 the 5 is kept, with 0 the
  // length becomes 0.
  int needLength = 0;
};

}  // namespace

// Source names are matched in any letter case. They belong to the generic vocabulary and not to
// MySQL, so an equal spelling does not mean an equal type: DECIMAL and FLOAT become DOUBLE, TEXT
// becomes VARCHAR, and BINARY becomes TINYBLOB.
TEST(MySQLFieldConvert, MapsTheGenericTypes) {
  const struct {
    const char16_t* source;
    const char16_t* mysql;
  } cases[] = {
      {u"CUSTOM_INTEGER", u"INT"}, {u"custom_text", u"VARCHAR"}, {u"INTEGER", u"INT"},
      {u"TEXT", u"VARCHAR"},       {u"BOOLEAN", u"BOOLEAN"},     {u"BYTE", u"TINYINT"},
      {u"SHORT", u"SMALLINT"},     {u"DECIMAL", u"DOUBLE"},      {u"SMALLINT", u"SMALLINT"},
      {u"LONG", u"INT"},           {u"GUID", u"CHAR"},           {u"ATTACHMENT", u"LONGBLOB"},
      {u"COUNTER", u"INT"},        {u"FLOAT", u"DOUBLE"},        {u"SINGLE", u"DOUBLE"},
      {u"DOUBLE", u"DOUBLE"},      {u"CURRENCY", u"DOUBLE"},     {u"DATETIME", u"DATETIME"},
      {u"TIME", u"TIME"},          {u"TIMESTAMP", u"TIMESTAMP"}, {u"MEMO", u"LONGTEXT"},
      {u"BINARY", u"TINYBLOB"},    {u"LONGBINARY", u"LONGBLOB"}, {u"VarBinary", u"VARBINARY"},
  };
  for (const auto& c : cases) {
    GenericField source(u"col");
    source.sqlType = c.source;
    // A fresh target for each row. An unmapped source name leaves the target unchanged, so a
    // shared one could show the type of the row before.
    CQVMySQLFieldInfo f;
    f.ConvertCustomStructure(&source);
    EXPECT_EQ(f.GetSQLType(), c.mysql) << A(c.source);
  }
}

// The same target is converted onto several times, so the later checks also show that a conversion
// replaces the flags, the length and the default left by the one before.
TEST(MySQLFieldConvert, TakesOverTheColumn) {
  GenericField source(u"  name ");
  source.sqlType = u"TEXT";
  source.needLength = 1;
  source.sqlLength = 5;
  source.sqlScale = 2;
  source.isUnsigned = 1;
  source.autoIncrement = 1;
  source.nullable = 1;
  source.SetID(u"{SRC}");
  source.SetSrcName(u"src name");
  // Eight characters against a length of 5, so the default ends as abcde.
  source.defaultValue = CQVVariant(u"abcdefgh");

  CQVMySQLFieldInfo f;
  f.ConvertCustomStructure(&source);
  EXPECT_EQ(f.GetName(), u"name");
  EXPECT_EQ(f.GetID(), u"{SRC}");
  EXPECT_EQ(f.GetSrcName(), u"src name");
  EXPECT_EQ(f.GetSrcTypeString(), u"src type");
  EXPECT_EQ(f.GetSQLType(), u"VARCHAR");
  EXPECT_EQ(f.GetSQLLength(), 5);
  EXPECT_EQ(f.GetSQLTypeModifiers(), u"UNSIGNED");
  EXPECT_EQ(f.GetSQLTypeExtra(), u"AUTO_INCREMENT");
  EXPECT_EQ(f.GetNULLable(), 1);
  // A VARCHAR default is cut to the length.
  EXPECT_EQ(DefaultText(f), u"abcde");
  EXPECT_EQ(f.GetDefault()->GetType(), DataTypeString);
  // The scale of 2 is absent, as VARCHAR takes none, but it stays in the description and shows at
  // the end of this test.
  EXPECT_EQ(f.BuildTypeString(), u"VARCHAR(5) UNSIGNED");

  // The text NULL is no default; without NeedLength the length is 0.
  source.needLength = 0;
  source.isUnsigned = 0;
  source.autoIncrement = 0;
  // The word counts in lower case too.
  source.defaultValue = CQVVariant(u"null");
  f.ConvertCustomStructure(&source);
  EXPECT_TRUE(f.GetDefault()->IsNull());
  EXPECT_EQ(f.GetSQLLength(), 0);
  EXPECT_EQ(f.GetSQLTypeModifiers(), u"");
  EXPECT_EQ(f.GetSQLTypeExtra(), u"");
  // VARCHAR needs a length, so the 0 is written out.
  EXPECT_EQ(f.BuildTypeString(), u"VARCHAR(0)");

  // GUID is CHAR(50); a DATETIME with default Now() becomes a TIMESTAMP.
  source.sqlType = u"guid";
  f.ConvertCustomStructure(&source);
  // The 50 comes from the conversion itself; the source has a length of 5 and does not ask for it
  // to be kept.
  EXPECT_EQ(f.BuildTypeString(), u"CHAR(50)");
  source.sqlType = u"DATETIME";
  source.defaultValue = CQVVariant(u"now()");
  f.ConvertCustomStructure(&source);
  // The default decides the type here. In the mapping test the same source name without this
  // default gives DATETIME.
  EXPECT_EQ(f.GetSQLType(), u"TIMESTAMP");
  EXPECT_EQ(DefaultText(f), u"CURRENT_TIMESTAMP");
  source.sqlType = u"INTEGER";
  source.defaultValue = CQVVariant(u"x");
  f.ConvertCustomStructure(&source);
  // The x is no number, so the default of the INT column falls to 0.
  EXPECT_EQ(DefaultText(f), u"0");
  EXPECT_EQ(f.GetSQLScale(), 0);  // INT takes no scale; the value is kept anyway
  f.SetSQLType(u"DECIMAL");
  EXPECT_EQ(f.GetSQLScale(), 2);
}

// A source type that has no mapping leaves the name, the type and the default of the target as
// they were, and a null source does the same.
TEST(MySQLFieldConvert, UnknownTypeLeavesTheDescriptionAlone) {
  GenericField source(u"other");
  source.sqlType = u"NVARCHAR2";
  CQVMySQLFieldInfo f(u"c", u"int(11)", u"", u"5", 0, u"");
  f.ConvertCustomStructure(&source);
  EXPECT_EQ(f.GetName(), u"c");
  EXPECT_EQ(f.BuildTypeString(), u"INT(11)");
  EXPECT_EQ(DefaultText(f), u"5");
  f.ConvertCustomStructure(nullptr);
  EXPECT_EQ(f.GetName(), u"c");
}

// A primary key column cannot hold NULL, so the conversion overrides the nullable flag of the
// source. The answer depends on the table around the source column, which is why this test builds
// a table with an index and not a free column.
TEST(MySQLFieldConvert, ColumnOfASelectedPrimaryKeyIsNotNull) {
  auto table = qvtest::MakeTable(u"t", {u"id", u"other"});
  auto* id = static_cast<qvtest::TestField*>(table->GetField(0));
  id->sqlType = u"COUNTER";
  id->nullable = 1;
  qvtest::TestIndex* primary = qvtest::AddIndexOn(*table, u"pk", {u"id"}, 1, 1);
  CQVMySQLFieldInfo f;
  f.ConvertCustomStructure(id);
  EXPECT_EQ(f.GetNULLable(), 0);
  auto* other = static_cast<qvtest::TestField*>(table->GetField(1));
  other->sqlType = u"LONG";
  // The primary key does not cover this column, so its own flag stands.
  f.ConvertCustomStructure(other);
  EXPECT_EQ(f.GetNULLable(), 1);
  // An unselected key no longer counts, and id is nullable again as its source says.
  primary->SetSelected(0);
  f.ConvertCustomStructure(id);
  EXPECT_EQ(f.GetNULLable(), 1);
}

// Pins the positions of virtual functions. A new one declared ahead of the two comment functions,
// or a changed signature that no longer overrides its base, would move a slot and fail here.
TEST(MySQLFieldInfo, AddsTheCommentOperationsAfterTheInheritedOnes) {
  using qvtest::SlotOf;
  using M = CQVMySQLFieldInfo;
  const long last = SlotOf(&CQVFieldInfo::ConvertCustomStructure);
  EXPECT_EQ(SlotOf(&M::GetFieldComment), last + 1);
  EXPECT_EQ(SlotOf(&M::SetFieldComment), last + 2);
  // An override takes the slot of the function it replaces, so equal slots prove that it does
  // override.
  EXPECT_EQ(SlotOf(&M::ConvertCustomStructure), last);
  EXPECT_EQ(SlotOf(&M::SetName), SlotOf(&CQVObjectInfo::SetName));
  // GetDataType also has a static form that takes a type name, so the cast is needed to pick the
  // member function.
  EXPECT_EQ(SlotOf(static_cast<DataTypes (M::*)()>(&M::GetDataType)),
            SlotOf(static_cast<DataTypes (CQVFieldInfo::*)()>(&CQVFieldInfo::GetDataType)));
  EXPECT_EQ(SlotOf(&M::GetFieldCollation), SlotOf(&CQVFieldInfo::GetFieldCollation));
}
