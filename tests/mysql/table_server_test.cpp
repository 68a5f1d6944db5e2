// Tables on the server: created by the table set from descriptions, read back by the live
// table, altered through the table, its columns, indexes and foreign keys, renamed, emptied
// and dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/database_info.h"
#include "base/text.h"
#include "core/variant.h"
#include "mysql/field.h"
#include "mysql/table.h"
#include "mysql/table_set.h"
#include "tests/core/description_doubles.h"
#include "tests/engine/resource_module.h"
#include "tests/support/connection_support.h"
#include "tests/mysql/table_descriptions.h"
#include "tests/support/test_server.h"

namespace {

using qvtest::AddColumn;
using qvtest::AddForeignKey;
using qvtest::AddIndex;
using qvtest::ColumnDef;
using qvtest::ErrorOf;
using qvtest::MakeTable;

// Descriptions hold UTF-16 text, while test messages and the raw client calls take bytes; this is
// the bridge between them.
std::string U8(const std::u16string& text) { return qv::Utf16ToUtf8(text); }

// With the message table loaded, so the engine's own refusals carry their texts.
class MySQLTableServer : public qvtest::WithMessages {
 protected:
  // Without a server this returns early and leaves raw and connection null, so a test has to run
  // QV_REQUIRE_SERVER() before it touches either of them.
  void SetUp() override {
    WithMessages::SetUp();
    if (!qvtest::ServerAvailable()) return;
    scratch = std::make_unique<qvtest::ScratchDatabase>("qvtables");
    // A second connection beside the engine's own, used to prepare data and to check results
    // without going through the code under test.
    raw = qvtest::ConnectRaw();
    ASSERT_NE(raw, nullptr);
    // Choosing the scratch database here lets the raw statements use bare table names and
    // DATABASE().
    ASSERT_EQ(mysql_select_db(raw, scratch->name().c_str()), 0) << mysql_error(raw);
    CQVMySQLDatabaseConnectionInfo settings = qvtest::ServerSettings(u"utf8mb4", scratch->wname());
    connection = std::make_unique<CQVMySQLDatabaseConnection>();
    connection->Create(&settings);
    tables.Create(connection.get());
  }
  // The test framework calls TearDown even when SetUp failed or returned early, hence the check
  // for a null raw.
  void TearDown() override {
    if (raw) mysql_close(raw);
    WithMessages::TearDown();
  }

  // The table as the server describes it now, read by a fresh live table.
  std::unique_ptr<CQVMySQLTable> Open(const std::u16string& name) {
    auto table = std::make_unique<CQVMySQLTable>();
    // The last argument 0 makes Create read the whole structure; with 1 it would keep just the
    // name. The result stays tied to the fixture's table set and must not outlive it.
    table->Create(&tables, name, u"", 0);
    return table;
  }

  // One value of a raw query, or "(none)".
  std::string Scalar(const std::string& sql) {
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed query is
    // recorded here and the code goes on to the null check below.
    EXPECT_EQ(mysql_query(raw, sql.c_str()), 0) << mysql_error(raw) << " in " << sql;
    MYSQL_RES* result = mysql_store_result(raw);
    if (!result) return "(none)";
    MYSQL_ROW row = mysql_fetch_row(result);
    // An empty result and an SQL NULL both give "(none)". The text is copied before the result is
    // freed, because row points into it.
    std::string value = row && row[0] ? row[0] : "(none)";
    mysql_free_result(result);
    return value;
  }

  // Walking the list leaves the cursor past the last table, so a caller that needs a current table
  // has to call MoveTo again afterwards.
  std::vector<std::u16string> Listed() {
    std::vector<std::u16string> names;
    for (tables.MoveFirst(); !tables.GetEOF(); tables.MoveNext()) names.push_back(tables.GetTableName());
    return names;
  }

  // Members are destroyed in reverse order: the table set goes before the connection it was
  // created with, and both go before the scratch database they work in.
  std::unique_ptr<qvtest::ScratchDatabase> scratch;
  MYSQL* raw = nullptr;
  std::unique_ptr<CQVMySQLDatabaseConnection> connection;
  CQVMySQLTableSet tables;
};

// Compares the name exactly, letter case included. The result is null when no index has that name,
// or when the one found is not a MySQL index.
CQVMySQLIndexInfo* IndexNamed(CQVTableInfo& table, const std::u16string& name) {
  for (int i = 0; i < table.GetIndexCount(); ++i)
    if (table.GetIndex(i)->GetName() == name) return dynamic_cast<CQVMySQLIndexInfo*>(table.GetIndex(i));
  return nullptr;
}

// Accepts a null index and passes the null on, so a missing index shows up as a failed assertion
// in the test rather than a crash.
CQVMySQLIndexFieldInfo* Item(CQVIndexInfo* index, int position) {
  return index ? dynamic_cast<CQVMySQLIndexFieldInfo*>(index->GetIndexField(position)) : nullptr;
}

// The foreign key as text: name, columns, referenced table and columns, actions.
std::string KeyText(CQVForeignKeyInfo* key) {
  // A missing key becomes a text of its own, so comparing it with a real key fails with a readable
  // message.
  if (!key) return "(no key)";
  std::u16string text = key->GetName() + u": (";
  for (int i = 0; i < key->GetForeignKeyFieldCount(); ++i)
    text += (i ? u"," : u"") + key->GetForeignKeyField(i)->GetFieldName();
  text += u") -> " + key->GetReferencedTableName() + u" (";
  for (int i = 0; i < key->GetForeignKeyFieldCount(); ++i)
    text += (i ? u"," : u"") + key->GetForeignKeyField(i)->GetReferencedFieldName();
  // A whole result looks like this: fk: (x,y) -> p (a,b) delete RESTRICT update CASCADE. Both
  // column lists keep the order of the key, so swapped pairs are noticed.
  text += u") delete " + qv::ForeignActionText(key->GetActionDelete()) + u" update " +
          qv::ForeignActionText(key->GetActionUpdate());
  return U8(text);
}

// Every column, index and foreign key of the read description equals the one it was made
// from, by the description operators (a foreign key, which never compares equal, by its text).
void ExpectSameParts(CQVTableInfo& made, CQVTableInfo& read) {
  // The counts are compared first because the loops index both tables by the same position. A
  // failed ASSERT leaves this helper but not the calling test.
  ASSERT_EQ(read.GetFieldCount(), made.GetFieldCount());
  for (int i = 0; i < made.GetFieldCount(); ++i) {
    CQVFieldInfo* m = made.GetField(i);
    // Columns are matched by position, since their order is part of the table.
    CQVFieldInfo* r = read.GetField(i);
    SCOPED_TRACE(U8(m->GetName() + u" " + m->GetSQLTypeString() + u" read as " + r->GetSQLTypeString()));
    EXPECT_TRUE(r->operator==(*m));
    EXPECT_EQ(r->GetAutoIncrement(), m->GetAutoIncrement());
    EXPECT_EQ(r->GetNULLable(), m->GetNULLable());
    EXPECT_EQ(r->GetTableInfo(), &read);
  }
  ASSERT_EQ(read.GetIndexCount(), made.GetIndexCount());
  for (int i = 0; i < made.GetIndexCount(); ++i) {
    CQVIndexInfo* m = made.GetIndex(i);
    // Indexes are matched by name, since the server may list them in another order than they were
    // made. The name of a primary key contains the table's name, so both descriptions must have
    // the same table name when this runs.
    CQVMySQLIndexInfo* r = IndexNamed(read, m->GetName());
    SCOPED_TRACE(U8(m->GetName()));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->operator==(*m));
    // The generated clause is compared as well, which catches differences that show up just in the
    // SQL. The made index has to be a MySQL one, as the cast result is used unchecked.
    EXPECT_EQ(r->BuildQuery(), dynamic_cast<CQVMySQLIndexInfo*>(m)->BuildQuery());
  }
  ASSERT_EQ(read.GetForeignKeyCount(), made.GetForeignKeyCount());
  // Matching by position is enough here, because the tables passed in have no more than one
  // foreign key.
  for (int i = 0; i < made.GetForeignKeyCount(); ++i)
    EXPECT_EQ(KeyText(read.GetForeignKey(i)), KeyText(made.GetForeignKey(i)));
}

