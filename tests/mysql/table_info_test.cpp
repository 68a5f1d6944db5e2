// The MySQL table description: its options and their settings, validation, copies, the
// conversion of a generic table and the key-only copy for change tracking.
#include "mysql/table_info.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/database_info.h"
#include "tests/support/memory_store.h"
#include "tests/mysql/table_descriptions.h"

namespace {

using qvtest::AddColumn;
using qvtest::AddIndex;

}  // namespace

TEST(MySQLTableInfo, NewDescriptionAndFixedAnswers) {
  CQVMySQLTableInfo table;
  EXPECT_EQ(table.GetDBType(), DBTypeMySQL);
  EXPECT_EQ(table.GetTableType(), u"InnoDB");
  EXPECT_EQ(table.GetCharSet(), u"utf8");
  EXPECT_EQ(table.GetCollation(), u"utf8_bin");
  EXPECT_EQ(table.GetExtraOption(), u"");
  CQVMySQLTableInfo same;
  // The table operators report inequality even for an object compared with itself, so a test that
  // wants to know whether two tables agree has to compare options and parts one by one.
  EXPECT_FALSE(table == table);
  EXPECT_TRUE(table != same);
}

TEST(MySQLTableInfo, OptionsTravelThroughSettingsInTheirOwnSection) {
  qvtest::MySQLFactory factory;
  qvtest::MemoryStore store;
  CQVMySQLTableInfo table;
  table.SetName(u"orders");
  table.SetTableType(u"MyISAM");
  table.SetCharSet(u"latin1");
  table.SetCollation(u"latin1_bin");
  AddColumn(table, {u"id", u"int(11)", 0});
  table.Serialize(&store);
  // Depth 0 means that Serialize has left the section it entered for its own options; staying
  // inside would put whatever is written next under MySQL.
  ASSERT_EQ(store.Depth(), 0u);
  const auto* section = store.At({u"MySQL"});
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->strings.at(u"TableType"), u"MyISAM");
  EXPECT_FALSE(section->encoded.at(u"CharSet"));

  CQVMySQLTableInfo back;
  back.UnSerialize(&store, &factory);
  EXPECT_EQ(store.Depth(), 0u);
  EXPECT_EQ(back.GetName(), u"orders");
  EXPECT_EQ(back.GetTableType(), u"MyISAM");
  EXPECT_EQ(back.GetCharSet(), u"latin1");
  EXPECT_EQ(back.GetCollation(), u"latin1_bin");
  ASSERT_EQ(back.GetFieldCount(), 1);
  EXPECT_EQ(back.GetField(0)->GetDBType(), DBTypeMySQL);

  // Settings without the section give empty options, not the construction defaults.
  qvtest::MemoryStore bare;
  // A plain description writes no MySQL section. As back still holds MyISAM and latin1 from the
  // first reading, the empty results below show that UnSerialize overwrites old options even when
  // it finds nothing to read.
  CQVTableInfo neutral;
  neutral.Serialize(&bare);
  back.UnSerialize(&bare, &factory);
  EXPECT_EQ(back.GetTableType(), u"");
  EXPECT_EQ(back.GetCharSet(), u"");
  EXPECT_EQ(back.GetCollation(), u"");
}

TEST(MySQLTableInfo, ForbiddenSymbolsIncludeTheFullStop) {
  CQVDatabaseInfo database;
  // Each character of this string is forbidden by itself: a.b fails on the full stop and it's on
  // the apostrophe, while the underscore in plain_name is allowed.
  database.SetGarbageSymbols(u"|'.");
  auto* table = database.AddTable(std::make_unique<CQVMySQLTableInfo>());
  table->SetName(u"plain_name");
  EXPECT_EQ(table->GetCorrect(), ErrNone);
  table->SetName(u"a.b");
  EXPECT_EQ(table->GetCorrect(), ErrForbiddenSymbol);
  table->SetName(u"it's");
  EXPECT_EQ(table->GetCorrect(), ErrForbiddenSymbol);
  // Without a database nothing is forbidden.
  CQVMySQLTableInfo alone;
  alone.SetName(u"a.b");
  EXPECT_EQ(alone.GetCorrect(), ErrNone);
}

TEST(MySQLTableInfo, ClonesAndConfigureCarryTheOptions) {
  CQVMySQLTableInfo table;
  table.SetTableType(u"MEMORY");
  table.SetCharSet(u"koi8r");
  table.SetCollation(u"koi8r_bin");
  AddColumn(table, {u"a", u"int(11)"});
  // b is deselected so that the two clones differ: Clone(0) takes both columns, Clone(1) just the
  // selected a.
  AddColumn(table, {u"b", u"int(11)"})->SetSelected(0);
  std::unique_ptr<CQVObjectInfo> all(table.Clone(0));
  std::unique_ptr<CQVObjectInfo> selected(table.Clone(1));
  auto* allTable = dynamic_cast<CQVMySQLTableInfo*>(all.get());
  auto* selectedTable = dynamic_cast<CQVMySQLTableInfo*>(selected.get());
  ASSERT_NE(allTable, nullptr);
  ASSERT_NE(selectedTable, nullptr);
  EXPECT_EQ(allTable->GetFieldCount(), 2);
  EXPECT_EQ(selectedTable->GetFieldCount(), 1);
  EXPECT_EQ(selectedTable->GetCharSet(), u"koi8r");
  EXPECT_EQ(selectedTable->GetCollation(), u"koi8r_bin");
  // A copied column must point to the table that holds it now; a pointer left on the source would
  // dangle once the source is gone.
  EXPECT_EQ(selectedTable->GetField(0)->GetTableInfo(), selectedTable);

  CQVMySQLTableInfo fresh;
  fresh.Configure(&table, DBTypeMySQL);
  EXPECT_EQ(fresh.GetTableType(), u"MEMORY");
  EXPECT_EQ(fresh.GetCharSet(), u"koi8r");
  EXPECT_EQ(fresh.GetCollation(), u"koi8r_bin");
}

