/*
 * Checks the text of INSERT statements in two ways: through a dump cursor whose output is read
 * back from a file, and by calling qv::AppendDumpRowValues on a string. On the cursor path, Row
 * and Bulk call Open, which builds a new dump with one table and a cursor on it. They then fill
 * the cursor, call Update and return what Written finds in the file after the CREATE TABLE text.
 * The direct calls cover spatial values and a missing row. Together the cases fix how values are
 * quoted, escaped and grouped.
 */
#include "dump/row_statements.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/enums.h"
#include "base/text.h"
#include "core/variant.h"
#include "dump/database_connection.h"
#include "dump/recordset.h"
#include "dump/table.h"
#include "dump/table_set.h"
#include "mysql/field_info.h"
#include "mysql/table_info.h"
#include "tests/dump/dump_support.h"
#include "tests/support/values.h"

namespace {

using qvtest::Bytes;
using qvtest::Null;
using qvtest::Text;

using qvtest::ReadBytes;
using qvtest::W;

// The row statements as the dump row cursor writes them (the head and the value groups of
// this file's functions), as UTF-16 to compare with readable expectations; the bytes
// themselves are compared in the connection and cursor tests. Each statement goes to a dump
// of its own, of a table with the given columns (all TEXT, without defaults).
class RowStatements : public qvtest::DumpTest {
 protected:
  // Writes one row through AddNew, SetFieldValue and Update. The values array must hold as many
  // values as there are columns.
  std::u16string Row(const std::u16string& table, const std::vector<std::u16string>& columns,
                     const CQVVariant* values) {
    CQVMySQLDumpRecordset& rows = Open(table, columns);
    EXPECT_EQ(rows.AddNew(), 1);
    for (size_t i = 0; i < columns.size(); ++i) {
      // Copied because SetFieldValue takes a pointer to a value that is not const.
      CQVVariant value = values[i];
      EXPECT_EQ(rows.SetFieldValue(static_cast<int>(i), &value), 1);
    }
    EXPECT_EQ(rows.Update(1), 1);
    return Written();
  }
  // Writes the rows of the list as one statement. The values are copied, so the caller's rows stay
  // as they are although AddBulk fills the array it gets.
  std::u16string Bulk(const std::u16string& table, const std::vector<std::u16string>& columns,
                      const std::vector<CQVVariant*>& list) {
    CQVMySQLDumpRecordset& rows = Open(table, columns);
    // AddBulk starts a row from the column defaults; the values go in after it.
    std::vector<std::vector<CQVVariant>> copies(list.size(), std::vector<CQVVariant>(columns.size()));
    std::vector<CQVVariant*> entries;
    for (size_t r = 0; r < list.size(); ++r) {
      EXPECT_EQ(rows.AddBulk(copies[r].data()), 1);
      for (size_t i = 0; i < columns.size(); ++i) copies[r][i] = list[r][i];
      entries.push_back(copies[r].data());
    }
    std::vector<CQVVariant> scratch(columns.size());
    if (list.empty()) {
      // Update needs a mode even when there is nothing to write, and AddBulk sets it. The scratch
      // row is not among the entries, so it is not written.
      EXPECT_EQ(rows.AddBulk(scratch.data()), 1);
    }
    rows.SetEntries(entries);
    EXPECT_EQ(rows.Update(1), 1);
    return Written();
  }

  // Each call uses a new file, rows1.sql, rows2.sql and so on, so a test may write many
  // statements. The returned reference is good until the next Open, which replaces the cursor.
  CQVMySQLDumpRecordset& Open(const std::u16string& table, const std::vector<std::u16string>& columns) {
    path_ = Path("rows" + std::to_string(++dumps_) + ".sql");
    dump_ = std::make_unique<CQVMySQLDumpDatabaseConnection>();
    dump_->Create(u"", W(path_), u"\n", 1, 0);
    set_ = std::make_unique<CQVMySQLDumpTableSet>();
    set_->Create(dump_.get());
    CQVMySQLTableInfo info;
    info.SetName(table);
    info.SetCharSet(u"");
    info.SetTableType(u"");
    for (const std::u16string& name : columns) {
      auto column = std::make_unique<CQVMySQLFieldInfo>(name, u"text", u"", u"", 1, u"");
      column->SetDefault(static_cast<CQVVariant*>(nullptr), u"");
      info.AddField(std::move(column));
    }
    set_->AddTableEx(&info, 1);
    table_ = std::make_unique<CQVMySQLDumpTable>();
    table_->Create(set_.get(), table, u"", 0);
    // Marks the end of the CREATE TABLE text. Written() does not move this mark, so a second call
    // on the same dump returns the earlier text again.
    seen_ = ReadBytes(path_).size();
    rows_ = std::make_unique<CQVMySQLDumpRecordset>();
    rows_->Create(table_.get(), nullptr, 0);
    return *rows_;
  }
  // What the dump wrote since the cursor was made, without the line feed that ends it.
  std::u16string Written() {
    dump_->Flush();
    std::string fresh = ReadBytes(path_).substr(seen_);
    // The test for empty text is needed because back() on an empty string is undefined.
    if (!fresh.empty() && fresh.back() == '\n') fresh.pop_back();
    return qv::Utf8ToUtf16(fresh);
  }