// Given explicitly to tables and text columns, so that the collation read back does not depend on
// the server's default.
constexpr char16_t kCollation[] = u"utf8mb4_unicode_ci";

// A table of every MySQL column type, written with the lengths and collations the server
// reports, so the description read back can equal it.
void AddEveryColumnType(CQVTableInfo& t) {
  const std::u16string c = kCollation;
  // The entries are name, type, nullability, default, collation and extra clause. std::nullopt
  // means no default at all, while the empty string in vce is a default that happens to be empty.
  // In en, the four backslashes are two in the SQL text, which stand for a single one in the
  // value; its last value is empty.
  const std::vector<ColumnDef> columns = {
      {u"id", u"bigint(20) unsigned", 0, std::nullopt, u"", u"auto_increment"},
      {u"k2", u"int(11)", 0},
      {u"ti", u"tinyint(4)", 1, u"-5"},
      {u"tiu", u"tinyint(3) unsigned", 1, u"200"},
      {u"tiz", u"tinyint(3) unsigned zerofill", 1, u"7"},
      {u"si", u"smallint(6)", 0, u"0"},
      {u"siu", u"smallint(5) unsigned"},
      {u"mi", u"mediumint(9)", 1, u"1000"},
      {u"miz", u"mediumint(8) unsigned zerofill"},
      {u"i", u"int(11)", 1, u"42"},
      {u"iu", u"int(10) unsigned", 0},
      {u"bi", u"bigint(20)", 1, u"-9000000000"},
      {u"bit1", u"bit(1)"},
      {u"bit8", u"bit(8)"},
      {u"de", u"decimal(10,2)", 1, u"1.5"},
      {u"deu", u"decimal(20,6) unsigned"},
      {u"fl", u"float", 1, u"2.5"},
      {u"fl2", u"float(7,3)"},
      {u"dbl", u"double", 1, u"0"},
      {u"dbl2", u"double(12,4)", 1, u"-1.25"},
      {u"yr", u"year(4)", 1, u"2001"},
      {u"da", u"date", 1, u"2001-02-03"},
      {u"dz", u"date", 0},
      {u"tm", u"time", 1, u"10:11:12"},
      {u"dt", u"datetime", 0, u"2001-02-03 04:05:06"},
      {u"dtn", u"datetime", 1, u"CURRENT_TIMESTAMP"},
      {u"ts", u"timestamp", 0, u"CURRENT_TIMESTAMP", u"", u"on update current_timestamp()"},
      {u"ts0", u"timestamp", 1, u"2000-01-01 00:00:00"},
      {u"ch", u"char(10)", 1, u"a'b", u"latin1_bin"},
      {u"vc", u"varchar(20)", 1, u"x\\y", c},
      {u"vce", u"varchar(5)", 0, u"", c},
      {u"vcb", u"varchar(255)", 1, u"Null?", u"utf8mb4_bin"},
      {u"bn", u"binary(4)"},
      {u"vb", u"varbinary(8)"},
      {u"tt", u"tinytext", 1, std::nullopt, c},
      {u"tx", u"text", 1, std::nullopt, c},
      {u"mt", u"mediumtext", 1, std::nullopt, c},
      {u"lt", u"longtext", 1, std::nullopt, c},
      {u"tb", u"tinyblob"},
      {u"bl", u"blob"},
      {u"mb", u"mediumblob"},
      {u"lb", u"longblob"},
      {u"en", u"enum('a b','it''s','c(d','x\\\\','')", 1, u"a b", c},
      {u"enn", u"enum('x','y')", 0, std::nullopt, c},
      {u"st", u"set('p q','r''s','(u)')", 1, u"p q", c},
      {u"ge", u"geometry"},
      {u"fa", u"int(11)"},
      {u"fb", u"varchar(10)", 1, std::nullopt, c},
  };
  // The order of the list becomes the order of the columns, so id is at position 0, where the test
  // looks for it later.
  for (const ColumnDef& def : columns) AddColumn(t, def);
}

}  // namespace

