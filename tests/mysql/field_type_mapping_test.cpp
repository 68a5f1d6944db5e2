// The MySQL type list of the type mapping, applied to MySQL column descriptions.
#include "mysql/field_type_mapping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/field_info.h"
#include "tests/core/description_doubles.h"

namespace {

// The case tables hold UTF-16 text, while SCOPED_TRACE messages are put together here as narrow
// strings, so names pass through this conversion to UTF-8.
std::string A(const std::u16string& s) { return qv::Utf16ToUtf8(s); }

// A column as the host hands it over: converted into a MySQL column, carrying the source
// engine's type name, kind and length in the base values.
std::unique_ptr<CQVMySQLFieldInfo> Column(const std::u16string& typeString, const std::u16string& extra,
                                          const std::u16string& sourceType, int sourceKind, int sourceLength,
                                          int nullable = 1) {
  // The type string describes the MySQL side of the column, while the setters below write the
  // source side. They run after the constructor, so the source values stand whatever the
  // constructor made of the type string. A source length of -1 means that the source declared
  // none.
  auto column = std::make_unique<CQVMySQLFieldInfo>(u"c", typeString, extra, u"", nullable, u"");
  column->SetTypeName(sourceType);
  column->SetDataType(sourceKind);
  column->SetLength(sourceLength);
  return column;
}

// Keeps the order and the separators, so one comparison of the whole list catches a type that is
// missing, added or moved.
std::vector<std::u16string> Names(const std::vector<FieldTypeRecord*>& records) {
  std::vector<std::u16string> names;
  for (auto* r : records) names.push_back(r->name);
  return names;
}

}  // namespace

// The position of each record matters as well as its name: 12 types, a separator at index 12, 9
// number types, a separator at index 22, then 9 date-time types and 3 binary ones. That makes 33
// names and 35 records, since GetTypeNames leaves the separators out and GetTypes keeps them.
TEST(MySQLTypeMapping, ListsTheTypesInDisplayOrder) {
  CQVFieldTypeMappingMySQL m(u"5.5.30");
  const std::vector<std::u16string> expected = {
      u"BOOL",        u"BIT",          u"CHAR",       u"VARCHAR",  u"TINYBLOB",  u"TINYTEXT", u"BLOB",
      u"TEXT",        u"MEDIUMBLOB",   u"MEDIUMTEXT", u"LONGBLOB", u"LONGTEXT",  u"TINYINT",  u"BIT",
      u"SMALLINT",    u"MEDIUMINT",    u"INT",        u"BIGINT",   u"FLOAT",     u"DOUBLE",   u"DECIMAL",
      u"YEAR",        u"DATE",         u"TIME",       u"DATETIME", u"TIMESTAMP", u"DATE(3)",  u"TIME(3)",
      u"DATETIME(3)", u"TIMESTAMP(3)", u"MEDIUMBLOB", u"LONGBLOB", u"VARCHAR"};
  EXPECT_EQ(m.GetTypeNames(), expected);
  // An assertion rather than an expectation, because the fixed indexes below would read past the
  // end of a shorter list.
  ASSERT_EQ(m.GetTypes().size(), 35u);  // with the two separators
  EXPECT_EQ(m.GetTypes()[12]->name, u"SEPARATOR");
  EXPECT_EQ(m.GetTypes()[22]->name, u"SEPARATOR");

  // Names that stand in several kinds are found in their first.
  const struct {
    // Lower-case names such as bit and datetime(3) are among the rows to show that the lookup
    // ignores case. A -1 in the length columns belongs to types listed without that value, such as
    // INT and TIMESTAMP.
    const char16_t* name;
    int kind, rank, length, min, max, autoIncrement, isUnsigned, last;
  } records[] = {
      {u"bit", 4, 2, 1, 1, 64, 1, 1, 1},         {u"MEDIUMBLOB", 2, 3, -1, -1, -1, 0, 0, 0},
      {u"INT", 3, 4, -1, -1, -1, 1, 1, 1},       {u"DECIMAL", 3, 8, 10, -1, -1, 0, 0, 1},
      {u"TIMESTAMP", 5, 5, -1, -1, -1, 0, 0, 1}, {u"datetime(3)", 5, 8, -1, -1, -1, 0, 0, 1},
      {u"CHAR", 2, 1, 255, 1, 255, 0, 0, 1},     {u"BOOL", 4, 1, -1, -1, -1, 0, 0, 1},
  };
  for (const auto& r : records) {
    SCOPED_TRACE(A(r.name));
    // BIT stands at index 1 and again among the number types; the expected kind 4 proves that the
    // search stops at the first. MEDIUMBLOB likewise gives the record of kind 2, not the one near
    // the end of the list.
    const FieldTypeRecord* found = m.FindType(r.name);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->kind, r.kind);
    EXPECT_EQ(found->rank, r.rank);
    EXPECT_EQ(found->length, r.length);
    EXPECT_EQ(found->minLength, r.min);
    EXPECT_EQ(found->maxLength, r.max);
    EXPECT_EQ(found->autoIncrement, r.autoIncrement);
    EXPECT_EQ(found->isUnsigned, r.isUnsigned);
    EXPECT_EQ(found->lastFlag, r.last);
  }
  // FindType stops at the string VARCHAR, so the binary one has to be reached by its position as
  // the last record.
  const FieldTypeRecord* binaryVarchar = m.GetTypes().back().get();
  EXPECT_EQ(binaryVarchar->kind, DataTypeBinary);
  EXPECT_EQ(binaryVarchar->maxLength, 15000);
}