  int dumps_ = 0;
  std::string path_;
  size_t seen_ = 0;
  std::unique_ptr<CQVMySQLDumpDatabaseConnection> dump_;
  std::unique_ptr<CQVMySQLDumpTableSet> set_;
  std::unique_ptr<CQVMySQLDumpTable> table_;
  std::unique_ptr<CQVMySQLDumpRecordset> rows_;
};

TEST_F(RowStatements, ValuesOfEveryKind) {
  const std::vector<std::u16string> columns = {u"id", u"name", u"note", u"data"};
  const CQVVariant row[] = {Text(u"5", DataTypeNumber), Text(u"O'Brien"), Null(DataTypeString), Bytes("\x0a\xff")};
  EXPECT_EQ(Row(u"people", columns, row),
            u"INSERT INTO `people` (`id`,`name`,`note`,`data`) VALUES (5,'O\\'Brien',NULL,0x0aff);");
}

TEST_F(RowStatements, LiteralsTable) {
  struct Case {
    const char* what;
    CQVVariant value;
    const char16_t* literal;
  };
  // Each case is one value and its literal. A decimal comma has to become a point, as 3,25 would
  // otherwise read as two values. Text that is typed as a number but is none gets quotes, so it
  // cannot close the value group.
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
  // A single value serves as the row of a one-column table.
  for (const auto& c : cases) {
    EXPECT_EQ(Row(u"t", {u"a"}, &c.value), std::u16string(u"INSERT INTO `t` (`a`) VALUES (") + c.literal + u");")
        << c.what;
  }
}

// A spatial value is its text: the script makes the geometry from it, with its SRID.
TEST(DumpRowValues, SpatialValuesAreMadeFromTheirTextWithTheirSrid) {
  const CQVVariant row[] = {Text(u"1", DataTypeNumber), Text(u"POINT(1 2)"), Text(u"SRID=4326;POINT(10.5 -2)"),
                            Null(DataTypeString), Text(u"LINESTRING(0 0,1 1)'); DROP TABLE t; --")};
  // One flag for each value: the number is not spatial, the other four are. A flagged null still
  // comes out as plain NULL.
  const unsigned char spatial[] = {0, 1, 1, 1, 1};
  std::string out;
  // The SRID=4326; prefix is cut from the text and becomes the second argument of ST_GeomFromText.
  // Quotes in the text are escaped as in other strings.
  qv::AppendDumpRowValues(row, 5, out, nullptr, spatial);
  EXPECT_EQ(out,
            "(1,ST_GeomFromText('POINT(1 2)'),ST_GeomFromText('POINT(10.5 -2)',4326),NULL,"
            "ST_GeomFromText('LINESTRING(0 0,1 1)\\'); DROP TABLE t; --'))");
  // Without the flags the same texts are plain strings.
  out.clear();
  // The count of 2 takes the first two values of the same row.
  qv::AppendDumpRowValues(row, 2, out);
  EXPECT_EQ(out, "(1,'POINT(1 2)')");
}

TEST_F(RowStatements, ZeroAndControlCharactersAreEscaped) {
  // Built from raw UTF-16 units so the zero is part of the text.
  CQVVariant v;
  // The length is given in bytes, 8 for the four units, so the leading zero does not end the text.
  // Each unit must come out as a backslash pair.
  const char16_t units[] = {u'\0', 0x1a, u'\'', u'\\'};
  v.SetString(reinterpret_cast<const char*>(units), sizeof units, CharSetUTF16, DataTypeString);
  EXPECT_EQ(Row(u"t", {u"a"}, &v), u"INSERT INTO `t` (`a`) VALUES ('\\0\\Z\\'\\\\');");
}

TEST_F(RowStatements, NamesAreAlwaysQuoted) {
  const CQVVariant one = Text(u"1", DataTypeNumber);
  // A backquote within a name is doubled, so it does not end the quoted name: co`l becomes
  // `co``l`.
  EXPECT_EQ(Row(u"my`table", {u"co`l"}, &one), u"INSERT INTO `my``table` (`co``l`) VALUES (1);");
}

TEST_F(RowStatements, BulkOfThreeRowsIsOneStatement) {
  CQVVariant rows[3][2] = {{Text(u"1", DataTypeNumber), Text(u"a")},
                           {Text(u"2", DataTypeNumber), Null(DataTypeString)},
                           {Text(u"3", DataTypeNumber), Text(u"c\nd")}};
  const std::vector<CQVVariant*> list = {rows[0], rows[1], rows[2]};
  EXPECT_EQ(Bulk(u"t", {u"id", u"v"}, list), u"INSERT INTO `t` (`id`,`v`) VALUES (1,'a'),(2,NULL),(3,'c\\nd');");
  EXPECT_EQ(Bulk(u"t", {u"id", u"v"}, {}), u"") << "no rows, nothing to write";
}

TEST_F(RowStatements, MissingRowIsRefused) {
  std::string out;
  // A null row with a column count of 1 is refused with number 7, the number AddBulk gives for a
  // null row below.
  EXPECT_EQ(qvtest::ErrNumberOf([&] { qv::AppendDumpRowValues(nullptr, 1, out); }), 7);
  CQVMySQLDumpRecordset& rows = Open(u"t", {u"a"});
  EXPECT_EQ(qvtest::ErrNumberOf([&] { rows.AddBulk(nullptr); }), 7);
  EXPECT_EQ(Written(), u"") << "nothing written";
}

}  // namespace