TEST_F(MySQLTableServer, EveryColumnTypeReadsBackAsItWasMade) {
  QV_REQUIRE_SERVER();
  CQVDatabaseInfo database;
  // Both descriptions are put into one database description because the foreign key of the second
  // refers to a column pair of the first.
  auto* parent = database.AddTable(MakeTable(u"parent", u"utf8mb4", kCollation));
  AddColumn(*parent, {u"a", u"int(11)", 0});
  AddColumn(*parent, {u"b", u"varchar(10)", 0, std::nullopt, kCollation});
  AddIndex(*parent, u"PRIMARY", {{u"a"}, {u"b"}}, 1, 1);

  auto* made = database.AddTable(MakeTable(u"all types", u"utf8mb4", kCollation));
  AddEveryColumnType(*made);
  // A BOOL column is stored by the server as TINYINT(1).
  AddColumn(*made, {u"bo", u"bool", 1, u"1"});
  // InnoDB wants an auto-increment column to lead an index, so id comes before k2; both are NOT
  // NULL, as a primary key demands.
  AddIndex(*made, u"PRIMARY", {{u"id"}, {u"k2"}}, 1, 1);
  AddIndex(*made, u"u_i", {{u"i"}, {u"si"}}, 0, 1);
  // The numbers after a column are its order and its prefix length: vc is ascending with 5
  // characters. The text column tx needs a prefix in an ordinary index, whereas the full-text
  // index below takes none.
  AddIndex(*made, u"prefix", {{u"vc", 1, 5}, {u"tx", 1, 12}});
  AddIndex(*made, u"descending", {{u"dt", 0}, {u"k2", 1}});
  AddIndex(*made, u"ft", {{u"tx"}, {u"mt"}}, 0, 0, 1);
  // InnoDB creates an index for a foreign key when none fits. Making one beforehand keeps the
  // number of indexes read back equal to the number described.
  AddIndex(*made, u"fk_columns", {{u"fa"}, {u"fb"}});
  // SET NULL requires the referencing columns to be nullable, so neither fa nor fb may be declared
  // NOT NULL.
  AddForeignKey(*made, u"to_parent", *parent, {{u"fa", u"a"}, {u"fb", u"b"}}, ActionCascade, ActionSetNull);

  // The parent has to exist first, or the server would refuse the foreign key of the second table.
  EXPECT_EQ(tables.AddTableEx(parent, 0), 1);
  EXPECT_EQ(tables.AddTableEx(made, 1), 1);
  EXPECT_EQ(Listed(), (std::vector<std::u16string>{u"all types", u"parent"}));

  auto live = Open(u"all types");
  EXPECT_EQ(live->GetTableType(), u"InnoDB");
  EXPECT_EQ(live->GetTableCharset(), u"utf8mb4");
  CQVMySQLTableInfo* read = live->GetTableInfo();
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetName(), u"all types");
  EXPECT_EQ(read->GetSrcName(), u"all types");
  EXPECT_EQ(read->GetTableType(), u"InnoDB");
  EXPECT_EQ(read->GetCharSet(), u"utf8mb4");
  EXPECT_EQ(read->GetCollation(), kCollation);

  // The description made names BOOL; the server's column is TINYINT(1), nothing else changes.
  CQVFieldInfo* bo = made->GetField(made->GetFieldCount() - 1);
  ASSERT_EQ(bo->GetSQLType(), u"BOOL");
  bo->SetSQLType(u"TINYINT");
  bo->SetSQLLength(1);
  bo->SetDefault(u"1", u"");
  ExpectSameParts(*made, *read);

  // Details the operators pass over.
  CQVMySQLIndexInfo* prefix = IndexNamed(*read, u"prefix");
  ASSERT_NE(Item(prefix, 1), nullptr);
  EXPECT_EQ(Item(prefix, 0)->GetSubPart(), 5);
  EXPECT_EQ(Item(prefix, 1)->GetSubPart(), 12);
  CQVMySQLIndexInfo* descending = IndexNamed(*read, u"descending");
  ASSERT_NE(Item(descending, 1), nullptr);
  EXPECT_EQ(Item(descending, 0)->GetOrder(), 0);
  EXPECT_EQ(Item(descending, 1)->GetOrder(), 1);
  EXPECT_EQ(IndexNamed(*read, u"ft")->GetFullText(), 1);
  // The description reports a primary key as table name, underscore and PRIMARY, although the
  // server calls it just PRIMARY.
  EXPECT_EQ(IndexNamed(*read, u"all types_PRIMARY")->GetPrimaryKey(), 1);
  CQVFieldInfo* id = read->GetField(0);
  EXPECT_TRUE(id->GetAutoIncrement());
  EXPECT_TRUE(id->GetUnsigned());
  EXPECT_EQ(live->GetField(0)->GetKeyText(), u"PRI");
  // The value list stays in its SQL spelling, with doubled apostrophes and backslashes, so it can
  // be put into a new statement as it is.
  EXPECT_EQ(U8(dynamic_cast<CQVMySQLFieldInfo*>(read->GetFieldByName(u"en"))->GetSQLTypeValues()),
            "'a b','it''s','c(d','x\\\\',''");

  // The description read back builds the same table again.
  std::unique_ptr<CQVMySQLTableInfo> copy(dynamic_cast<CQVMySQLTableInfo*>(read->Clone(0)));
  copy->SetName(u"copy");
  // InnoDB wants constraint names to be unique within a database, and to_parent is still in use by
  // the first table.
  copy->GetForeignKey(0)->SetName(u"copy_to_parent");
  // The move hands the copy to the database and leaves copy null; from here on it is reached
  // through copyInDatabase.
  CQVTableInfo* copyInDatabase = database.AddTable(std::move(copy));
  // The IDs are renewed once the copy stands in the same database description as its parent, and
  // before the statement is built from it.
  database.UpdateAllIDs();
  EXPECT_EQ(tables.AddTableEx(copyInDatabase, 0), 1);
  auto liveCopy = Open(u"copy");
  // The original description takes the copy's names, because indexes are looked up by names that
  // include the table's and the key texts begin with the constraint's name.
  made->SetName(u"copy");
  made->GetForeignKey(0)->SetName(u"copy_to_parent");
  ExpectSameParts(*made, *liveCopy->GetTableInfo());
}

