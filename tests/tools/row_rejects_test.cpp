// The reject file's INSERT statements and which failures count as a refused row.
#include "tools/qvconvert/row_rejects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/variant.h"
#include "engine/mysql_exception.h"
#include "mysql/field_info.h"
#include "mysql/table_info.h"

namespace {

TEST(RowRejects, InsertStatementsLoadTheRowAsItWas) {
  CQVMySQLTableInfo table;
  // The backtick in the name has to come out doubled inside the quoted name.
  table.SetName(u"odd`table");
  table.AddField(std::make_unique<CQVMySQLFieldInfo>(u"id", u"int(11)", u"", u"", 0, u""));
  table.AddField(std::make_unique<CQVMySQLFieldInfo>(u"name", u"varchar(20)", u"", u"", 1, u""));
  table.AddField(std::make_unique<CQVMySQLFieldInfo>(u"data", u"blob", u"", u"", 1, u""));
  table.AddField(std::make_unique<CQVMySQLFieldInfo>(u"note", u"text", u"", u"", 1, u""));
  // The last value is not set, and the statement below shows it as NULL.
  CQVVariant row[4];
  row[0].SetWideString(u"7", DataTypeNumber);
  row[1].SetWideString(u"it's \\ here\nnext line", DataTypeString);
  // The zero byte comes first, so a length taken from a terminator would lose both bytes; the
  // count is passed instead.
  const char bytes[] = {0x00, static_cast<char>(0xAB)};
  row[2].SetBinary(bytes, 2, DataTypeBinary);
  EXPECT_EQ(
      RowRejects::InsertStatement(&table, row),
      "INSERT INTO `odd``table` (`id`,`name`,`data`,`note`) VALUES (7,'it\\'s \\\\ here\\nnext line',0x00ab,NULL);");
  // Compares the first eight characters: the first column with its value, then the start of the
  // next column.
  EXPECT_EQ(RowRejects::KeyOf(&table, row, 4).substr(0, 8), "(id=7, n");
}

TEST(RowRejects, OnlyRefusalsOfARowAreSkipped) {
  struct Case {
    unsigned code;
    bool refusal;
  };
  // The server text is the same for all of them, so the code alone makes the difference between
  // skipping a row and failing.
  for (const Case c : {Case{1406, true}, Case{1062, true}, Case{1452, true}, Case{1048, true}, Case{3819, true},
                       Case{1205, false}, Case{1213, false}, Case{2013, false}, Case{2006, false}, Case{1146, false}}) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(RowRejects::IsRowRefusal(CQVMySQLException(u"server text", c.code)), c.refusal);
  }
  // An exception made from a single number, without a server text, is no refusal of a row either.
  EXPECT_FALSE(RowRejects::IsRowRefusal(CQVMySQLException(7)));
}

}  // namespace
