/*
 * Exercises the database description as the owner of tables and queries: option defaults,
 * selection, lookups, copying, applying saved settings and the round trip through a settings
 * store. SampleDatabase builds the shared example, two tables joined by a foreign key plus a
 * filter and a query, which the copy and settings tests then clone, filter or serialize.
 * References between parts go by ID, so copies are judged by whether those IDs resolve inside the
 * new object. After reading from a store, LinkTables is called before the parts are checked for
 * pointing back to their owners.
 */
#include "core/database_info.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/filter_info.h"
#include "core/foreign_key_field_info.h"
#include "core/foreign_key_info.h"
#include "core/index_info.h"
#include "core/query_info.h"
#include "core/table_info.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "tests/support/memory_store.h"
#include "tests/core/test_descriptions.h"

namespace {

using namespace qvtest;

// Initialised by position, both in Read and in the brace lists of the tests, so changing the order
// of the fields means changing all of those too. As all are int, the compiler would not notice a
// swap.
struct Options {
  int overwriteDatabase, overwriteTables, autoStructureUpdate, bulkInsert, maxThreads, maxQuant, threadsCount,
      chunkSize, chunkTable, useHistoryCopyData, cleanHistoryAfterUse, others;
};

Options Read(const CQVDatabaseInfo& d) {
  // Every option not listed by name is expected to be 0; "others" adds them up.
  const int others = d.GetHandleSelectedObjects() + d.GetCreateLogsEnabled() + d.GetCreateDiff() + d.GetCreateUndiff() +
                     d.GetQuant() + d.GetCloseExistingConnections() + d.GetCaseState() + d.GetWithTriggers() +
                     d.GetWithBidirectional() + d.GetUseTriggersOnlyMaster() + d.GetBidirectionalSync() +
                     d.GetModifiedTriggers();
  return {d.GetOverwriteDatabase(), d.GetOverwriteTables(),    d.GetAutoStructureUpdate(),  d.GetBulkInsert(),
          d.GetMaxThreads(),        d.GetMaxQuant(),           d.GetThreadsCount(),         d.GetChunkSize(),
          d.GetChunkTable(),        d.GetUseHistoryCopyData(), d.GetCleanHistoryAfterUse(), others};
}

// The text in "what" is added to each failure, as the same checks run for different ways of making
// a database.
void ExpectOptions(const CQVDatabaseInfo& d, const Options& e, const char* what) {
  const Options a = Read(d);
  EXPECT_EQ(a.overwriteDatabase, e.overwriteDatabase) << what;
  EXPECT_EQ(a.overwriteTables, e.overwriteTables) << what;
  EXPECT_EQ(a.autoStructureUpdate, e.autoStructureUpdate) << what;
  EXPECT_EQ(a.bulkInsert, e.bulkInsert) << what;
  EXPECT_EQ(a.maxThreads, e.maxThreads) << what;
  EXPECT_EQ(a.maxQuant, e.maxQuant) << what;
  EXPECT_EQ(a.threadsCount, e.threadsCount) << what;
  EXPECT_EQ(a.chunkSize, e.chunkSize) << what;
  EXPECT_EQ(a.chunkTable, e.chunkTable) << what;
  EXPECT_EQ(a.useHistoryCopyData, e.useHistoryCopyData) << what;
  EXPECT_EQ(a.cleanHistoryAfterUse, e.cleanHistoryAfterUse) << what;
  EXPECT_EQ(a.others, e.others) << what;
}

// There are two sets of defaults: what the constructor sets and what UnSerialize puts in for a
// missing key. Between them, overwrite database and auto structure update go from 0 to 1, bulk
// insert and both history options from 1 to 0, the maximum quant from 100 to 1 and the thread
// count from 16 to 1. The chunk size is 30000 in both.
TEST(DatabaseInfo, ConstructionAndReadDefaultsDiffer) {
  CQVDatabaseInfo fresh;
  ExpectOptions(fresh, {0, 0, 0, 1, 1, 100, 16, 30000, 1, 1, 1, 0}, "constructed");
  EXPECT_EQ(fresh.GetSelected(), 1);
  EXPECT_EQ(fresh.GetTableCount(), 0);
  EXPECT_EQ(fresh.GetQueryCount(), 0);
  EXPECT_FALSE(fresh.GetIsEngineThreadSafe());
  EXPECT_EQ(fresh.GetSupportedCharSets(), nullptr);
  EXPECT_EQ(fresh.GetSupportedTableTypes(), nullptr);
  EXPECT_TRUE(fresh.GetSupportedCollations(u"utf8").empty());
  EXPECT_EQ(fresh.ConvertCustomStructure(&fresh), nullptr);
  EXPECT_TRUE(fresh == fresh);
  EXPECT_FALSE(fresh != fresh);

  // Only the sections Serialize always writes, all empty; "Queries" and "Tables" missing.
  qvtest::MemoryStore store;
  for (const char16_t* s : {u"Options", u"Common"}) {
    store.EnterSection(s, 1);
    store.LeaveSection();
  }
  NeutralFactory factory;
  CQVDatabaseInfo read;
  // This table must disappear although the store has no "Tables" section: a missing section reads
  // as an empty list, not as "leave the list alone".
  read.AddTable(MakeTable(u"old", {u"a"}));
  read.UnSerialize(&store, &factory);
  EXPECT_EQ(store.Depth(), 0u);
  ExpectOptions(read, {1, 0, 1, 0, 1, 1, 1, 30000, 1, 0, 0, 0}, "read from empty sections");
  EXPECT_EQ(read.GetQueryCount(), 0);
  EXPECT_EQ(read.GetTableCount(), 0);
}

// Selection travels both ways. Deselecting a part is reported upwards, and a parent turns off once
// nothing selected is left below it; setting the flag on the database passes it down to every
// table and field.
TEST(DatabaseInfo, SelectionFollowsTheTables) {
  CQVDatabaseInfo db;
  auto* t1 = db.AddTable(MakeTable(u"t1", {u"a"}));
  auto* t2 = db.AddTable(MakeTable(u"t2", {u"a"}));

  // t2 is still selected at this point, so the database stays selected. Deselecting the only field
  // of t2 next turns off t2, and with it the database.
  t1->SetSelected(0);
  EXPECT_EQ(db.GetSelected(), 1);
  t2->GetField(0)->SetSelected(0);  // the last part of the last table
  EXPECT_EQ(t2->GetSelected(), 0);
  EXPECT_EQ(db.GetSelected(), 0);

  db.SetSelected(1);
  EXPECT_EQ(t1->GetSelected(), 1);
  EXPECT_EQ(t2->GetSelected(), 1);
  EXPECT_EQ(t2->GetField(0)->GetSelected(), 1);
  EXPECT_EQ(t2->GetCopyData(), 1);

  db.SetSelected(0);
  EXPECT_EQ(t1->GetSelected(), 0);
  EXPECT_EQ(t2->GetSelected(), 0);
  EXPECT_EQ(db.GetSelected(), 0);
}

TEST(DatabaseInfo, LookupsIgnoreCase) {
  CQVDatabaseInfo db;
  auto* t = db.AddTable(MakeTable(u"Orders", {u"a"}));
  t->SetSrcName(u"SrcOrders");
  t->SetLowerCase(1);
  auto* q = db.AddQuery(std::make_unique<TestQuery>(u"Totals"));
  q->SetSrcName(u"v_totals");

  EXPECT_EQ(db.GetTableByName(u"orders"), t);
  EXPECT_EQ(db.GetTableBySrcName(u"srcorders"), t);
  // "Orders" is the table's name, not its source name. The two lookups do not fall back on each
  // other, so the answer is null.
  EXPECT_EQ(db.GetTableBySrcName(u"Orders"), nullptr);
  EXPECT_EQ(db.GetTableByID(qv::ToLower(t->GetID())), t);
  EXPECT_EQ(db.GetQueryByName(u"TOTALS"), q);
  EXPECT_EQ(db.GetQueryBySrcName(u"V_Totals"), q);
  EXPECT_EQ(db.GetQueryByName(u"none"), nullptr);
  // An index outside the list, too high or negative, gives null, so callers can test the result
  // instead of the range.
  EXPECT_EQ(db.GetTable(5), nullptr);
  EXPECT_EQ(db.GetQuery(-1), nullptr);
}

// Two tables: customers (id) and orders (id, customer) with a foreign key to customers.
std::unique_ptr<CQVDatabaseInfo> SampleDatabase() {
  auto db = std::make_unique<CQVDatabaseInfo>();
  db->SetName(u"shop");
  db->SetSchemaName(u"dbo");
  db->SetGarbageSymbols(u"|'\"");
  db->SetGarbageReplace(u"_");
  db->SetVersion(u"8.0.36");
  db->SetChunkSize(500);
  db->SetCaseState(2);
  db->SetWithTriggers(1);
  (*db->GetProperties())[u"k"] = u"v";

  auto* customers = db->AddTable(MakeTable(u"customers", {u"id", u"name"}));
  AddIndexOn(*customers, u"pk_customers", {u"id"}, 1, 1);
  auto* orders = db->AddTable(MakeTable(u"orders", {u"id", u"customer", u"note"}));
  AddIndexOn(*orders, u"pk_orders", {u"id"}, 1, 1);
  AddIndexOn(*orders, u"ix_customer", {u"customer"});
  auto* fk = AddForeignKey(*orders, u"fk_customer");
  fk->SetReferencedTableName(u"customers");
  fk->SetReferencedTableID(customers->GetID());
  // Pairs orders.customer, field 1, with customers.id, field 0. Both are held as IDs and not as
  // pointers, so the tables and fields must exist before the key is built.
  fk->AddForeignKeyField(new CQVForeignKeyFieldInfo(orders->GetField(1)->GetID(), customers->GetField(0)->GetID()));
  auto filter = std::make_unique<TestFilter>();
  // Conditions name their column: one uses "note", the other "customer". Leaving the "note" column
  // out of a copy therefore has to take exactly one of the two conditions with it.
  filter->AddCondition(new TestFilterItem(u"note", 4, 1));
  filter->AddCondition(new TestFilterItem(u"customer", 0));
  filter->SetSQLQuery(u"id > 10");
  orders->SetFilter(filter.get());
  orders->SetTruncateTable(1);
  db->AddQuery(std::make_unique<TestQuery>(u"v_orders"));
  return db;
}

TEST(DatabaseInfo, CopyIsDeepAndRemapsReferencesToTheCopy) {
  auto source = SampleDatabase();
  // With 0 everything is copied whatever its selection, unlike the 1 in the next test. Clone
  // returns a base pointer to a new object, which the unique_ptr then owns.
  std::unique_ptr<CQVDatabaseInfo> copy(static_cast<CQVDatabaseInfo*>(source->Clone(0)));

  EXPECT_EQ(copy->GetID(), source->GetID());
  EXPECT_EQ(copy->GetSchemaName(), u"");  // not copied
  EXPECT_EQ(copy->GetGarbageSymbols(), u"|'\"");
  EXPECT_EQ(copy->GetChunkSize(), 500);
  EXPECT_EQ(copy->GetVersion(), u"8.0.36");
  EXPECT_EQ(copy->GetProperties()->at(u"k"), u"v");
  ASSERT_EQ(copy->GetTableCount(), 2);
  ASSERT_EQ(copy->GetQueryCount(), 1);
  // A different object with the same ID: the copy gets parts of its own, while the identifiers
  // that other parts refer to stay valid.
  EXPECT_NE(copy->GetQuery(0), source->GetQuery(0));
  EXPECT_EQ(copy->GetQuery(0)->GetID(), source->GetQuery(0)->GetID());

  CQVTableInfo* orders = copy->GetTableByName(u"orders");
  ASSERT_NE(orders, nullptr);
  EXPECT_NE(orders, source->GetTableByName(u"orders"));
  EXPECT_EQ(orders->GetDatabaseInfo(), copy.get());
  // The foreign key's references by ID now resolve inside the copy.
  CQVForeignKeyInfo* fk = orders->GetForeignKey(0);
  // The ID is looked up in the copy, so the result must be the copy's own customers table. The
  // field IDs below are followed in the same way, on both sides of the key.
  CQVTableInfo* referenced = copy->GetTableByID(fk->GetReferencedTableID());
  EXPECT_EQ(referenced, copy->GetTableByName(u"customers"));
  EXPECT_EQ(orders->GetFieldByID(fk->GetForeignKeyField(0)->GetFieldID()), orders->GetField(1));
  EXPECT_EQ(referenced->GetFieldByID(fk->GetForeignKeyField(0)->GetReferencedFieldID()), referenced->GetField(0));

  // The copy lives on without its source, and its notices reach the copy.
  source.reset();
  // With the source destroyed, deselecting both tables only turns the copy off if their notices go
  // to the copy. A table still tied to the source would report to a dead object.
  copy->GetTable(0)->SetSelected(0);
  copy->GetTable(1)->SetSelected(0);
  EXPECT_EQ(copy->GetSelected(), 0);
  EXPECT_EQ(orders->GetFilter()->GetConditionCount(), 2);
}

TEST(DatabaseInfo, CopyOfSelectedTablesAndQueriesOnly) {
  auto source = SampleDatabase();
  source->GetTableByName(u"customers")->SetSelected(0);
  source->AddQuery(std::make_unique<TestQuery>(u"v_off"))->SetSelected(0);
  source->GetTableByName(u"orders")->GetField(2)->SetSelected(0);

  // Of two tables and two queries one each is deselected, so one of each remains. Orders moves up
  // from index 1 to 0 and keeps two of its three columns.
  CQVDatabaseInfo copy(*source, 1);
  ASSERT_EQ(copy.GetTableCount(), 1);
  EXPECT_EQ(copy.GetTable(0)->GetName(), u"orders");
  // Tables are copied with the same flag: the deselected column stays behind, and the
  // filter condition on it goes with it.
  EXPECT_EQ(copy.GetTable(0)->GetFieldCount(), 2);
  EXPECT_EQ(copy.GetTable(0)->GetFilter()->GetConditionCount(), 1);
  ASSERT_EQ(copy.GetQueryCount(), 1);
  EXPECT_EQ(copy.GetQuery(0)->GetName(), u"v_orders");
}

// Saved settings are laid over a live database that has one table and one query more than they
// know. Known objects take over the saved choices; the rows below say what becomes of the unknown
// table.
TEST(DatabaseInfo, ApplySettings) {
  struct Case {
    const char* what;
    int autoStructureUpdate;
    int overwriteTables;
    // State of the table "fresh", which the saved settings do not know.
    int selected, copyStructure, copyData, overwriteTable;
  };
  // Overwriting reaches the unknown table only when auto structure update is also on: 1 and 1 give
  // overwriteTable 1, while 0 and 1 leave it at 0. Copy data is 0 even in the selected rows, since
  // the saved orders table has it switched off.
  const Case cases[] = {
      {"unknown tables left out", 0, 0, 0, 0, 0, 0},
      {"unknown tables copied as the saved ones", 1, 0, 1, 1, 0, 0},
      {"and overwritten", 1, 1, 1, 1, 0, 1},
      {"no overwrite without auto update", 0, 1, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    CQVDatabaseInfo live;
    live.SetSchemaName(u"live_schema");
    live.SetGarbageSymbols(u"./");
    auto* known = live.AddTable(MakeTable(u"orders", {u"id", u"note"}));
    auto* fresh = live.AddTable(MakeTable(u"fresh", {u"x"}));
    auto* knownQuery = live.AddQuery(std::make_unique<TestQuery>(u"v1"));
    auto* freshQuery = live.AddQuery(std::make_unique<TestQuery>(u"v2"));

    CQVDatabaseInfo saved;
    saved.SetSchemaName(u"saved_schema");
    saved.SetGarbageSymbols(u"#");
    saved.SetAutoStructureUpdate(c.autoStructureUpdate);
    saved.SetOverwriteTables(c.overwriteTables);
    saved.SetChunkSize(77);
    saved.SetVersion(u"5.7");
    saved.SetHostValue(9);
    (*saved.GetProperties())[u"p"] = u"1";
    auto* savedOrders = saved.AddTable(MakeTable(u"orders", {u"id", u"note"}));
    savedOrders->SetCopyData(0);
    savedOrders->GetField(1)->SetSelected(0);
    auto savedQuery = std::make_unique<TestQuery>(u"v1_dest");
    // The saved source name "V1" finds the live "v1" regardless of case. The live query then takes
    // the saved name, "v1_dest", so a match on the saved name itself would have found nothing.
    savedQuery->SetSrcName(u"V1");  // matched against the live query's name
    savedQuery->SetLowerCase(2);
    saved.AddQuery(std::move(savedQuery));

    live.ApplySettings(&saved, DBTypeNone);
    EXPECT_EQ(live.GetChunkSize(), 77) << c.what;
    EXPECT_EQ(live.GetVersion(), u"5.7") << c.what;
    EXPECT_EQ(live.GetHostValue(), 9) << c.what;
    // Schema name and garbage symbols belong to the live database and must survive, while the
    // options, version, host value and properties around them are replaced by the saved ones.
    EXPECT_EQ(live.GetSchemaName(), u"live_schema") << c.what;
    EXPECT_EQ(live.GetGarbageSymbols(), u"./") << c.what;
    EXPECT_EQ(live.GetProperties()->at(u"p"), u"1") << c.what;

    EXPECT_EQ(knownQuery->GetName(), u"v1_dest") << c.what;
    EXPECT_EQ(knownQuery->GetLowerCase(), 2) << c.what;
    // Holds for every row: a query the settings do not know is deselected even with auto structure
    // update on, unlike the unknown table.
    EXPECT_EQ(freshQuery->GetSelected(), 0) << c.what;

    EXPECT_EQ(known->GetCopyData(), 0) << c.what;
    EXPECT_EQ(known->GetField(1)->GetSelected(), 0) << c.what;
    EXPECT_EQ(fresh->GetSelected(), c.selected) << c.what;
    EXPECT_EQ(fresh->GetCopyStructure(), c.copyStructure) << c.what;
    EXPECT_EQ(fresh->GetCopyData(), c.copyData) << c.what;
    EXPECT_EQ(fresh->GetOverwriteTable(), c.overwriteTable) << c.what;
  }
}

TEST(DatabaseInfo, WholeDescriptionRoundTripsThroughSettings) {
  auto db = SampleDatabase();
  qvtest::MemoryStore store;
  db->Serialize(&store);
  EXPECT_EQ(store.Depth(), 0u);
  // Section names count from 1 while the getters count from 0, so Table2 with Field3 is the "note"
  // column that GetTable(1)->GetField(2) returns below.
  ASSERT_NE(store.At({u"Tables", u"Table2", u"Fields", u"Field3"}), nullptr);
  ASSERT_NE(store.At({u"Tables", u"Table2", u"ForeignKeys", u"ForeignKey1"}), nullptr);
  ASSERT_NE(store.At({u"Tables", u"Table2", u"Filter", u"Condition2"}), nullptr);
  ASSERT_NE(store.At({u"Queries", u"Query1"}), nullptr);
  EXPECT_EQ(store.At({u"Common"})->strings.at(u"SchemaName"), u"dbo");
  EXPECT_EQ(store.At({u"Options"})->ints.at(u"ChunkSize"), 500);

  NeutralFactory factory;
  CQVDatabaseInfo back;
  back.UnSerialize(&store, &factory);
  EXPECT_EQ(store.Depth(), 0u);
  back.LinkTables();

  EXPECT_EQ(back.GetName(), u"shop");
  EXPECT_EQ(back.GetSchemaName(), u"dbo");
  EXPECT_EQ(back.GetGarbageSymbols(), u"|'\"");
  EXPECT_EQ(back.GetCaseState(), 2);
  EXPECT_EQ(back.GetWithTriggers(), 1);
  ASSERT_EQ(back.GetTableCount(), 2);
  EXPECT_EQ(back.GetTable(0)->GetName(), u"customers");
  EXPECT_EQ(back.GetTable(1)->GetName(), u"orders");
  CQVTableInfo* orders = back.GetTable(1);
  EXPECT_EQ(orders->GetDatabaseInfo(), &back);
  ASSERT_EQ(orders->GetFieldCount(), 3);
  EXPECT_EQ(orders->GetField(2)->GetName(), u"note");
  EXPECT_EQ(orders->GetField(2)->GetTableInfo(), orders);
  EXPECT_EQ(orders->GetIndexCount(), 2);
  EXPECT_EQ(orders->GetIndex(1)->GetName(), u"ix_customer");
  ASSERT_EQ(orders->GetForeignKeyCount(), 1);
  EXPECT_EQ(orders->GetForeignKey(0)->GetName(), u"fk_customer");
  EXPECT_EQ(orders->GetTruncateTable(), 1);
  ASSERT_NE(orders->GetFilter(), nullptr);
  EXPECT_EQ(orders->GetFilter()->GetSQLQuery(), u"id > 10");
  ASSERT_EQ(orders->GetFilter()->GetConditionCount(), 2);
  // The conditions must come back in the order they were added: "note" with condition 4 and
  // conjunction value 1 is first, as in SampleDatabase.
  EXPECT_EQ(orders->GetFilter()->GetCondition(0)->GetFieldID(), u"note");
  EXPECT_EQ(orders->GetFilter()->GetCondition(0)->GetCondition(), 4);
  EXPECT_EQ(orders->GetFilter()->GetCondition(0)->GetConditionAdd(), 1);
  ASSERT_EQ(back.GetQueryCount(), 1);
  EXPECT_EQ(back.GetQuery(0)->GetName(), u"v_orders");

  // Written again, the description read back gives the very same settings.
  qvtest::MemoryStore again;
  back.Serialize(&again);
  // Comparing the whole stores also covers every written value that is not checked singly above,
  // and shows that reading neither drops nor adds a key.
  EXPECT_TRUE(again.Root() == store.Root());
}

TEST(DatabaseInfo, ReadingReplacesTheListsAndRefusesUnknownKinds) {
  auto db = SampleDatabase();
  qvtest::MemoryStore store;
  db->Serialize(&store);
  NeutralFactory factory;
  // Reads into the database that was just written, which still holds its lists. Appending would
  // give four tables and two queries instead of two and one.
  db->UnSerialize(&store, &factory);
  EXPECT_EQ(db->GetTableCount(), 2);
  EXPECT_EQ(db->GetQueryCount(), 1);

  // Differs from the plain description only in the kind it reports. Reading the same store with
  // the same factory must now throw, so the refusal depends on that kind alone.
  struct MySQLKindDatabase : CQVDatabaseInfo {
    DBTypes GetDBType() override { return DBTypeMySQL; }
  } other;
  EXPECT_THROW(other.UnSerialize(&store, &factory), CQVMySQLException);
  // The store must be back at its root even after the exception, so a section entered before the
  // throw has to be left while the stack unwinds.
  EXPECT_EQ(store.Depth(), 0u);
}

}  // namespace