TEST_F(MySQLTableServer, ColumnsAddedChangedRenamedAndDropped) {
  QV_REQUIRE_SERVER();
  auto made = MakeTable(u"alt", u"utf8mb4", kCollation);
  AddColumn(*made, {u"id", u"int(11)", 0, std::nullopt, u"", u"auto_increment"});
  AddColumn(*made, {u"name", u"varchar(20)", 1, u"n", u"utf8mb4_bin"});
  AddColumn(*made, {u"qty", u"int(11)", 1, u"1"});
  AddIndex(*made, u"PRIMARY", {{u"id"}}, 1, 1);
  ASSERT_EQ(tables.AddTableEx(made.get(), 1), 1);
  // The comment is set behind the engine's back. MySQL's MODIFY replaces the whole column
  // definition, so a later change made by the engine loses the comment unless it is written again.
  qvtest::RawExec(raw, "ALTER TABLE alt MODIFY name varchar(20) COLLATE utf8mb4_bin DEFAULT 'n' COMMENT 'the name'");

  auto table = Open(u"alt");
  ASSERT_EQ(table->GetFieldCount(), 3);
  // Column names are found without regard to letter case: NAME gives position 1. An unknown name
  // gives -1.
  EXPECT_EQ(table->GetFieldIndexByName(u"NAME"), 1);
  EXPECT_EQ(table->GetFieldIndexByName(u"missing"), -1);

  // Added, with the re-read.
  EXPECT_EQ(table->AddFieldEx(qvtest::MakeColumn({u"code", u"char(3)", 0, u"abc", kCollation}).get(), 1), 1);
  ASSERT_EQ(table->GetFieldCount(), 4);
  EXPECT_EQ(table->GetField(3)->GetFieldName(), u"code");
  EXPECT_EQ(table->GetField(3)->GetSQLLength(), 3);
  EXPECT_EQ(table->GetField(3)->GetNullable(), 0);
  EXPECT_EQ(std::u16string(table->GetField(3)->GetDefault()->GetWideString()), u"abc");

  // Changed through the live column, each re-read by the column itself.
  CQVMySQLField* qty = table->GetField(2);
  // The server reports NUMERIC as DECIMAL, and the re-read requested by the last argument brings
  // that name back.
  EXPECT_EQ(qty->SetSQLType(u"numeric", 8, 2, 1), 1);
  EXPECT_EQ(qty->GetSQLType(), u"DECIMAL");
  EXPECT_EQ(qty->GetSQLLength(), 8);
  EXPECT_EQ(qty->GetSQLScale(), 2);
  EXPECT_EQ(qty->SetNullable(0, 1), 1);
  EXPECT_EQ(qty->GetNullable(), 0);
  // The variant starts as text and is then given the number type, so that the default is passed on
  // as a number.
  CQVVariant seven(u"7.25");
  seven.SetType(DataTypeNumber);
  EXPECT_EQ(qty->SetDefault(&seven, 1), 1);
  EXPECT_EQ(std::u16string(qty->GetDefault()->GetWideString()), u"7.25");
  EXPECT_EQ(qty->SetSQLLength(12, 4, 1), 1);
  EXPECT_EQ(qvtest::W(Scalar("SELECT COLUMN_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=DATABASE() "
                             "AND TABLE_NAME='alt' AND COLUMN_NAME='qty'")),
            u"decimal(12,4)");
  // A numeric column has no collation and gives an empty string. Setting one is still accepted and
  // returns 1.
  EXPECT_EQ(qty->GetFieldCollation(), u"");
  EXPECT_EQ(qty->SetFieldCollation(u"latin1_bin", 1), 1);

  // The name column keeps its collation and comment through a change of nullability.
  CQVMySQLField* name = table->GetField(1);
  EXPECT_EQ(name->SetNullable(0, 1), 1);
  EXPECT_EQ(name->GetFieldCollation(), u"utf8mb4_bin");
  EXPECT_EQ(name->GetMySQLFieldInfo()->GetFieldComment(), u"the name");

  // Renamed through the table, by position and by name.
  EXPECT_EQ(table->RenameField(u"name", u"title", 1), 1);
  EXPECT_EQ(table->GetFieldName(1), u"title");
  EXPECT_EQ(table->GetField(1)->GetFieldCollation(), u"utf8mb4_bin");
  // The engine itself finds that the old name is absent, so the error carries a text from its
  // message table.
  auto notFound = ErrorOf([&] { table->RenameField(u"nothing", u"x", 1); });
  ASSERT_TRUE(notFound);
  EXPECT_EQ(notFound->GetErrString(), u"Can't rename field: field not found.");

  // Made to match a description: name, type, nullability, default; a text column also takes
  // the character set and collation of the description's table.
  auto other = MakeTable(u"elsewhere", u"latin1", u"latin1_general_ci");
  // label has no collation of its own, so the latin1_general_ci expected below can just come from
  // the table that owns it. For this reason the column is added to other and not built alone.
  CQVMySQLFieldInfo* wanted = AddColumn(*other, {u"label", u"varchar(30)", 1, u"none"});
  EXPECT_EQ(table->GetField(1)->SetFieldInfo(wanted, 1), 1);
  EXPECT_EQ(table->GetField(1)->GetFieldName(), u"label");
  EXPECT_EQ(table->GetField(1)->GetSQLLength(), 30);
  EXPECT_EQ(table->GetField(1)->GetFieldCollation(), u"latin1_general_ci");
  // A column description of another kind than MySQL's is refused with error 4.
  qvtest::TestField neutral;
  auto wrongKind = ErrorOf([&] { table->GetField(1)->SetFieldInfo(&neutral, 0); });
  ASSERT_TRUE(wrongKind);
  EXPECT_EQ(wrongKind->GetErrNumber(), 4);

  // A fresh reading sees every change.
  auto again = Open(u"alt");
  ASSERT_EQ(again->GetFieldCount(), 4);
  EXPECT_EQ(again->GetFieldName(1), u"label");
  EXPECT_EQ(again->GetField(2)->GetSQLType(), u"DECIMAL");
  EXPECT_EQ(again->GetField(2)->GetNullable(), 0);
  // The default was set as 7.25 while the scale was 2. With decimal(12,4) the server reports it
  // with four decimals, 7.2500.
  EXPECT_EQ(std::u16string(again->GetField(2)->GetDefault()->GetWideString()), u"7.2500");

  // Dropped, by name and by position.
  EXPECT_EQ(table->RemoveField(u"code", 1), 1);
  EXPECT_EQ(table->GetFieldCount(), 3);
  // With code gone the columns are id, label and qty, so position 2 is qty.
  EXPECT_EQ(table->RemoveField(2, 1), 1);
  EXPECT_EQ(table->GetFieldCount(), 2);
  EXPECT_EQ(Open(u"alt")->GetFieldIndexByName(u"qty"), -1);
  // A position is checked against the columns already read, which gives the engine's own text; a
  // name is sent to the server, which then refuses it with -6.
  auto outOfRange = ErrorOf([&] { table->RemoveField(5, 1); });
  ASSERT_TRUE(outOfRange);
  EXPECT_EQ(outOfRange->GetErrString(), u"Can't delete field: field not found.");
  // A column the server does not have: its refusal.
  auto refused = ErrorOf([&] { table->RemoveField(u"nothing", 1); });
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->GetErrNumber(), -6);
  EXPECT_EQ(table->GetFieldCount(), 2);
}

