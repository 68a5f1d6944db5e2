// How the row cursor binds values to its prepared statements, without a server: the buffer
// type and contents each value gets, the column default and NULL forms, and the two
// parameters of a spatial value.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/text.h"
#include "core/variant.h"
#include "mysql/client_errors.h"
#include "mysql/param_binding.h"

namespace {

// A slot with room for `count` parameters, as PrepareSlot leaves it.
void Size(qv::ParamSlot& s, size_t count) {
  s.binds.assign(count, MYSQL_BIND{});
  s.lengths.assign(count, 0);
  s.texts.resize(count);
  s.numbers.resize(count);
  s.indicators.assign(count, STMT_INDICATOR_NONE);
  s.pointers.assign(count, nullptr);
}

qv::MySQLRowColumn Column(const std::u16string& type, bool isUnsigned = false, long length = 0) {
  qv::MySQLRowColumn c;
  c.name = u"c";
  c.sqlType = type;
  c.isUnsigned = isUnsigned;
  c.length = length;
  return c;
}

CQVVariant Text(const std::u16string& text, int kind = DataTypeString) {
  CQVVariant v;
  v.SetWideString(text, kind);
  return v;
}

std::string Bytes(const MYSQL_BIND& b, const qv::ParamSlot& s, size_t j) {
  return std::string(static_cast<const char*>(b.buffer), s.lengths[j]);
}

template <class Signed, class Unsigned>
long long Read(const MYSQL_BIND& b) {
  if (b.is_unsigned) return static_cast<long long>(*static_cast<Unsigned*>(b.buffer));
  return static_cast<long long>(*static_cast<Signed*>(b.buffer));
}

long long NumberOf(const MYSQL_BIND& b) {
  switch (b.buffer_type) {
    case MYSQL_TYPE_TINY: return Read<signed char, unsigned char>(b);
    case MYSQL_TYPE_SHORT: return Read<short, unsigned short>(b);
    case MYSQL_TYPE_LONG: return Read<int, unsigned>(b);
    default: return *static_cast<long long*>(b.buffer);
  }
}

// An integer goes in the narrowest buffer of its column's kind that holds it; the server
// checks the column's range.
TEST(ParamBinding, IntegersTakeTheNarrowestBufferOfTheirKind) {
  struct Case {
    std::u16string type;
    bool isUnsigned;
    std::u16string text;
    enum_field_types buffer;
    bool bufferUnsigned;
    long long value;
  } cases[] = {
      {u"TINYINT", false, u"-128", MYSQL_TYPE_TINY, false, -128},
      {u"TINYINT", true, u"255", MYSQL_TYPE_TINY, true, 255},
      {u"TINYINT", false, u"300", MYSQL_TYPE_SHORT, false, 300},
      {u"SMALLINT", false, u" 42 ", MYSQL_TYPE_SHORT, false, 42},
      {u"INT", true, u"4294967295", MYSQL_TYPE_LONG, true, 4294967295LL},
      {u"INT", false, u"-2147483649", MYSQL_TYPE_LONGLONG, false, -2147483649LL},
      {u"INT", true, u"-1", MYSQL_TYPE_LONG, false, -1},  // a negative value is bound signed
      {u"BIGINT", false, u"+7", MYSQL_TYPE_LONGLONG, false, 7},
      {u"BOOL", false, u"true", MYSQL_TYPE_TINY, false, 1},
      {u"BIT", false, u"-1", MYSQL_TYPE_LONGLONG, true, -1},  // all 64 bits set
  };
  for (const Case& c : cases) {
    qv::ParamSlot s;
    Size(s, 1);
    const qv::MySQLRowColumn column = Column(c.type, c.isUnsigned);
    qv::BindValue(s, 0, Text(c.text, DataTypeNumber), column, qv::MySQLParamFieldType(c.type), CharSetUTF8);
    const std::string name = qv::Utf16ToUtf8(c.type + u" " + c.text);
    EXPECT_EQ(s.binds[0].buffer_type, c.buffer) << name;
    EXPECT_EQ(static_cast<bool>(s.binds[0].is_unsigned), c.bufferUnsigned) << name;
    EXPECT_EQ(NumberOf(s.binds[0]), c.value) << name;
  }
  // The largest unsigned BIGINT keeps its 64 bits.
  qv::ParamSlot s;
  Size(s, 1);
  qv::BindValue(s, 0, Text(u"18446744073709551615", DataTypeNumber), Column(u"BIGINT", true), MYSQL_TYPE_LONGLONG,
                CharSetUTF8);
  EXPECT_EQ(s.binds[0].buffer_type, MYSQL_TYPE_LONGLONG);
  EXPECT_TRUE(s.binds[0].is_unsigned);
  EXPECT_EQ(*static_cast<unsigned long long*>(s.binds[0].buffer), 18446744073709551615ULL);
}

// What is no plain number goes to the server as the text it is, for the server to judge.
TEST(ParamBinding, NumbersThatAreNoNumbersGoAsText) {
  struct Case {
    std::u16string type, text;
    std::string sent;
  } cases[] = {
      {u"INT", u"12abc", "12abc"},
      {u"DOUBLE", u"inf", "inf"},
      {u"DECIMAL", u"1,25", "1.25"},  // a decimal comma becomes a point
      {u"DECIMAL", u"1e3", "1e3"},
  };
  for (const Case& c : cases) {
    qv::ParamSlot s;
    Size(s, 1);
    qv::BindValue(s, 0, Text(c.text, DataTypeNumber), Column(c.type), qv::MySQLParamFieldType(c.type), CharSetUTF8);
    EXPECT_EQ(s.binds[0].buffer_type, MYSQL_TYPE_STRING) << qv::Utf16ToUtf8(c.text);
    EXPECT_EQ(Bytes(s.binds[0], s, 0), c.sent) << qv::Utf16ToUtf8(c.text);
  }
}

TEST(ParamBinding, FloatsAndFixedFloatsTakeTheirBuffers) {
  qv::ParamSlot s;
  Size(s, 2);
  qv::BindValue(s, 0, Text(u"1,5", DataTypeNumber), Column(u"FLOAT"), MYSQL_TYPE_FLOAT, CharSetUTF8);
  EXPECT_EQ(s.binds[0].buffer_type, MYSQL_TYPE_FLOAT);
  EXPECT_EQ(*static_cast<float*>(s.binds[0].buffer), 1.5f);
  // FLOAT(10,4): its largest value is no float, so it goes as a double.
  qv::BindValue(s, 1, Text(u"999999.9999", DataTypeNumber), Column(u"FLOAT", false, 10), MYSQL_TYPE_FLOAT, CharSetUTF8);
  EXPECT_EQ(s.binds[1].buffer_type, MYSQL_TYPE_DOUBLE);
  EXPECT_EQ(*static_cast<double*>(s.binds[1].buffer), 999999.9999);
}

// Text reaches the server in the session's character set; binary values as their bytes.
TEST(ParamBinding, TextIsConvertedToTheSessionCharacterSetAndBytesStayBytes) {
  qv::ParamSlot s;
  Size(s, 2);
  qv::BindValue(s, 0, Text(u"Gr\u00FC\u00DFe"), Column(u"VARCHAR"), MYSQL_TYPE_VAR_STRING, CharSetUTF8);
  EXPECT_EQ(s.binds[0].buffer_type, MYSQL_TYPE_VAR_STRING);
  EXPECT_EQ(Bytes(s.binds[0], s, 0),
            "Gr\xC3\xBC\xC3\x9F"
            "e");
  CQVVariant bytes;
  bytes.SetBinary("\0\x01\xFF", 3, DataTypeBinary);
  qv::BindValue(s, 1, bytes, Column(u"VARCHAR"), MYSQL_TYPE_VAR_STRING, CharSetUTF8);
  EXPECT_EQ(s.binds[1].buffer_type, MYSQL_TYPE_BLOB);
  EXPECT_EQ(Bytes(s.binds[1], s, 1), std::string("\0\x01\xFF", 3));
}

// A slot that still holds a computed default (CURRENT_TIMESTAMP) asks for the column's
// default where the server takes indicators, is NULL where it does not, and is a value
// outside an insert.
TEST(ParamBinding, AComputedDefaultIsAskedForAsTheColumnDefault) {
  qv::MySQLRowColumn column = Column(u"TIMESTAMP");
  column.expressionDefault = u"CURRENT_TIMESTAMP";
  const CQVVariant value = Text(u"current_timestamp", DataTypeDateTime);

  qv::ParamSlot s;
  Size(s, 3);
  qv::BindValue(s, 0, value, column, MYSQL_TYPE_TIMESTAMP, CharSetUTF8, qv::kIndicatorDefaults);
  EXPECT_EQ(s.binds[0].buffer_type, MYSQL_TYPE_NULL);
  ASSERT_NE(s.binds[0].u.indicator, nullptr);
  EXPECT_EQ(*s.binds[0].u.indicator, STMT_INDICATOR_DEFAULT);
  EXPECT_TRUE(s.usesDefault);

  qv::BindValue(s, 1, value, column, MYSQL_TYPE_TIMESTAMP, CharSetUTF8, qv::kNullDefaults);
  EXPECT_EQ(s.binds[1].buffer_type, MYSQL_TYPE_NULL);
  EXPECT_EQ(s.binds[1].u.indicator, nullptr);

  qv::BindValue(s, 2, value, column, MYSQL_TYPE_TIMESTAMP, CharSetUTF8, qv::kNoDefaults);
  EXPECT_EQ(s.binds[2].buffer_type, MYSQL_TYPE_STRING);
  EXPECT_EQ(Bytes(s.binds[2], s, 2), "current_timestamp");

  EXPECT_EQ(qv::InsertDefaults(CQVMySQLVersion{10, 2, 0}), qv::kIndicatorDefaults);
  EXPECT_EQ(qv::InsertDefaults(CQVMySQLVersion{10, 1, 48}), qv::kNullDefaults);
  EXPECT_EQ(qv::InsertDefaults(CQVMySQLVersion{5, 7, 44}), qv::kNullDefaults);
}

// A spatial value is two parameters, its well-known text and its SRID; a generated column
// none; NULL binds NULL.
TEST(ParamBinding, ColumnsTakeTheirNumberOfParameters) {
  qv::MySQLRowLayout layout;
  layout.columns = {Column(u"INT"), Column(u"POINT"), Column(u"VARCHAR")};
  layout.columns[2].generated = true;
  EXPECT_EQ(qv::ParamsOf(layout.columns[0]), 1u);
  EXPECT_EQ(qv::ParamsOf(layout.columns[1]), 2u);
  EXPECT_EQ(qv::ParamsOf(layout.columns[2]), 0u);
  EXPECT_EQ(qv::ParamsPerRow(layout), 3u);

  qv::ParamSlot s;
  Size(s, 5);
  size_t j = 0;
  CQVVariant null;
  null.SetType(DataTypeNumber);
  j += qv::BindColumn(s, j, null, layout.columns[0], MYSQL_TYPE_LONG, CharSetUTF8);
  j += qv::BindColumn(s, j, Text(u"SRID=4326;POINT(1 2)"), layout.columns[1], MYSQL_TYPE_GEOMETRY, CharSetUTF8);
  j += qv::BindColumn(s, j, Text(u"x"), layout.columns[2], MYSQL_TYPE_VAR_STRING, CharSetUTF8);
  EXPECT_EQ(j, 3u);
  EXPECT_EQ(s.binds[0].buffer_type, MYSQL_TYPE_NULL);
  EXPECT_EQ(s.binds[1].buffer_type, MYSQL_TYPE_STRING);
  EXPECT_EQ(Bytes(s.binds[1], s, 1), "POINT(1 2)");
  EXPECT_EQ(s.binds[2].buffer_type, MYSQL_TYPE_LONGLONG);
  EXPECT_EQ(*static_cast<long long*>(s.binds[2].buffer), 4326);

  qv::BindSpatial(s, 3, null, CharSetUTF8);
  EXPECT_EQ(s.binds[3].buffer_type, MYSQL_TYPE_NULL);
  EXPECT_EQ(s.binds[4].buffer_type, MYSQL_TYPE_NULL);
}

TEST(ClientErrors, AreTheClientLibrarysOwn) {
  EXPECT_TRUE(qv::IsClientError(2013));   // lost connection
  EXPECT_TRUE(qv::IsClientError(5014));   // a MariaDB client error
  EXPECT_FALSE(qv::IsClientError(1062));  // duplicate key: the server's
  EXPECT_FALSE(qv::IsClientError(0));
}

}  // namespace