TEST(MySQLTableInfo, ConversionIndexesEveryAutoIncrementColumnOnce) {
  // A generic table: an auto-increment key column already indexed, a second one not.
  CQVTableInfo source;
  source.SetName(u"generic");
  source.SetSrcName(u"src_generic");
  auto counter = std::make_unique<CQVMySQLFieldInfo>();
  counter->SetName(u"id");
  counter->SetSQLType(u"COUNTER");
  counter->SetAutoIncrement(1);
  source.AddField(std::move(counter));
  auto text = std::make_unique<CQVMySQLFieldInfo>();
  text->SetName(u"name");
  text->SetSQLType(u"TEXT");
  text->SetSQLLength(40);
  source.AddField(std::move(text));

  CQVMySQLTableInfo table;
  // utf8_general_ci differs from the default utf8_bin, so finding it after the conversion shows
  // that the target's own options are kept.
  table.SetCollation(u"utf8_general_ci");
  // The source was given no index, so the single one found afterwards comes from the conversion:
  // MySQL accepts an auto-increment column only when it is part of a key. COUNTER becomes INT on
  // the way.
  table.ConvertCustomStructure(&source);
  EXPECT_EQ(table.GetID(), source.GetID());
  EXPECT_EQ(table.GetName(), u"generic");
  EXPECT_EQ(table.GetSrcName(), u"src_generic");
  EXPECT_EQ(table.GetTableType(), u"InnoDB");
  EXPECT_EQ(table.GetCharSet(), u"utf8");
  EXPECT_EQ(table.GetCollation(), u"utf8_general_ci");
  ASSERT_EQ(table.GetFieldCount(), 2);
  EXPECT_EQ(table.GetField(0)->GetSQLType(), u"INT");
  EXPECT_EQ(table.GetField(0)->GetTableInfo(), &table);
  ASSERT_EQ(table.GetIndexCount(), 1);
  auto* index = dynamic_cast<CQVMySQLIndexInfo*>(table.GetIndex(0));
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->GetName(), u"Auto_Increment_Key");
  EXPECT_EQ(index->GetTableInfo(), &table);
  ASSERT_EQ(index->GetIndexFieldCount(), 1);
  auto* item = dynamic_cast<CQVMySQLIndexFieldInfo*>(index->GetIndexField(0));
  ASSERT_NE(item, nullptr);
  // The index item names its column by ID, so it must carry the ID of the column in the converted
  // table.
  EXPECT_EQ(item->GetFieldID(), table.GetField(0)->GetID());
  EXPECT_EQ(item->GetOrder(), 1);
  EXPECT_EQ(item->GetNULLable(), 1);
  EXPECT_EQ(item->GetSubPart(), 0);
  EXPECT_EQ(index->BuildQuery(), u"KEY `Auto_Increment_Key` (`id` ASC)");
}

TEST(MySQLTableInfo, HistoryCopyHoldsTheKeyColumnsAndTheState) {
  CQVMySQLTableInfo table;
  table.SetName(u"orders");
  AddColumn(table, {u"a", u"int(11)", 0});
  AddColumn(table, {u"b", u"varchar(5)", 0});
  AddColumn(table, {u"c", u"text"});
  // Without a key there is nothing to identify a row by, so the result is null and the caller has
  // to check for it.
  EXPECT_EQ(table.BuildHistoryTableInfo(), nullptr);

  // The unique index on c is added first, yet the copy is built from the primary key: the order of
  // adding does not decide.
  AddIndex(table, u"u", {{u"c", 1, 10}}, 0, 1);
  AddIndex(table, u"PRIMARY", {{u"b"}, {u"a"}}, 1, 1);
  std::unique_ptr<CQVMySQLTableInfo> history(table.BuildHistoryTableInfo());
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->GetName(), u"45_orders");
  ASSERT_EQ(history->GetFieldCount(), 3);
  // Columns follow the key (b, a), not the table (a, b); c is outside the key and left out, and
  // the INT column rec_state is appended last.
  EXPECT_EQ(history->GetField(0)->GetName(), u"b");
  EXPECT_EQ(history->GetField(1)->GetName(), u"a");
  EXPECT_EQ(history->GetField(2)->GetName(), u"rec_state");
  EXPECT_EQ(history->GetField(2)->GetSQLType(), u"INT");
  EXPECT_EQ(history->GetField(0)->GetTableInfo(), history.get());
  ASSERT_EQ(history->GetIndexCount(), 1);
  EXPECT_EQ(history->GetIndex(0)->GetPrimaryKey(), 1);
  EXPECT_EQ(history->GetIndex(0)->GetName(), u"45_orders_PRIMARY");
}