TEST_F(MySQLTableServer, IndexesAndForeignKeysAddedChangedAndDropped) {
  QV_REQUIRE_SERVER();
  CQVDatabaseInfo database;
  auto* parent = database.AddTable(MakeTable(u"p", u"utf8mb4", kCollation));
  AddColumn(*parent, {u"a", u"int(11)", 0});
  AddColumn(*parent, {u"b", u"int(11)", 0});
  AddIndex(*parent, u"PRIMARY", {{u"a"}, {u"b"}}, 1, 1);
  auto* child = database.AddTable(MakeTable(u"c", u"utf8mb4", kCollation));
  AddColumn(*child, {u"x", u"int(11)", 0});
  AddColumn(*child, {u"y", u"int(11)", 1});
  AddColumn(*child, {u"z", u"varchar(10)", 1, std::nullopt, kCollation});
  ASSERT_EQ(tables.AddTableEx(parent, 0), 1);
  ASSERT_EQ(tables.AddTableEx(child, 0), 1);

  auto table = Open(u"c");
  EXPECT_EQ(table->GetIndexCount(), 0);
  // This changes just the description; the server gets the index from AddIndexEx. z is descending
  // (order 0) with a prefix of 4 characters.
  CQVMySQLIndexInfo* index = AddIndex(*child, u"by_yz", {{u"y"}, {u"z", 0, 4}});
  EXPECT_EQ(table->AddIndexEx(index, 1), 1);
  ASSERT_EQ(table->GetIndexCount(), 1);
  EXPECT_EQ(table->GetIndex(0)->GetFieldCount(), 2);
  EXPECT_EQ(table->GetIndexIndexByName(u"by_yz"), 0);
  // Unlike column names, index names are compared with their letter case.
  EXPECT_EQ(table->GetIndexIndexByName(u"BY_YZ"), -1);

  // The index setters drop and add the index again; the table's list is renewed.
  EXPECT_EQ(table->GetIndex(0)->SetIndexName(u"renamed", 1), 1);
  // The position is looked up again after each setter, because a position or pointer from before
  // the renewal may no longer fit.
  int at = table->GetIndexIndexByName(u"renamed");
  ASSERT_EQ(at, 0);
  EXPECT_EQ(table->GetIndex(at)->GetUnique(), 0);
  EXPECT_EQ(table->GetIndex(at)->SetUnique(1, 1), 1);
  at = table->GetIndexIndexByName(u"renamed");
  ASSERT_GE(at, 0);
  EXPECT_EQ(table->GetIndex(at)->GetUnique(), 1);
  // Prefix 4 and descending order must survive both rebuilds, first for the name and then for the
  // uniqueness.
  auto* sub = dynamic_cast<CQVMySQLIndexFieldInfo*>(table->GetIndex(at)->GetField(1));
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->GetSubPart(), 4);
  EXPECT_EQ(sub->GetOrder(), 0);

  // A primary key made from a unique index of NOT NULL columns.
  CQVMySQLIndexInfo* onX = AddIndex(*child, u"on_x", {{u"x"}}, 0, 1);
  EXPECT_EQ(table->AddIndexEx(onX, 1), 1);
  at = table->GetIndexIndexByName(u"on_x");
  ASSERT_GE(at, 0);
  EXPECT_EQ(table->GetIndex(at)->SetPrimaryKey(1, 1), 1);
  // The new key is found as PRIMARY, because MySQL gives a primary key that name whatever the
  // index was called.
  at = table->GetIndexIndexByName(u"PRIMARY");
  ASSERT_GE(at, 0);
  EXPECT_EQ(table->GetIndex(at)->GetPrimaryKey(), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA=DATABASE() AND "
                   "TABLE_NAME='c' AND INDEX_NAME='PRIMARY'"),
            "1");

  // Foreign keys: added, actions and name changed through the live key, dropped.
  qvtest::RawExec(raw, "ALTER TABLE c MODIFY y int(11) NOT NULL");
  // An index on exactly (x, y) serves the foreign key, so InnoDB adds none of its own. The table
  // is opened anew because raw statements do not reach an object that was read earlier.
  qvtest::RawExec(raw, "ALTER TABLE c ADD KEY xy (x, y)");
  table = Open(u"c");
  CQVMySQLForeignKeyInfo* key =
      AddForeignKey(*child, u"fk", *parent, {{u"x", u"a"}, {u"y", u"b"}}, ActionRestrict, ActionCascade);
  EXPECT_EQ(table->AddForeignKeyEx(key, 1), 1);
  ASSERT_EQ(table->GetForeignKeyCount(), 1);
  EXPECT_EQ(KeyText(table->GetForeignKey(0)->GetForeignKeyInfo()),
            "fk: (x,y) -> p (a,b) delete RESTRICT update CASCADE");
  EXPECT_EQ(table->GetForeignKey(0)->SetActionDelete(ActionCascade, 1), 1);
  // Changing one action must leave the other alone: delete stays CASCADE while update goes from
  // CASCADE to NO ACTION.
  EXPECT_EQ(table->GetForeignKey(0)->SetActionUpdate(ActionNoAction, 1), 1);
  ASSERT_EQ(table->GetForeignKeyCount(), 1);
  EXPECT_EQ(KeyText(table->GetForeignKey(0)->GetForeignKeyInfo()),
            "fk: (x,y) -> p (a,b) delete CASCADE update NO ACTION");
  EXPECT_EQ(table->GetForeignKey(0)->SetForeignKeyName(u"fk2", 1), 1);
  EXPECT_EQ(table->GetForeignKeyName(0), u"fk2");
  EXPECT_EQ(Open(u"c")->GetForeignKeyName(0), u"fk2");

  // The foreign key goes before the indexes, since InnoDB refuses to drop an index that a foreign
  // key still needs.
  EXPECT_EQ(table->RemoveForeignKey(u"fk2", 1), 1);
  EXPECT_EQ(table->GetForeignKeyCount(), 0);
  auto noKey = ErrorOf([&] { table->RemoveForeignKey(0, 1); });
  ASSERT_TRUE(noKey);
  EXPECT_EQ(noKey->GetErrString(), u"Can't delete foreign key: foreign key not found.");

  // Indexes dropped by name and by position; the primary key under its name PRIMARY.
  const int before = table->GetIndexCount();
  EXPECT_EQ(table->RemoveIndex(table->GetIndexIndexByName(u"PRIMARY"), 1), 1);
  EXPECT_EQ(table->GetIndexIndexByName(u"PRIMARY"), -1);
  EXPECT_EQ(table->RemoveIndex(u"renamed", 1), 1);
  EXPECT_EQ(table->GetIndexCount(), before - 2);
  auto noIndex = ErrorOf([&] { table->RemoveIndex(99, 1); });
  ASSERT_TRUE(noIndex);
  EXPECT_EQ(noIndex->GetErrString(), u"Can't delete index: index not found.");
}