// The limit changes between 5.0.3 and 5.0.4. The 5.0.10 row shows that the parts are compared as
// numbers: as text, 5.0.10 would sort before 5.0.4 and wrongly get 255. A two-part version, a
// suffix after the number and an empty text are covered too.
TEST(MySQLTypeMapping, StringVarcharLimitFollowsTheServerVersion) {
  const struct {
    const char16_t* version;
    int max;
  } cases[] = {
      {u"5.5.30", 15000},           {u"5.0.10", 15000}, {u"5.0.4", 15000}, {u"5.1", 15000},
      {u"10.11.19-MariaDB", 15000}, {u"5.0.3", 255},    {u"4.1.22", 255},  {u"", 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(A(c.version));
    CQVFieldTypeMappingMySQL m(c.version);
    EXPECT_EQ(m.GetVersion(), c.version);
    EXPECT_EQ(m.FindType(u"VARCHAR")->maxLength, c.max);
    EXPECT_EQ(m.GetTypes().back()->maxLength, 15000);  // the binary VARCHAR does not change
  }
}

// The rules have a direction: TIME may not become DATE, yet DATE may become TIME. BOOL is refused
// as a target even from BOOL itself, and VARBINARY, which is not in the list, is refused as well.
TEST(MySQLTypeMapping, ConversionRules) {
  CQVFieldTypeMappingMySQL m;
  const struct {
    const char16_t* from;
    const char16_t* to;
    int allowed;
  } cases[] = {
      {u"TIME", u"DATE", 0}, {u"time", u"year", 0},      {u"DATE", u"TIME", 1},     {u"INT", u"BOOL", 0},
      {u"BOOL", u"bool", 0}, {u"CHAR", u"VARBINARY", 0}, {u"INT", u"SEPARATOR", 1}, {u"TIME", u"DATETIME", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(A(std::u16string(c.from) + u" -> " + c.to));
    EXPECT_EQ(m.HaveConvert(c.from, c.to), c.allowed);
  }
  // A number column is offered no date-time types, and never BOOL; separators stay.
  auto column = Column(u"int(11)", u"", u"INT", DataTypeNumber, 11);
  // Of the 35 records 25 remain: BOOL and the 9 date-time types drop out, while both separators
  // and the binary types at the end stay.
  EXPECT_EQ(Names(m.GetTypesForField(column.get())),
            (std::vector<std::u16string>{u"BIT",       u"CHAR",      u"VARCHAR",    u"TINYBLOB",   u"TINYTEXT",
                                         u"BLOB",      u"TEXT",      u"MEDIUMBLOB", u"MEDIUMTEXT", u"LONGBLOB",
                                         u"LONGTEXT",  u"SEPARATOR", u"TINYINT",    u"BIT",        u"SMALLINT",
                                         u"MEDIUMINT", u"INT",       u"BIGINT",     u"FLOAT",      u"DOUBLE",
                                         u"DECIMAL",   u"SEPARATOR", u"MEDIUMBLOB", u"LONGBLOB",   u"VARCHAR"}));
  // Asked by type name instead of by column, the result has neither separators nor TIME itself.
  // DATE(3) is offered although plain DATE is not, so the rule goes by the full name.
  EXPECT_EQ(Names(m.GetConvertibleTypes(u"TIME")),
            (std::vector<std::u16string>{u"DATETIME", u"TIMESTAMP", u"DATE(3)", u"TIME(3)", u"DATETIME(3)",
                                         u"TIMESTAMP(3)"}));
}

TEST(MySQLTypeMapping, CreateTypeAppliesTheTypeToTheColumnBeingMapped) {
  const struct {
    const char16_t* typeString;
    const char16_t* extra;
    const char16_t* chosen;
    const char16_t* built;
    const char16_t* builtExtra;
    int keepsSourceTypeText;
  } cases[] = {
      // Auto-increment goes along only where the type allows it; otherwise the extra and the
      // source type text are emptied.
      {u"int(11)", u"auto_increment", u"BIGINT", u"BIGINT", u"AUTO_INCREMENT", 1},
      {u"int(11)", u"auto_increment", u"FLOAT", u"FLOAT(11,0)", u"", 0},
      {u"int(11) unsigned", u"", u"bigint", u"bigint UNSIGNED", u"", 0},
      // A type that cannot be unsigned loses the word.
      {u"int(11) unsigned", u"", u"VARCHAR", u"VARCHAR(11)", u"", 0},
      {u"int(11) unsigned zerofill", u"", u"SMALLINT", u"SMALLINT UNSIGNED", u"", 0},
      // A type without a length gets none.
      {u"varchar(40)", u"", u"TEXT", u"TEXT", u"", 0},
      {u"varchar(40)", u"", u"DATETIME(3)", u"DATETIME(3)", u"", 0},
      {u"decimal(10,2)", u"", u"DOUBLE", u"DOUBLE(10,2)", u"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(A(std::u16string(c.typeString) + u" -> " + c.chosen));
    CQVFieldTypeMappingMySQL m(u"5.5.30");
    // The source length is -1, so the 11 in FLOAT(11,0) and VARCHAR(11) can come from the type
    // string alone. NULL-ability starts at 0, which the last check of the loop relies on.
    auto column = Column(c.typeString, c.extra, u"X", DataTypeNumber, -1, 0);
    // Has to be read before CreateType, which empties this text in every row but the first.
    const std::u16string sourceTypeText = column->GetSrcTypeString();
    m.SetField(column.get());
    column->SetNULLable(1);  // the source's NULL-ability comes back
    // The same pointer comes back: the column is changed in place, and the unique_ptr here goes on
    // owning it.
    ASSERT_EQ(m.CreateType(column->GetID(), c.chosen), column.get());
    EXPECT_EQ(column->BuildTypeString(), c.built);
    EXPECT_EQ(column->GetSQLTypeExtra(), c.builtExtra);
    EXPECT_EQ(column->GetSrcTypeString(), c.keepsSourceTypeText ? sourceTypeText : u"");
    EXPECT_EQ(column->GetNULLable(), 0);
  }
}

TEST(MySQLTypeMapping, CreateTypeRefusals) {
  CQVFieldTypeMappingMySQL m;
  auto column = Column(u"int(11)", u"", u"INT", DataTypeNumber, 11);
  // The identifier is valid here, but without a preceding SetField there is no column for it to
  // match.
  EXPECT_EQ(m.CreateType(column->GetID(), u"BIGINT"), nullptr);  // nothing being mapped yet
  m.SetField(column.get());
  EXPECT_EQ(m.CreateType(u"", u"BIGINT"), nullptr);
  EXPECT_EQ(m.CreateType(column->GetID(), u""), nullptr);
  EXPECT_EQ(m.CreateType(u"{00000000-0000-0000-0000-000000000000}", u"BIGINT"), nullptr);
  // None of the refused calls above may have touched the column, so it still has the type parsed
  // from int(11).
  EXPECT_EQ(column->GetSQLType(), u"INT");
  // The identifier matches in lower case too, so the comparison ignores case.
  EXPECT_EQ(m.CreateType(qv::ToLower(column->GetID()), u"BIGINT"), column.get());

  // Only MySQL column descriptions take a MySQL type; the column is left as it was.
  qvtest::TestField foreign(u"f");
  // SetField takes any column description and replaces the previous one; the kind of column is not
  // checked until CreateType.
  m.SetField(&foreign);
  try {
    m.CreateType(foreign.GetID(), u"BIGINT");
    // Without this line a CreateType that throws nothing would let the test pass.
    ADD_FAILURE() << "no exception";
  } catch (const CQVMySQLException& e) {
    EXPECT_EQ(e.GetErrNumber(), 4);
  }
  EXPECT_EQ(foreign.GetSQLType(), u"VARCHAR");
}

// The grade a chosen type leaves in the column's Correct value.
TEST(MySQLTypeMapping, GradesTheChosenType) {
  // Each row pairs a source with a chosen type, and the grade combines what is lost. INT to FLOAT
  // loses auto-increment, INT without a length to DATETIME changes the kind, and doing both at
  // once has a grade of its own. VARCHAR(100) to INT is another kind and shorter too, whereas INT
  // to VARCHAR gives no error.
  const struct {
    const char16_t* typeString;
    const char16_t* extra;
    const char16_t* sourceType;
    int sourceKind, sourceLength;
    const char16_t* chosen;
    const char16_t* length;  // given after the type, or null
    int grade;
  } cases[] = {
      {u"int(11)", u"", u"INT", 3, 11, u"TINYINT", nullptr, ErrMappingNarrower},
      {u"int(11)", u"", u"INT", 3, 11, u"BIGINT", nullptr, ErrNone},
      // A source without a declared length (as from an engine whose integers have none).
      {u"int(11)", u"", u"INT", 3, -1, u"DATETIME", nullptr, ErrMappingOtherKind},
      {u"int(11)", u"", u"INT", 3, 11, u"VARCHAR", nullptr, ErrNone},
      {u"int(11)", u"auto_increment", u"INT", 3, 11, u"FLOAT", nullptr, ErrMappingAutoIncrement},
      {u"int(11)", u"auto_increment", u"INT", 3, 11, u"BIGINT", nullptr, ErrNone},
      {u"int(11)", u"auto_increment", u"INT", 3, -1, u"DATETIME", nullptr, ErrMappingOtherKindAutoIncrement},
      {u"varchar(100)", u"", u"VARCHAR", 2, 100, u"VARCHAR", u"50", ErrMappingNarrower},
      {u"varchar(100)", u"", u"VARCHAR", 2, 100, u"VARCHAR", u"200", ErrNone},
      {u"varchar(100)", u"", u"VARCHAR", 2, 100, u"CHAR", u"100", ErrNone},
      {u"varchar(100)", u"", u"VARCHAR", 2, 100, u"TEXT", nullptr, ErrNone},
      {u"varchar(100)", u"", u"VARCHAR", 2, 100, u"INT", nullptr, ErrMappingOtherKindShorter},
      {u"text", u"", u"TEXT", 2, -1, u"TINYTEXT", nullptr, ErrMappingNarrower},
      {u"double", u"", u"DOUBLE", 3, 0, u"DECIMAL", u"8", ErrMappingNarrower},
      {u"double", u"", u"DOUBLE", 3, 0, u"DECIMAL", u"12", ErrNone},
      {u"datetime", u"", u"DATETIME", 5, -1, u"DATE", nullptr, ErrMappingNarrower},
      {u"datetime", u"", u"DATETIME", 5, -1, u"TIMESTAMP(3)", nullptr, ErrMappingNarrower},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(A(std::u16string(c.typeString) + u" -> " + c.chosen));
    CQVFieldTypeMappingMySQL m(u"5.5.30");
    auto column = Column(c.typeString, c.extra, c.sourceType, c.sourceKind, c.sourceLength);
    m.SetField(column.get());
    ASSERT_NE(m.CreateType(column->GetID(), c.chosen), nullptr);
    // Both branches must leave a fresh grade. CreateType carries the length 100 over to VARCHAR,
    // so the row with 50 turns narrower through SetLength alone, with no CheckMapping call; the
    // other rows ask for the grade explicitly.
    if (c.length)
      m.SetLength(c.length);
    else
      m.CheckMapping();
    EXPECT_EQ(column->GetCorrect(), c.grade);
  }
}

TEST(MySQLTypeMapping, UpdateScaleOnlyForTypesWithAScale) {
  CQVFieldTypeMappingMySQL m;
  auto column = Column(u"decimal(10,2)", u"", u"DECIMAL", DataTypeNumber, 10);
  m.UpdateScale(u"4");  // nothing being mapped: nothing happens
  m.SetField(column.get());
  m.UpdateScale(u"4");
  // The precision 10 stays and the scale alone goes from 2 to 4.
  EXPECT_EQ(column->BuildTypeString(), u"DECIMAL(10,4)");
  m.CreateType(column->GetID(), u"VARCHAR");
  m.UpdateScale(u"7");
  // The length 10 survives the change to VARCHAR, but the 7 is ignored, as a scale in
  // VARCHAR(10,7) would not be valid SQL.
  EXPECT_EQ(column->BuildTypeString(), u"VARCHAR(10)");
}
