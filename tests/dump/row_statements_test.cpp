#include "dump/row_statements.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/enums.h"
#include "base/text.h"
#include "core/variant.h"
#include "tests/dump/dump_support.h"

namespace {

// The statements as UTF-16, to compare with readable expectations; the bytes themselves are
// compared in the connection and cursor tests.
std::u16string Row(const std::u16string& table, const std::vector<std::u16string>& columns, const CQVVariant* values) {
  return qv::Utf8ToUtf16(qv::DumpRowStatement(table, columns, values));
}
std::u16string Bulk(const std::u16string& table, const std::vector<std::u16string>& columns,
                    const std::vector<CQVVariant*>& rows) {
  return qv::Utf8ToUtf16(qv::DumpBulkStatement(table, columns, rows));
}

CQVVariant Text(const char16_t* text, int kind = DataTypeString) {
  CQVVariant v;
  v.SetWideString(text, kind);
  return v;
}

CQVVariant Bytes(const std::string& bytes) {
  CQVVariant v;
  v.SetBinary(bytes.data(), static_cast<unsigned>(bytes.size()), DataTypeBinary);
  return v;
}

CQVVariant Null(int kind) {
  CQVVariant v;
  v.SetType(kind);
  return v;
}

TEST(DumpRowStatement, ValuesOfEveryKind) {
  const std::vector<std::u16string> columns = {u"id", u"name", u"note", u"data"};
  const CQVVariant row[] = {Text(u"5", DataTypeNumber), Text(u"O'Brien"), Null(DataTypeString),
                            Bytes("\x0a\xff")};
  EXPECT_EQ(Row(u"people", columns, row),
            u"INSERT INTO `people` (`id`,`name`,`note`,`data`) VALUES (5,'O\\'Brien',NULL,0x0aff);");
}

TEST(DumpRowStatement, LiteralsTable) {
  struct Case {
    const char* what;
    CQVVariant value;
    const char16_t* literal;
  };
  const Case cases[] = {
      {"line breaks keep the statement on one line", Text(u"a\r\nb"), u"'a\\r\\nb'"},
      {"double quote and backslash", Text(u"say \"hi\" \\"), u"'say \\\"hi\\\" \\\\'"},
      {"date", Text(u"2024-02-29 10:00:00", DataTypeDateTime), u"'2024-02-29 10:00:00'"},
      {"decimal comma", Text(u"3,25", DataTypeNumber), u"3.25"},
      {"negative exponent", Text(u"-1.5e-3", DataTypeNumber), u"-1.5e-3"},
      {"number text that is no number stays one value", Text(u"1); DROP TABLE t; --", DataTypeNumber),
       u"'1); DROP TABLE t; --'"},
      {"boolean", Text(u"1", DataTypeBoolean), u"1"},
      {"text NULL is a string", Text(u"NULL"), u"'NULL'"},
      {"empty binary", Bytes(""), u"''"},
      {"NULL number", Null(DataTypeNumber), u"NULL"},
      {"non-ASCII text", Text(u"\u00e9\U0001F600"), u"'\u00e9\U0001F600'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Row(u"t", {u"a"}, &c.value),
              std::u16string(u"INSERT INTO `t` (`a`) VALUES (") + c.literal + u");")
        << c.what;
  }
}

// A spatial value is its text: the script makes the geometry from it, with its SRID.
TEST(DumpRowStatement, SpatialValuesAreMadeFromTheirTextWithTheirSrid) {
  const CQVVariant row[] = {Text(u"1", DataTypeNumber), Text(u"POINT(1 2)"), Text(u"SRID=4326;POINT(10.5 -2)"),
                            Null(DataTypeString), Text(u"LINESTRING(0 0,1 1)'); DROP TABLE t; --")};
  const unsigned char spatial[] = {0, 1, 1, 1, 1};
  std::string out;
  qv::AppendDumpRowValues(row, 5, out, nullptr, spatial);
  EXPECT_EQ(out,
            "(1,ST_GeomFromText('POINT(1 2)'),ST_GeomFromText('POINT(10.5 -2)',4326),NULL,"
            "ST_GeomFromText('LINESTRING(0 0,1 1)\\'); DROP TABLE t; --'))");
  // Without the flags the same texts are plain strings.
  out.clear();
  qv::AppendDumpRowValues(row, 2, out);
  EXPECT_EQ(out, "(1,'POINT(1 2)')");
}

TEST(DumpRowStatement, ZeroAndControlCharactersAreEscaped) {
  // Built from raw UTF-16 units so the zero is part of the text.
  CQVVariant v;
  const char16_t units[] = {u'\0', 0x1a, u'\'', u'\\'};
  v.SetString(reinterpret_cast<const char*>(units), sizeof units, CharSetUTF16, DataTypeString);
  EXPECT_EQ(Row(u"t", {u"a"}, &v), u"INSERT INTO `t` (`a`) VALUES ('\\0\\Z\\'\\\\');");
}

TEST(DumpRowStatement, NamesAreAlwaysQuoted) {
  const CQVVariant one = Text(u"1", DataTypeNumber);
  EXPECT_EQ(Row(u"my`table", {u"co`l"}, &one),
            u"INSERT INTO `my``table` (`co``l`) VALUES (1);");
}

TEST(DumpBulkStatement, ThreeRowsOneStatement) {
  CQVVariant rows[3][2] = {{Text(u"1", DataTypeNumber), Text(u"a")},
                           {Text(u"2", DataTypeNumber), Null(DataTypeString)},
                           {Text(u"3", DataTypeNumber), Text(u"c\nd")}};
  const std::vector<CQVVariant*> list = {rows[0], rows[1], rows[2]};
  EXPECT_EQ(Bulk(u"t", {u"id", u"v"}, list),
            u"INSERT INTO `t` (`id`,`v`) VALUES (1,'a'),(2,NULL),(3,'c\\nd');");
  EXPECT_EQ(Bulk(u"t", {u"id", u"v"}, {}), u"") << "no rows, nothing to write";
}

TEST(DumpBulkStatement, MissingRowIsRefused) {
  EXPECT_EQ(qvtest::ErrNumberOf([] { Bulk(u"t", {u"a"}, {nullptr}); }), 7);
  EXPECT_EQ(qvtest::ErrNumberOf([] { Row(u"t", {u"a"}, nullptr); }), 7);
}

}  // namespace