TEST_F(MySQLTableServer, TablesListedRenamedEmptiedAndDropped) {
  QV_REQUIRE_SERVER();
  // Created out of alphabetical order, so that the sorted list below is not simply the order of
  // creation.
  for (const char16_t* name : {u"beta", u"alpha", u"gamma"}) {
    auto t = MakeTable(name, u"utf8mb4", kCollation);
    AddColumn(*t, {u"v", u"int(11)"});
    ASSERT_EQ(tables.AddTableEx(t.get(), 0), 1);
  }
  qvtest::RawExec(raw, "CREATE VIEW a_view AS SELECT v FROM alpha");
  // The three rows later show that a rename keeps the data and that truncating removes it.
  qvtest::RawExec(raw, "INSERT INTO alpha VALUES (1),(2),(3)");
  // The set is created again to renew its list after changes it did not follow. The view must not
  // appear in it.
  tables.Create(connection.get());
  EXPECT_EQ(Listed(), (std::vector<std::u16string>{u"alpha", u"beta", u"gamma"}));

  // MoveTo ignores letter case, and the cursor then gives the name as stored, beta.
  EXPECT_EQ(tables.MoveTo(u"BETA"), 1);
  EXPECT_EQ(tables.GetTableName(), u"beta");
  // The cursor does not go backwards: MovePrev returns 0 and leaves beta current.
  EXPECT_EQ(tables.MovePrev(), 0);
  EXPECT_EQ(tables.GetTableName(), u"beta");
  // A failed search does not keep the old position; it leaves the cursor on the first table, here
  // alpha.
  EXPECT_EQ(tables.MoveTo(u"a_view"), 0);
  EXPECT_EQ(tables.GetTableName(), u"alpha");

  // Renames: equal names send nothing; a change of letter case is a rename.
  EXPECT_EQ(tables.RenameTable(u"alpha", u"alpha", 1), 0);
  EXPECT_EQ(tables.RenameTable(u"", u"x", 1), 0);
  EXPECT_EQ(tables.RenameTable(u"gamma", u"Gamma", 1), 1);
  EXPECT_EQ(tables.MoveTo(u"beta"), 1);
  // This form takes just the new name and renames the table under the cursor, so the MoveTo before
  // it decides that beta becomes delta. In the list, Gamma comes first because capitals sort
  // before small letters.
  EXPECT_EQ(tables.RenameTable(u"delta", 1), 1);
  EXPECT_EQ(Listed(), (std::vector<std::u16string>{u"Gamma", u"alpha", u"delta"}));

  // The live table renames itself and reads itself back under the new name.
  auto alpha = Open(u"alpha");
  EXPECT_EQ(alpha->SetTableName(u"first"), 1);
  EXPECT_EQ(alpha->GetTableName(), u"first");
  EXPECT_EQ(alpha->GetFieldCount(), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM first"), "3");

  EXPECT_EQ(tables.TruncateTable(u""), 0);
  EXPECT_EQ(tables.TruncateTable(u"first"), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM first"), "0");
  // A new row is needed, or ClearAll would be tested on a table that is already empty.
  qvtest::RawExec(raw, "INSERT INTO first VALUES (4)");
  EXPECT_EQ(alpha->ClearAll(), 1);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM first"), "0");

  // Dropped by name and under the cursor.
  EXPECT_EQ(tables.RemoveTable(u"", 1), 0);
  EXPECT_EQ(tables.RemoveTable(u"delta", 1), 1);
  // gamma finds Gamma, as MoveTo ignores case. RemoveTable with just a number then drops the table
  // under the cursor.
  ASSERT_EQ(tables.MoveTo(u"gamma"), 1);
  EXPECT_EQ(tables.RemoveTable(1), 1);
  qvtest::RawExec(raw, "DROP VIEW a_view");
  EXPECT_EQ(Listed(), (std::vector<std::u16string>{u"first"}));
  auto gone = ErrorOf([&] { tables.RemoveTable(u"delta", 0); });
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->GetErrNumber(), -6);
}

TEST_F(MySQLTableServer, MissingTablesAndBrokenArguments) {
  QV_REQUIRE_SERVER();
  CQVMySQLTable table;
  // These checks concern arguments and not the server: an empty name gives 7, a table set without
  // a connection 8, and a null connection -100.
  EXPECT_EQ(ErrorOf([&] { table.Create(&tables, u"", u"", 0); })->GetErrNumber(), 7);
  CQVMySQLTableSet unconnected;
  EXPECT_EQ(ErrorOf([&] { table.Create(&unconnected, u"t", u"", 0); })->GetErrNumber(), 8);
  EXPECT_EQ(ErrorOf([&] { unconnected.Create(nullptr); })->GetErrNumber(), -100);

  // Reading a table that does not exist: the server's refusal; the name is kept.
  auto missing = ErrorOf([&] { table.Create(&tables, u"nothing here", u"", 0); });
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->GetErrNumber(), -6);
  EXPECT_EQ(table.GetTableName(), u"nothing here");
  EXPECT_EQ(table.GetFieldCount(), 0);

  // Only the name: nothing is read.
  table.Create(&tables, u"nothing here", u"", 1);
  EXPECT_EQ(table.GetFieldCount(), 0);
  // For a missing position GetField returns null, while GetFieldName raises error 7.
  EXPECT_EQ(table.GetField(0), nullptr);
  EXPECT_EQ(ErrorOf([&] { table.GetFieldName(0); })->GetErrNumber(), 7);
  // The Add calls refuse a null description with -3 and one of another kind with 4.
  EXPECT_EQ(ErrorOf([&] { table.AddFieldEx(nullptr, 0); })->GetErrNumber(), -3);
  qvtest::TestField neutral;
  EXPECT_EQ(ErrorOf([&] { table.AddFieldEx(&neutral, 0); })->GetErrNumber(), 4);
  EXPECT_EQ(ErrorOf([&] { table.AddIndexEx(nullptr, 0); })->GetErrNumber(), -3);
  EXPECT_EQ(ErrorOf([&] { table.AddForeignKeyEx(nullptr, 0); })->GetErrNumber(), -3);
  EXPECT_EQ(ErrorOf([&] { table.CreateTriggers(); })->GetErrString(),
            u"Can't create change triggers: table `nothing here` has no primary key or unique index.");

  // A column the table does not have.
  qvtest::RawExec(raw, "CREATE TABLE t1 (a int)");
  // The table set has not been renewed since the raw CREATE, but opening goes by name and does not
  // need the table in its list.
  auto t1 = Open(u"t1");
  CQVMySQLField field;
  auto noColumn = ErrorOf([&] { field.Create(t1.get(), u"b"); });
  ASSERT_TRUE(noColumn);
  EXPECT_EQ(noColumn->GetErrNumber(), -6);

  // A table without columns cannot be made.
  auto empty = MakeTable(u"empty", u"", u"", u"");
  // The missing columns are reported with the engine's error 3, not with the -6 that marks a
  // refusal by the server.
  EXPECT_EQ(ErrorOf([&] { tables.AddTableEx(empty.get(), 1); })->GetErrNumber(), 3);
}

