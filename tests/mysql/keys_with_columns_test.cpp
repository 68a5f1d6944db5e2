// Index clauses and foreign-key checks over MySQL column descriptions, as they are read from
// SHOW FULL COLUMNS: the type names, auto-increment and text kinds come from the type strings.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/database_info.h"
#include "base/text.h"
#include "core/table_info.h"
#include "mysql/field_info.h"
#include "mysql/foreign_key_info.h"
#include "mysql/index_info.h"
#include "tests/mysql/key_tables.h"

namespace {

using qvtest::AddIndexColumn;
using qvtest::AddMySQLForeignKey;
using qvtest::AddMySQLIndex;

// The database takes ownership of the table, so the returned pointer is only borrowed and must not
// outlive the database.
CQVTableInfo* AddTable(CQVDatabaseInfo& database, const std::u16string& name) {
  auto table = std::make_unique<CQVTableInfo>();
  table->SetName(name);
  table->SetSrcName(name);
  return database.AddTable(std::move(table));
}

// The downcast holds because the object handed to AddField was just built as a CQVMySQLFieldInfo.
// The table owns it afterwards, and callers keep the plain pointer only to change the column
// later.
CQVMySQLFieldInfo* AddColumn(CQVTableInfo& table, const std::u16string& name, const std::u16string& type,
                             const std::u16string& extra = u"") {
  return static_cast<CQVMySQLFieldInfo*>(
      table.AddField(std::make_unique<CQVMySQLFieldInfo>(name, type, extra, u"", 1, u"")));
}

TEST(KeysWithMySQLColumns, IndexClauseOverServerColumns) {
  CQVDatabaseInfo database;
  auto* t = AddTable(database, u"t");
  AddColumn(*t, u"name", u"varchar(40)");
  AddColumn(*t, u"id", u"int(11)", u"auto_increment");
  AddColumn(*t, u"b", u"tinyblob");
  auto index = std::make_unique<CQVMySQLIndexInfo>(u"k", 0, 0, 0, u"");
  AddIndexColumn(*index, *t, u"name", 1, 10);
  AddIndexColumn(*index, *t, u"id");
  AddIndexColumn(*index, *t, u"b", 0);
  auto* k = static_cast<CQVMySQLIndexInfo*>(t->AddIndex(std::move(index)));
  // The clause doesn't follow the order of adding: `id` was added second but leads, being the
  // auto-increment column. `b` was given 0 and comes out DESC, and it gets the length 255 although
  // none was passed, while `name` keeps its explicit 10.
  EXPECT_EQ(k->BuildQuery(), u"KEY `k` (`id` ASC,`name`(10) ASC,`b`(255) DESC)");
  EXPECT_EQ(k->GetCorrect(), ErrNone);

  // Upper case here and lower case on `id` both count as auto-increment. The index is already
  // owned by the table and was correct a moment ago, so the second such column alone turns the
  // result into an error.
  AddColumn(*t, u"id2", u"bigint(20) unsigned", u"AUTO_INCREMENT");
  AddIndexColumn(*k, *t, u"id2");
  EXPECT_EQ(k->GetCorrect(), ErrIndexManyAutoIncrement);
}

TEST(KeysWithMySQLColumns, ForeignKeyTypesCompareByTypeName) {
  struct Case {
    const char16_t* column;
    const char16_t* referenced;
    QVTypeErrors result;
  };
  const Case cases[] = {
      {u"int(11)", u"int(11)", ErrNone},
      {u"int(10) unsigned", u"INT(11)", ErrNone},  // only the type names are compared
      {u"bigint(20)", u"int(11)", ErrForeignKeyTypeMismatch},
      {u"char(10)", u"varchar(10)", ErrForeignKeyTypeMismatch},
      {u"varchar(20)", u"varchar(10)", ErrNone},
  };
  // Each case gets its own database, so table and key names can repeat and only the two type
  // strings differ between results.
  for (const Case& c : cases) {
    CQVDatabaseInfo database;
    auto* orders = AddTable(database, u"orders");
    auto* customers = AddTable(database, u"customers");
    AddColumn(*orders, u"customer", c.column);
    AddColumn(*customers, u"id", c.referenced);
    AddMySQLIndex(*customers, u"PRIMARY", {u"id"}, 1);
    auto* key = AddMySQLForeignKey(*orders, u"fk", *customers, {{u"customer", u"id"}});
    EXPECT_EQ(key->GetCorrect(), c.result) << qv::Utf16ToUtf8(c.column) << " against " << qv::Utf16ToUtf8(c.referenced);
  }
}

TEST(KeysWithMySQLColumns, APrefixIndexOnAReferencedTextColumnMustCoverItsMappedLength) {
  CQVDatabaseInfo database;
  auto* orders = AddTable(database, u"orders");
  auto* customers = AddTable(database, u"customers");
  AddColumn(*orders, u"code", u"varchar(40)");
  auto* code = AddColumn(*customers, u"code", u"varchar(40)");
  auto index = std::make_unique<CQVMySQLIndexInfo>(u"by_code", 0, 1, 0, u"");
  // The index holds only the first 10 characters of a varchar(40) column.
  AddIndexColumn(*index, *customers, u"code", 1, 10);
  customers->AddIndex(std::move(index));
  auto* key = AddMySQLForeignKey(*orders, u"fk", *customers, {{u"code", u"code"}});

  // The key is built once and GetCorrect judges the current state on each call. With a mapped
  // length of 40 the prefix of 10 is too short; at 10 it covers the column. The type string stays
  // varchar(40) throughout, so the mapped length decides.
  code->SetLengthMapped(40);
  EXPECT_EQ(key->GetCorrect(), ErrReferencedFieldPrefixIndex);
  code->SetLengthMapped(10);
  EXPECT_EQ(key->GetCorrect(), ErrNone);

  // A number column is not a text column: its prefix length is not compared.
  auto* number = AddColumn(*customers, u"n", u"int(11)");
  AddColumn(*orders, u"n", u"int(11)");
  auto numberIndex = std::make_unique<CQVMySQLIndexInfo>(u"by_n", 0, 0, 0, u"");
  AddIndexColumn(*numberIndex, *customers, u"n", 1, 3);
  customers->AddIndex(std::move(numberIndex));
  // The prefix of 3 is shorter than 11, the same relation that failed above for 10 against 40, so
  // ErrNone here shows that the column's kind matters.
  number->SetLengthMapped(11);
  auto* numberKey = AddMySQLForeignKey(*orders, u"fk_n", *customers, {{u"n", u"n"}});
  EXPECT_EQ(numberKey->GetCorrect(), ErrNone);
}

}  // namespace
