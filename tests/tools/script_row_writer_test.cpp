// The rows of a script made into text by the reading threads are the statements the script's
// row cursor writes from the same values: every kind of value, a computed default (DEFAULT),
// a spatial column (made from its text) and a generated column (left out).
#include "tools/qvconvert/script_row_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/enums.h"
#include "core/recordset.h"
#include "core/table.h"
#include "mysql/field_info.h"
#include "mysql/table_info.h"
#include "tests/dump/dump_support.h"
#include "tools/qvconvert/dump_target.h"

namespace {

// Makes a value from UTF-16 text; the kind tells the writer whether to treat it as text, number or
// date.
CQVVariant Text(const char16_t* text, int kind = DataTypeString) {
  CQVVariant v;
  v.SetWideString(text, kind);
  return v;
}

// Makes a value from bytes with an explicit length, so zero bytes inside the text are kept. The
// bytes are not checked here: one row below passes some that are not valid UTF-8.
CQVVariant Utf8(const std::string& text, int kind = DataTypeString) {
  CQVVariant v;
  v.SetString(text.data(), static_cast<unsigned>(text.size()), CharSetUTF8, kind);
  return v;
}

// Sets a type and no content, which makes a NULL that still knows its column's kind.
CQVVariant Null(int kind) {
  CQVVariant v;
  v.SetType(kind);
  return v;
}

// Reads in binary mode, so that line ends and control characters are compared as they were
// written.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class ScriptRowWriterTest : public qvtest::DumpTest {};

TEST_F(ScriptRowWriterTest, GroupsAreTheRowCursorsStatement) {
  const std::string path = Path("rows.sql");
  std::string written;
  {
    // The block ends the target's life before the file is read back.
    DumpTarget target(path, true, true, false);
    CQVMySQLTableInfo table;
    table.SetName(u"t");
    table.SetCharSet(u"");
    table.SetTableType(u"");
    table.AddField(std::make_unique<CQVMySQLFieldInfo>(u"id", u"int(11)", u"", u"", 0, u""));
    // The one column with a computed default. A value of current_timestamp in it has to be written
    // as DEFAULT, while an ordinary date in it stays a date.
    table.AddField(std::make_unique<CQVMySQLFieldInfo>(u"at", u"timestamp", u"", u"CURRENT_TIMESTAMP", 0, u""));
    table.AddField(std::make_unique<CQVMySQLFieldInfo>(u"shape", u"geometry", u"", u"", 1, u""));
    table.AddField(std::make_unique<CQVMySQLFieldInfo>(u"twice", u"int(11)", u"", u"", 1, u""));
    // Marks the column as generated. Its values are still part of the rows below, but neither way
    // of writing may name it or give it a value.
    static_cast<CQVMySQLFieldInfo*>(table.GetField(3))->SetSQLTypeExtra(u"VIRTUAL GENERATED");
    table.AddField(std::make_unique<CQVMySQLFieldInfo>(u"name", u"varchar(40)", u"", u"", 1, u""));
    table.AddField(std::make_unique<CQVMySQLFieldInfo>(u"data", u"blob", u"", u"", 1, u""));
    table.AddField(std::make_unique<CQVMySQLFieldInfo>(u"amount", u"decimal(12,2)", u"", u"", 1, u""));
    // Column 1 is skipped so that the timestamp keeps its CURRENT_TIMESTAMP default.
    for (int c = 0; c < table.GetFieldCount(); ++c)
      if (c != 1) table.GetField(c)->SetDefault(static_cast<CQVVariant*>(nullptr), u"");
    target.AddTableStatement(&table, u"CREATE TABLE t (...)");

    // Seven values a row for six written columns. The first row holds the characters that need
    // escaping and a shape with an SRID, the second a date, NULLs, an empty binary value and
    // UTF-16 text beyond the Basic Multilingual Plane, the third bytes that are not UTF-8 and a
    // number with an exponent.
    std::vector<std::vector<CQVVariant>> rows = {
        {Text(u"1", DataTypeNumber), Text(u"current_timestamp", DataTypeDateTime), Text(u"SRID=4326;POINT(1 2)"),
         Text(u"2", DataTypeNumber),
         Utf8("O'Brien \\ \"q\"\n\r\x1a" + std::string(1, '\0') + " \xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80"),
         Utf8(std::string("\x00\xff\x0a", 3), DataTypeBinary), Text(u"3,50", DataTypeNumber)},
        {Text(u"2", DataTypeNumber), Text(u"2020-01-02 03:04:05", DataTypeDateTime), Null(DataTypeString),
         Null(DataTypeNumber), Text(u"wide \u4e00 \U0001F600"), Utf8("", DataTypeBinary), Null(DataTypeNumber)},
        {Text(u"3", DataTypeNumber), Null(DataTypeDateTime), Text(u"LINESTRING(0 0,1 1)"), Text(u"6", DataTypeNumber),
         Utf8("not utf-8 \xff\xfe"), Null(DataTypeBinary), Text(u"1e5", DataTypeNumber)},
    };

    // Through the row cursor, as the writers write a bulk.
    EngineObject<CQVTable> cursorTable = target.NewTable();
    cursorTable->Create(target.GetTableSet(), u"t", u"", 0);
    EngineObject<CQVRecordset> cursor = target.NewRecordset();
    cursor->Create(cursorTable.get(), nullptr, 0);
    std::vector<CQVVariant> scratch(rows[0].size());
    std::vector<CQVVariant*> entries;
    // The entries are pointers into rows, so rows must not change until Update has written them.
    for (auto& row : rows) entries.push_back(row.data());
    // The cursor gets a scratch row to bind to; the values that are written come from the entries
    // set next.
    cursor->AddBulk(scratch.data());
    cursor->SetEntries(entries);
    ASSERT_EQ(cursor->Update(1), 1);

    // As text, made by the instance of one reading thread.
    std::unique_ptr<ScriptRowWriter> script = ScriptRowWriter::Open(target, u"t");
    ASSERT_TRUE(script);
    script->Start();
    // TextMaker returns a factory, and calling that gives the instance that one reading thread
    // would own.
    std::unique_ptr<RowText> text = script->TextMaker()();
    std::string groups;
    for (size_t r = 0; r < rows.size(); ++r) {
      // The commas between groups are the caller's; the head of the statement and its end are
      // added by Write.
      if (r) groups += ',';
      // Take gets no column number, so the values have to come in column order, the generated one
      // included, with EndRow after the last.
      for (const CQVVariant& value : rows[r]) text->Take(value, groups);
      text->EndRow(groups);
    }
    script->Write(groups);
    script->Write("");  // no rows: nothing
    target.Finish();
  }
  written = ReadAll(path);
  const std::string head = "INSERT INTO `t` (`id`,`at`,`shape`,`name`,`data`,`amount`) VALUES ";
  const size_t first = written.find(head);
  ASSERT_NE(first, std::string::npos) << written;
  // The search for the end can rely on a semicolon directly before a line break: no value in the
  // rows holds that pair.
  const size_t firstEnd = written.find(";\n", first);
  // Starts behind the first statement, so it finds the one made from text, which was written
  // second.
  const size_t second = written.find(head, firstEnd);
  ASSERT_NE(second, std::string::npos) << written;
  const size_t secondEnd = written.find(";\n", second);
  const std::string byCursor = written.substr(first, firstEnd - first);
  EXPECT_EQ(written.substr(second, secondEnd - second), byCursor);
  // Two equal statements could still be wrong alike, so the start of one is compared with known
  // text: the default as DEFAULT, the SRID moved to the second argument, the generated 2 left out
  // and the quote escaped.
  EXPECT_NE(byCursor.find("(1,DEFAULT,ST_GeomFromText('POINT(1 2)',4326),'O\\'Brien"), std::string::npos) << byCursor;
  EXPECT_EQ(written.find(head, secondEnd), std::string::npos) << "an empty bulk writes nothing";
}

}  // namespace