namespace {

// Names holding everything that quoting must keep: a backquote, an apostrophe, a backslash,
// a blank and the LIKE wildcards.
constexpr char16_t kTable[] = u"t`a'b\\c d%_e";
// In these literals a doubled backslash is one character of the name.
constexpr char16_t kParent[] = u"p`a'r\\ %_e";
constexpr char16_t kKeyColumn[] = u"k`e'y\\ %_";
constexpr char16_t kColumn[] = u"c`o'l\\ u%_n";
constexpr char16_t kReference[] = u"r`ef\\ %_";
constexpr char16_t kIndex[] = u"i`d'x\\ %_";
constexpr char16_t kConstraint[] = u"f`k'\\ %_";
// Names the table's and the column's names would match as LIKE patterns: with the wildcards
// free, and with the backslash taken as an escape as well.
constexpr char16_t kTableDecoy[] = u"t`a'b\\c dQQXe";
// Read as a pattern with the backslash as an escape, the table's name has a plain c after b; the
// percent sign then takes QQ and the underscore X, which gives exactly this name.
constexpr char16_t kTableDecoyNoBackslash[] = u"t`a'bc dQQXe";
constexpr char16_t kColumnDecoy[] = u"c`o'l\\ uQQXn";
// The same for the column: the escaped blank becomes a plain blank, the percent sign takes QQ and
// the underscore X.
constexpr char16_t kColumnDecoyNoBackslash[] = u"c`o'l uQQXn";

// Takes the first value of each row and sorts the list, so it can be compared with Sorted whatever
// order the server uses.
std::vector<std::string> RawList(MYSQL* db, const std::string& sql) {
  std::vector<std::string> values;
  EXPECT_EQ(mysql_query(db, sql.c_str()), 0) << mysql_error(db);
  MYSQL_RES* result = mysql_store_result(db);
  if (!result) return values;
  while (MYSQL_ROW row = mysql_fetch_row(result)) values.push_back(row[0] ? row[0] : "(null)");
  mysql_free_result(result);
  std::sort(values.begin(), values.end());
  return values;
}

// The names are converted before sorting, so both sides of a comparison are ordered by the same
// UTF-8 bytes.
std::vector<std::string> Sorted(std::vector<std::u16string> names) {
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back(U8(n));
  std::sort(out.begin(), out.end());
  return out;
}

// The name as a raw statement writes it between backquotes and inside a string literal,
// spelled out here rather than taken from the engine under test.
std::string Quoted(const std::u16string& name) {
  std::string out = "`";
  // A backquote is doubled and everything else stays as it is. Going byte by byte works because
  // UTF-8 never uses the backquote's byte inside a longer character.
  for (char c : U8(name)) out += c == '`' ? std::string("``") : std::string(1, c);
  return out + "`";
}
std::string Literal(const std::u16string& name) {
  std::string out = "'";
  for (char c : U8(name)) {
    // Backslash and apostrophe each get a backslash in front, which holds as long as the server
    // treats the backslash as an escape in strings.
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

}  // namespace

TEST_F(MySQLTableServer, NamesWithQuotesBackslashesBlanksAndWildcardsStayExactlyThemselves) {
  QV_REQUIRE_SERVER();
  // Engine exceptions are no std::exception: report their text, not an unknown exception.
  try {
    CQVDatabaseInfo database;
    for (const char16_t* decoy : {kTableDecoy, kTableDecoyNoBackslash}) {
      // The decoys are MyISAM with latin1 and the real table is InnoDB, so a lookup that matched a
      // decoy would give the wrong storage engine.
      auto t = MakeTable(decoy, u"latin1", u"latin1_bin", u"MyISAM");
      AddColumn(*t, {u"v", u"int(11)"});
      ASSERT_EQ(tables.AddTableEx(t.get(), 0), 1);
    }
    auto* parent = database.AddTable(MakeTable(kParent, u"utf8mb4", kCollation));
    AddColumn(*parent, {kKeyColumn, u"int(11)", 0});
    AddIndex(*parent, u"PRIMARY", {{kKeyColumn}}, 1, 1);
    auto* made = database.AddTable(MakeTable(kTable, u"utf8mb4", kCollation));
    // The decoy columns stand before the real one and have other types. A pattern match would meet
    // them first and show as BIGINT or DATE in place of VARCHAR.
    AddColumn(*made, {kColumnDecoy, u"bigint(20)"});
    AddColumn(*made, {kColumnDecoyNoBackslash, u"date"});
    AddColumn(*made, {kColumn, u"varchar(20)", 1, u"it's \\ 100%", kCollation});
    AddColumn(*made, {kReference, u"int(11)"});
    AddIndex(*made, kIndex, {{kColumn, 1, 3}}, 0, 1);
    // The index has the constraint's name and covers the referencing column, so InnoDB has no need
    // to add another. It is also the one index left near the end of the test.
    AddIndex(*made, kConstraint, {{kReference}});
    AddForeignKey(*made, kConstraint, *parent, {{kReference, kKeyColumn}}, ActionCascade, ActionRestrict);
    ASSERT_EQ(tables.AddTableEx(parent, 0), 1);
    ASSERT_EQ(tables.AddTableEx(made, 1), 1);
    EXPECT_EQ(Sorted(Listed()), Sorted({kTableDecoy, kTableDecoyNoBackslash, kParent, kTable}));
    // The list is checked twice, through the engine and by a raw statement, so an error in the
    // engine's own reading cannot hide a wrongly created name.
    EXPECT_EQ(RawList(raw, "SHOW TABLES"), Sorted({kTableDecoy, kTableDecoyNoBackslash, kParent, kTable}));
    EXPECT_EQ(tables.MoveTo(kTable), 1);
    EXPECT_EQ(tables.GetTableName(), kTable);

    // Read: the storage engine is this table's, not a decoy's; every name is exact.
    auto table = Open(kTable);
    EXPECT_EQ(table->GetTableType(), u"InnoDB");
    ExpectSameParts(*made, *table->GetTableInfo());
    EXPECT_EQ(table->GetIndexName(table->GetIndexIndexByName(kIndex)), kIndex);
    EXPECT_EQ(table->GetForeignKeyName(0), kConstraint);
    EXPECT_EQ(table->GetForeignKey(0)->GetForeignKeyInfo()->GetReferencedTableName(), kParent);

    // One column read on its own is that column, not a decoy listed before it.
    CQVMySQLField column;
    column.Create(table.get(), kColumn);
    EXPECT_EQ(column.GetFieldName(), kColumn);
    EXPECT_EQ(column.GetSQLType(), u"VARCHAR");
    // Position 2, counted from 0, comes after both decoys.
    EXPECT_EQ(column.GetNumber(), 2);
    EXPECT_EQ(std::u16string(column.GetDefault()->GetWideString()), u"it's \\ 100%");

    // Altered under such names.
    const std::u16string renamedColumn = u"n`e'w\\ %_";
    const std::u16string renamedIndex = u"j`d'x\\ %_2";
    const std::u16string renamedKey = u"g`k'\\ %_2";
    const std::u16string renamedTable = u"u`a'b\\c d%_e2";
    EXPECT_EQ(table->RenameField(kColumn, renamedColumn, 1), 1);
    EXPECT_EQ(table->GetFieldName(2), renamedColumn);
    // Runs under the new name, so the rename must have reached the live column as well as the
    // server.
    EXPECT_EQ(table->GetField(2)->SetNullable(0, 1), 1);
    EXPECT_EQ(table->GetField(2)->GetNullable(), 0);
    EXPECT_EQ(table->AddFieldEx(qvtest::MakeColumn({u"a`d'd\\ %_", u"int(11)", 1, u"3"}).get(), 1), 1);
    EXPECT_EQ(table->GetIndex(table->GetIndexIndexByName(kIndex))->SetIndexName(renamedIndex, 1), 1);
    EXPECT_GE(table->GetIndexIndexByName(renamedIndex), 0);
    EXPECT_EQ(table->GetForeignKey(0)->SetForeignKeyName(renamedKey, 1), 1);
    EXPECT_EQ(table->GetForeignKeyName(0), renamedKey);
    EXPECT_EQ(table->GetForeignKey(0)->SetActionUpdate(ActionCascade, 1), 1);
    EXPECT_EQ(table->GetForeignKey(0)->GetActionUpdate(), ActionCascade);
    EXPECT_EQ(table->SetTableName(renamedTable), 1);
    EXPECT_EQ(RawList(raw, "SHOW TABLES"), Sorted({kTableDecoy, kTableDecoyNoBackslash, kParent, renamedTable}));
    // SHOW COLUMNS gives the column name as its first value, which is what RawList collects.
    EXPECT_EQ(RawList(raw, "SHOW COLUMNS FROM " + Quoted(renamedTable)),
              Sorted({kColumnDecoy, kColumnDecoyNoBackslash, renamedColumn, kReference, u"a`d'd\\ %_"}));
    EXPECT_EQ(RawList(raw,
                      "SELECT CONSTRAINT_NAME FROM information_schema.REFERENTIAL_CONSTRAINTS "
                      "WHERE CONSTRAINT_SCHEMA=DATABASE()"),
              Sorted({renamedKey}));
    EXPECT_EQ(table->GetTableType(), u"InnoDB");

    // Dropped, exactly those and nothing else.
    EXPECT_EQ(table->RemoveForeignKey(renamedKey, 1), 1);
    EXPECT_EQ(table->RemoveIndex(renamedIndex, 1), 1);
    EXPECT_EQ(table->RemoveField(renamedColumn, 1), 1);
    EXPECT_EQ(RawList(raw,
                      "SELECT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA=DATABASE() "
                      "AND TABLE_NAME=" +
                          Literal(renamedTable)),
              Sorted({kConstraint}));
    EXPECT_EQ(RawList(raw, "SHOW COLUMNS FROM " + Quoted(renamedTable)),
              Sorted({kColumnDecoy, kColumnDecoyNoBackslash, kReference, u"a`d'd\\ %_"}));
    EXPECT_EQ(tables.RemoveTable(renamedTable, 1), 1);
    // Truncating must empty the decoy and not drop it, so it is still expected in the list.
    EXPECT_EQ(tables.TruncateTable(kTableDecoy), 1);
    EXPECT_EQ(RawList(raw, "SHOW TABLES"), Sorted({kTableDecoy, kTableDecoyNoBackslash, kParent}));
  } catch (const CQVMySQLException& e) {
    // A refused statement ends the test at that point; the description of the exception then says
    // which error it was.
    ADD_FAILURE() << qvtest::Describe(e);
  }
}
