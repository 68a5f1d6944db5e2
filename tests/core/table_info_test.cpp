/*
 * Tests how a table description keeps its copy options, the selection of its parts and the
 * selection of its database in step, and how it is looked up, copied, filtered, checked and saved.
 * State turns the options and selections into one string, so a table-driven case can compare the
 * whole outcome of a few setter calls, including side effects on flags the case never touched.
 * Cases build a new table, through MakeTable or Fixture, so nothing carries over between them. The
 * later tests take the same descriptions through cloning, Configure and a Serialize and
 * UnSerialize round trip with an in-memory store.
 */
#include "core/table_info.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/database_info.h"
#include "core/filter_info.h"
#include "core/foreign_key_info.h"
#include "core/index_info.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "tests/support/memory_store.h"
#include "tests/core/test_descriptions.h"

namespace {

using namespace qvtest;

// The options and selection of a table as one readable line:
// sel cs ci cf cd | ot tt mf mi mk | si su sd | selection of columns, indexes, foreign keys.
std::string State(CQVTableInfo& t) {
  std::string s;
  // Any nonzero value prints as 1, so the line tells on from off but not one nonzero value from
  // another.
  auto bit = [&](int v) { s += v ? '1' : '0'; };
  bit(t.GetSelected());
  s += ' ';
  bit(t.GetCopyStructure());
  bit(t.GetCopyIndexes());
  bit(t.GetCopyForeignKeys());
  bit(t.GetCopyData());
  s += ' ';
  bit(t.GetOverwriteTable());
  bit(t.GetTruncateTable());
  bit(t.GetModifyFields());
  bit(t.GetModifyIndexes());
  bit(t.GetModifyForeignKeys());
  s += ' ';
  bit(t.GetSyncInsert());
  bit(t.GetSyncUpdate());
  bit(t.GetSyncDrop());
  // From here the number of digits follows the number of parts: "c01" is two columns with the
  // first off, and a bare "c" is a table without columns. An expected string therefore also checks
  // how many parts there are.
  s += " c";
  for (int i = 0; i < t.GetFieldCount(); ++i) bit(t.GetField(i)->GetSelected());
  s += " i";
  for (int i = 0; i < t.GetIndexCount(); ++i) bit(t.GetIndex(i)->GetSelected());
  s += " k";
  for (int i = 0; i < t.GetForeignKeyCount(); ++i) bit(t.GetForeignKey(i)->GetSelected());
  return s;
}

// A table a, b with one index on a and one foreign key, inside a database.
struct Fixture {
  // The database owns the table once AddTable has taken it, so the raw pointer below is valid only
  // while db lives and keeps the table.
  CQVDatabaseInfo db;
  CQVTableInfo* table;
  Fixture() {
    auto t = MakeTable(u"orders", {u"a", u"b"});
    AddIndexOn(*t, u"ix_a", {u"a"});
    AddForeignKey(*t, u"fk");
    // The pointer is taken from AddTable's result because t is empty after the move.
    table = db.AddTable(std::move(t));
  }
};

TEST(TableInfo, NewTableCopiesAndSynchronisesEverything) {
  CQVTableInfo t;
  // All copy and sync options start on, the overwrite, truncate and modify options start off, and
  // the three part lists are empty.
  EXPECT_EQ(State(t), "1 1111 00000 111 c i k");
  EXPECT_EQ(t.GetDatabaseInfo(), nullptr);
  EXPECT_EQ(t.GetFilter(), nullptr);
  EXPECT_EQ(t.GetKeyIndex(), nullptr);
  EXPECT_EQ(t.GetPrimaryKeyIndex(), nullptr);
  EXPECT_EQ(t.GetTableType(), u"");
  EXPECT_EQ(t.GetCollation(), u"");
  // The base table's comparison answers "different" even for the same object, so these operators
  // cannot be used to test a plain table description for identity.
  EXPECT_FALSE(t == t);
  EXPECT_TRUE(t != t);
}

// Each case runs its setters on a new Fixture and compares the full state. A change to one
// coupling in the table's setters can therefore break several expected strings at once.
TEST(TableInfo, OptionCouplings) {
  struct Case {
    const char* what;
    int overwriteDatabase;
    std::function<void(CQVTableInfo&)> act;
    const char* expected;
  };
  const Case cases[] = {
      {"nothing", 0, [](CQVTableInfo&) {}, "1 1111 00000 111 c11 i1 k1"},
      {"structure off keeps data and columns", 0, [](CQVTableInfo& t) { t.SetCopyStructure(0); },
       "1 0001 00000 111 c11 i0 k0"},
      {"structure and data off deselect all", 0,
       [](CQVTableInfo& t) {
         // With structure already off, data is the last thing left to copy. Turning it off
         // deselects the table and its columns and clears the sync options; the next case reaches
         // the same state in the opposite order.
         t.SetCopyStructure(0);
         t.SetCopyData(0);
       },
       "0 0000 00000 000 c00 i0 k0"},
      {"data off keeps structure", 0, [](CQVTableInfo& t) { t.SetCopyData(0); }, "1 1110 00000 000 c11 i1 k1"},
      {"data off then structure off", 0,
       [](CQVTableInfo& t) {
         t.SetCopyData(0);
         t.SetCopyStructure(0);
       },
       "0 0000 00000 000 c00 i0 k0"},
      {"structure back on", 0,
       [](CQVTableInfo& t) {
         t.SetCopyData(0);
         t.SetCopyStructure(0);
         // Turning structure on selects the table and its parts again, but data and the sync
         // options stay off: the copy group reads 1110 and the sync group 000.
         t.SetCopyStructure(1);
       },
       "1 1110 00000 000 c11 i1 k1"},
      {"overwrite clears modify, truncate and sync", 0,
       [](CQVTableInfo& t) {
         // The options are set before the overwrite so that there is something to clear: 01111
         // becomes 10000, and sync goes from 111 to 000.
         t.SetTruncateTable(1);
         t.SetModifyFields(1);
         t.SetModifyIndexes(1);
         t.SetModifyForeignKeys(1);
         t.SetOverwriteTable(1);
       },
       "1 1111 10000 000 c11 i1 k1"},
      {"modify refused while overwriting", 0,
       [](CQVTableInfo& t) {
         // The reverse order of the previous case: the overwrite comes first, and the three later
         // calls leave no trace in the state.
         t.SetOverwriteTable(1);
         t.SetModifyFields(1);
         t.SetModifyIndexes(1);
         t.SetModifyForeignKeys(1);
       },
       "1 1111 10000 000 c11 i1 k1"},
      {"modify allowed otherwise", 0,
       [](CQVTableInfo& t) {
         t.SetModifyFields(1);
         t.SetModifyIndexes(1);
         t.SetModifyForeignKeys(1);
       },
       "1 1111 00111 111 c11 i1 k1"},
      {"structure off clears overwrite, truncate, modify fields", 0,
       [](CQVTableInfo& t) {
         // The sync group ends at 000 because the overwrite had cleared it, and losing the
         // overwrite again does not restore it. Compare the case with structure alone turned off,
         // which keeps 111.
         t.SetOverwriteTable(1);
         t.SetTruncateTable(1);
         t.SetCopyStructure(0);
       },
       "1 0001 00000 000 c11 i0 k0"},
      {"indexes off clears modify indexes", 0,
       [](CQVTableInfo& t) {
         t.SetModifyIndexes(1);
         t.SetModifyForeignKeys(1);
         // Turning a kind of part off also deselects those parts and drops the matching modify
         // option, so 00011 returns to 00000 while structure, data and columns stay as they were.
         t.SetCopyIndexes(0);
         t.SetCopyForeignKeys(0);
       },
       "1 1001 00000 111 c11 i0 k0"},
      {"without structure: overwrite, indexes, keys, modify refused", 0,
       [](CQVTableInfo& t) {
         t.SetCopyStructure(0);
         // A refused overwrite must have no side effects either: the sync group still reads 111,
         // though an accepted overwrite would have cleared it.
         t.SetOverwriteTable(1);
         t.SetCopyIndexes(1);
         t.SetCopyForeignKeys(1);
         t.SetModifyFields(1);
         t.SetModifyIndexes(1);
       },
       "1 0001 00000 111 c11 i0 k0"},
      {"sync and truncate are stored as given", 0,
       [](CQVTableInfo& t) {
         t.SetSyncInsert(0);
         t.SetSyncDrop(0);
         t.SetTruncateTable(1);
       },
       "1 1111 01000 010 c11 i1 k1"},
      {"table deselected", 0, [](CQVTableInfo& t) { t.SetSelected(0); }, "0 0000 00000 000 c00 i0 k0"},
      {"table selected again", 0,
       [](CQVTableInfo& t) {
         t.SetSelected(0);
         // Selecting the table again restores the four copy options and all parts, but not the
         // sync options that deselecting cleared.
         t.SetSelected(1);
       },
       "1 1111 00000 000 c11 i1 k1"},
      // With the database's OverwriteDatabase set.
      {"overwriting database: structure on overwrites", 1,
       [](CQVTableInfo& t) {
         t.SetCopyData(0);
         t.SetCopyStructure(0);
         // The same three calls without OverwriteDatabase end with the overwrite off. Here,
         // turning structure on also turns the overwrite on, giving 10000.
         t.SetCopyStructure(1);
       },
       "1 1110 10000 000 c11 i1 k1"},
      {"overwriting database: overwrite cannot be cleared", 1,
       [](CQVTableInfo& t) {
         t.SetOverwriteTable(1);
         t.SetOverwriteTable(0);
       },
       "1 1111 10000 000 c11 i1 k1"},
      {"overwriting database: structure off takes data along", 1, [](CQVTableInfo& t) { t.SetCopyStructure(0); },
       "0 0000 00000 000 c00 i0 k0"},
      {"overwriting database: data on brings structure", 1,
       [](CQVTableInfo& t) {
         // When the whole database is overwritten, data cannot be copied without structure.
         // Structure off therefore deselects the table, and data on has to bring back structure,
         // the overwrite and the parts.
         t.SetCopyStructure(0);
         t.SetCopyData(1);
       },
       "1 1111 10000 000 c11 i1 k1"},
  };
  for (const auto& c : cases) {
    Fixture f;
    // The flag has to be set before the case acts, because the table's setters consult the
    // database while they run: SetCopyStructure(0) keeps data when the flag is 0 and drops it when
    // the flag is 1.
    f.db.SetOverwriteDatabase(c.overwriteDatabase);
    c.act(*f.table);
    EXPECT_EQ(State(*f.table), c.expected) << c.what;
    // The database follows its only table's selection.
    EXPECT_EQ(f.db.GetSelected(), f.table->GetSelected()) << c.what;
  }
}

// A table may exist without an owner, so its setters have to cope with a null database.
TEST(TableInfo, WithoutDatabaseTheDatabaseStepsAreSkipped) {
  auto t = MakeTable(u"t", {u"a"});
  t->SetCopyData(0);
  t->SetCopyStructure(0);
  t->SetCopyStructure(1);
  // The copy flags for indexes and foreign keys come back on although the table has neither; the
  // flags do not depend on such parts existing.
  EXPECT_EQ(State(*t), "1 1110 00000 000 c1 i k");
  t->SetOverwriteTable(1);
  // With no overwriting database to forbid it, the overwrite can be cleared again.
  t->SetOverwriteTable(0);
  EXPECT_EQ(t->GetOverwriteTable(), 0);
}

// Covers the opposite direction to OptionCouplings: a part is switched directly, and the table's
// own options and selection have to follow.
TEST(TableInfo, SelectionNoticesFromParts) {
  struct Case {
    const char* what;
    std::function<void(CQVTableInfo&)> act;
    const char* expected;
  };
  const Case cases[] = {
      {"one column off", [](CQVTableInfo& t) { t.GetField(0)->SetSelected(0); }, "1 1111 00000 111 c01 i1 k1"},
      {"last column off clears data and modify fields",
       [](CQVTableInfo& t) {
         // Once no column is selected there is no data to copy, so the data and modify fields
         // options drop. The index and the foreign key keep structure on, and the sync group stays
         // 111, whereas SetCopyData(0) would have cleared it.
         t.SetModifyFields(1);
         t.GetField(0)->SetSelected(0);
         t.GetField(1)->SetSelected(0);
       },
       "1 1110 00000 111 c00 i1 k1"},
      {"every part off deselects the table",
       [](CQVTableInfo& t) {
         // The foreign key goes off first, so that the final notice, from the index, finds nothing
         // selected and deselects the table.
         t.SetCopyForeignKeys(0);
         t.GetField(0)->SetSelected(0);
         t.GetField(1)->SetSelected(0);
         t.GetIndex(0)->SetSelected(0);
       },
       "0 0000 00000 111 c00 i0 k0"},
      // Foreign keys send no notices; their selection is seen when another part sends one.
      {"a selected foreign key keeps the table selected",
       [](CQVTableInfo& t) {
         t.GetField(0)->SetSelected(0);
         t.GetField(1)->SetSelected(0);
         t.GetIndex(0)->SetSelected(0);
       },
       "1 1010 00000 111 c00 i0 k1"},
      {"a part on again brings structure and data back",
       [](CQVTableInfo& t) {
         // Deselecting clears everything, then one column selects the table with structure and
         // data. The other column, the index, the foreign key and the sync options stay off, hence
         // 1001 and c01.
         t.SetSelected(0);
         t.GetField(1)->SetSelected(1);
       },
       "1 1001 00000 000 c01 i0 k0"},
      {"index off clears copy and modify indexes",
       [](CQVTableInfo& t) {
         // The table has a single index, so switching it off leaves none selected, and both index
         // options fall with it.
         t.SetModifyIndexes(1);
         t.GetIndex(0)->SetSelected(0);
       },
       "1 1011 00000 111 c11 i0 k1"},
      {"foreign key selection is taken up by the next notice",
       [](CQVTableInfo& t) {
         // After the first call the foreign key option is off. Selecting the key directly does not
         // change that by itself; the column's notice makes the table look at its parts again, and
         // the option returns to 1.
         t.SetCopyForeignKeys(0);
         t.GetForeignKey(0)->SetSelected(1);
         t.GetField(0)->SetSelected(0);
       },
       "1 1111 00000 111 c01 i1 k1"},
  };
  for (const auto& c : cases) {
    Fixture f;
    c.act(*f.table);
    EXPECT_EQ(State(*f.table), c.expected) << c.what;
    EXPECT_EQ(f.db.GetSelected(), f.table->GetSelected()) << c.what;
  }
}

TEST(TableInfo, LookupsIgnoreCase) {
  auto t = MakeTable(u"T", {u"Id", u"Total"});
  CQVFieldInfo* total = t->GetField(1);
  total->SetSrcName(u"SrcTotal");
  // Makes the displayed name differ in case from the stored one, so the name lookups below have to
  // match whatever case the column answers with.
  total->SetLowerCase(1);  // GetName answers TOTAL
  AddIndexOn(*t, u"PK", {u"Id"}, 1, 1);
  AddIndexOn(*t, u"UX", {u"Total"}, 1);
  AddForeignKey(*t, u"FK_Customer");

  EXPECT_EQ(t->GetFieldByName(u"total"), total);
  EXPECT_EQ(t->GetFieldByName(u"TOTAL"), total);
  EXPECT_EQ(t->GetFieldBySrcName(u"srctotal"), total);
  EXPECT_EQ(t->GetFieldBySrcName(u"Total"), nullptr);  // the source name is what counts
  EXPECT_EQ(total->GetSrcName(), u"SrcTotal");         // never cased
  const std::u16string lowerId = qv::ToLower(total->GetID());
  // Guards the next check: if the ID had no upper-case letters, both strings would be equal and
  // the lookup would prove nothing about case.
  ASSERT_NE(lowerId, total->GetID());
  EXPECT_EQ(t->GetFieldByID(lowerId), total);
  EXPECT_EQ(t->GetFieldByID(u""), nullptr);
  EXPECT_EQ(t->GetFieldByName(u"missing"), nullptr);

  EXPECT_EQ(t->GetIndexBySrcName(u"ux"), t->GetIndex(1));
  EXPECT_EQ(t->GetForeignKeyBySrcName(u"fk_customer"), t->GetForeignKey(0));
  EXPECT_EQ(t->GetIndexBySrcName(u"nope"), nullptr);
  EXPECT_EQ(t->GetPrimaryKeyIndex(), t->GetIndex(0));
  // Also fills the cached key index that the removal below has to invalidate, so it must run
  // before RemoveIndex.
  EXPECT_EQ(t->GetKeyIndex(), t->GetIndex(0));

  // Removing the cached key index recomputes it rather than answering a deleted index.
  t->RemoveIndex(0);
  // The unique index has moved from position 1 to 0. It is now the key index, since a unique index
  // serves when there is no primary key.
  EXPECT_EQ(t->GetKeyIndex(), t->GetIndex(0));
  t->ClearAll();
  EXPECT_EQ(t->GetKeyIndex(), nullptr);
  EXPECT_EQ(t->GetFieldCount(), 0);
}

TEST(TableInfo, AddressedBySourceNameOnTheSourceSide) {
  CQVTableInfo t;
  t.SetName(u"  Dest ");
  t.SetSrcName(u"src");
  // The destination name is trimmed and lower-cased, turning "  Dest " into "dest"; role 0 gets
  // the same answer as the destination.
  t.SetLowerCase(2);
  EXPECT_EQ(t.GetNameForRole(RoleSource), u"src");
  EXPECT_EQ(t.GetNameForRole(RoleDestination), u"dest");
  EXPECT_EQ(t.GetNameForRole(0), u"dest");
}

TEST(TableInfo, FilterKeepsOnlyConditionsOnItsColumns) {
  struct Case {
    const char* what;
    std::unique_ptr<TestFilter> filter;
    bool kept;
    int conditions;
  };
  // A filter survives if a condition or its SQL text remains. "B" counts as known because columns
  // are matched without regard to case.
  Case cases[] = {
      {"all columns known", FilterOn({u"a", u"B"}), true, 2},
      {"one column unknown", FilterOn({u"a", u"zz"}), true, 1},
      {"all unknown, no SQL text", FilterOn({u"x", u"y"}), false, 0},
      {"all unknown, SQL text", FilterOn({u"x"}, u"a > 1"), true, 0},
      {"empty", FilterOn({}), false, 0},
      {"none", nullptr, false, 0},
  };
  for (auto& c : cases) {
    auto t = MakeTable(u"t", {u"a", u"b"});
    // Gives the table an earlier filter, so the cases that expect none show that the old one was
    // removed rather than never set. The argument is a temporary destroyed at the end of this
    // statement, so the table has to hold its own copy.
    t->SetFilter(FilterOn({u"a"}).get());
    t->SetFilter(c.filter.get());
    ASSERT_EQ(t->GetFilter() != nullptr, c.kept) << c.what;
    if (c.kept) {
      EXPECT_NE(t->GetFilter(), c.filter.get()) << c.what;  // a copy
      EXPECT_EQ(t->GetFilter()->GetConditionCount(), c.conditions) << c.what;
    }
  }
  // Setting the table's own filter again is safe.
  auto t = MakeTable(u"t", {u"a"});
  t->SetFilter(FilterOn({u"a"}).get());
  // The argument is the very object being replaced, so its contents must be taken over before it
  // is released; the count of 1 shows that the condition survived.
  t->SetFilter(t->GetFilter());
  ASSERT_NE(t->GetFilter(), nullptr);
  EXPECT_EQ(t->GetFilter()->GetConditionCount(), 1);
}

TEST(TableInfo, CopyIsDeepAndKeepsIDs) {
  CQVDatabaseInfo db;
  auto* source = db.AddTable(MakeTable(u"orders", {u"id", u"note", u"total"}));
  AddIndexOn(*source, u"pk", {u"id"}, 1, 1);
  AddIndexOn(*source, u"ix_note", {u"note"});
  AddForeignKey(*source, u"fk");
  source->SetFilter(FilterOn({u"note", u"total"}).get());
  // Moves the options away from their defaults, so that comparing the two states below shows they
  // were copied and not merely initialised. Truncate is set afterwards and stays on.
  source->SetCopyData(0);
  source->SetTruncateTable(1);

  // Clone hands back a new object through the base type, and the caller owns it.
  std::unique_ptr<CQVTableInfo> copy(static_cast<CQVTableInfo*>(source->Clone(0)));
  EXPECT_EQ(copy->GetID(), source->GetID());
  // The copy belongs to no database, although its source does; whoever wants it in one has to add
  // it.
  EXPECT_EQ(copy->GetDatabaseInfo(), nullptr);
  EXPECT_EQ(State(*copy), State(*source));
  ASSERT_EQ(copy->GetFieldCount(), 3);
  ASSERT_EQ(copy->GetIndexCount(), 2);
  ASSERT_EQ(copy->GetForeignKeyCount(), 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(copy->GetField(i), source->GetField(i));
    EXPECT_EQ(copy->GetField(i)->GetID(), source->GetField(i)->GetID());
    // Parts must point to the table that holds them now. A pointer left on the source would dangle
    // after ClearTables below.
    EXPECT_EQ(copy->GetField(i)->GetTableInfo(), copy.get());
  }
  EXPECT_EQ(copy->GetIndex(0)->GetTableInfo(), copy.get());
  EXPECT_EQ(copy->GetForeignKey(0)->GetTableInfo(), copy.get());
  // The index items still name the copy's columns.
  EXPECT_EQ(copy->GetIndex(1)->GetIndexFieldByName(u"note")->GetFieldID(), copy->GetField(1)->GetID());
  ASSERT_NE(copy->GetFilter(), nullptr);
  EXPECT_NE(copy->GetFilter(), source->GetFilter());
  EXPECT_EQ(copy->GetFilter()->GetConditionCount(), 2);

  // Changes to the copy stay in the copy, and the copy outlives its source.
  copy->GetField(0)->SetName(u"renamed");
  copy->GetIndex(0)->SetSelected(0);
  EXPECT_EQ(source->GetField(0)->GetName(), u"id");
  EXPECT_EQ(source->GetIndex(0)->GetSelected(), 1);
  // Ends the source's life, so the source pointer must not be used after this line.
  db.ClearTables();
  EXPECT_EQ(copy->GetField(0)->GetName(), u"renamed");
  EXPECT_EQ(copy->GetField(2)->GetTableInfo(), copy.get());
}

TEST(TableInfo, CopyOfSelectedPartsOnly) {
  auto source = MakeTable(u"t", {u"a", u"b", u"c"});
  AddIndexOn(*source, u"ix_a", {u"a"});
  AddIndexOn(*source, u"ix_b", {u"b"});
  AddForeignKey(*source, u"fk");
  source->SetFilter(FilterOn({u"b"}).get());
  source->GetField(1)->SetSelected(0);
  source->GetIndex(0)->SetSelected(0);
  source->GetForeignKey(0)->SetSelected(0);

  // The second argument decides what is copied: 1 takes the selected parts only, 0 takes all of
  // them whatever their selection.
  CQVTableInfo copy(*source, 1);
  ASSERT_EQ(copy.GetFieldCount(), 2);
  EXPECT_EQ(copy.GetField(0)->GetName(), u"a");
  EXPECT_EQ(copy.GetField(1)->GetName(), u"c");
  ASSERT_EQ(copy.GetIndexCount(), 1);
  // An index is copied according to its own selection: ix_b is kept even though its column b was
  // left out.
  EXPECT_EQ(copy.GetIndex(0)->GetName(), u"ix_b");
  EXPECT_EQ(copy.GetForeignKeyCount(), 0);
  // The filter's only condition named a column that was not copied.
  EXPECT_EQ(copy.GetFilter(), nullptr);

  CQVTableInfo all(*source, 0);
  EXPECT_EQ(all.GetFieldCount(), 3);
  EXPECT_EQ(all.GetIndexCount(), 2);
  EXPECT_EQ(all.GetForeignKeyCount(), 1);
}

// The check goes through the table, its columns, its indexes and its foreign keys, in that order,
// and returns the first error it meets. Deselected indexes and foreign keys are ignored; a
// deselected column is reported only when the flag is 1.
TEST(TableInfo, GetCorrectAllReportsTheFirstBrokenRule) {
  struct Case {
    const char* what;
    std::function<void(CQVTableInfo&)> act;
    int flag;
    int expected;
  };
  const Case cases[] = {
      {"all correct", [](CQVTableInfo&) {}, 1, ErrNone},
      {"table first",
       [](CQVTableInfo& t) {
         t.SetCorrect(ErrForbiddenSymbol);
         t.GetField(0)->SetCorrect(ErrNameTooLong);
       },
       0, ErrForbiddenSymbol},
      {"columns in order",
       [](CQVTableInfo& t) {
         t.GetField(1)->SetCorrect(ErrNameTooLong);
         t.GetField(2)->SetCorrect(ErrForbiddenSymbol);
       },
       0, ErrNameTooLong},
      {"column before index",
       [](CQVTableInfo& t) {
         // The index error is set first but the column error is reported, so the order of checking
         // decides, not the order in which errors were set.
         t.GetIndex(0)->SetCorrect(ErrIndexNamePrimary);
         t.GetField(2)->SetCorrect(ErrMappingNarrower);
       },
       0, ErrMappingNarrower},
      {"skipped column counts only with the flag", [](CQVTableInfo& t) { t.GetField(1)->SetSelected(0); }, 0, ErrNone},
      {"skipped column with the flag", [](CQVTableInfo& t) { t.GetField(1)->SetSelected(0); }, 1, ErrObjectSkipped},
      {"column error before a later skipped column",
       [](CQVTableInfo& t) {
         // Both columns would be reported with the flag on. Column 1 comes before column 2, so its
         // name error wins over the skipped column.
         t.GetField(2)->SetSelected(0);
         t.GetField(1)->SetCorrect(ErrNameTooLong);
       },
       1, ErrNameTooLong},
      {"unselected index is passed over",
       [](CQVTableInfo& t) {
         t.GetIndex(0)->SetCorrect(ErrIndexNamePrimary);
         t.GetIndex(0)->SetSelected(0);
         t.GetForeignKey(0)->SetCorrect(ErrForeignKeyFieldSkipped);
       },
       0, ErrForeignKeyFieldSkipped},
      {"index before foreign key",
       [](CQVTableInfo& t) {
         t.GetIndex(1)->SetCorrect(ErrIndexFieldSkipped);
         t.GetForeignKey(0)->SetCorrect(ErrForeignKeyFieldSkipped);
       },
       0, ErrIndexFieldSkipped},
      {"unselected foreign key is passed over",
       [](CQVTableInfo& t) {
         t.GetForeignKey(0)->SetCorrect(ErrForeignKeyFieldSkipped);
         t.GetForeignKey(0)->SetSelected(0);
       },
       0, ErrNone},
  };
  for (const auto& c : cases) {
    auto t = MakeTable(u"t", {u"a", u"b", u"c"});
    AddIndexOn(*t, u"i1", {u"a"});
    AddIndexOn(*t, u"i2", {u"b"});
    AddForeignKey(*t, u"fk");
    c.act(*t);
    EXPECT_EQ(t->GetCorrectAll(c.flag), c.expected) << c.what;
  }
}

TEST(TableInfo, ConfigureLaysSavedSettingsOverTheServerTable) {
  // Runs the whole scenario once per value of AutoStructureUpdate, which decides the selection of
  // the column and index that the saved settings lack.
  for (int autoUpdate : {0, 1}) {
    CQVDatabaseInfo db;
    db.SetAutoStructureUpdate(autoUpdate);
    auto* live = db.AddTable(MakeTable(u"orders", {u"id", u"note", u"added"}));
    AddIndexOn(*live, u"ix_note", {u"note"});
    AddIndexOn(*live, u"ix_new", {u"added"});
    live->SetFilter(FilterOn({u"id"}).get());

    auto saved = MakeTable(u"Orders", {u"id", u"note"});
    saved->SetName(u"orders_dest");
    // Only the destination name changes. The source name stays "note", and that still ties this
    // column to the live one.
    saved->GetField(1)->SetName(u"memo");
    saved->GetField(1)->SetSelected(0);
    AddIndexOn(*saved, u"ix_note", {u"note"});
    saved->SetCopyData(0);
    // Must follow SetCopyData(0), which clears the sync options; in the other order the saved
    // value would be 0.
    saved->SetSyncUpdate(1);
    saved->SetFilter(FilterOn({u"note"}).get());
    // A copy of the string, taken before Configure, to show that the table keeps its identity when
    // it takes over saved settings.
    const std::u16string liveId = live->GetID();

    live->Configure(saved.get(), kTestDBType);
    EXPECT_EQ(live->GetName(), u"orders_dest");
    EXPECT_EQ(live->GetID(), liveId);
    EXPECT_EQ(live->GetCopyData(), 0);
    EXPECT_EQ(live->GetSyncUpdate(), 1);
    EXPECT_EQ(live->GetField(0)->GetSelected(), 1);
    EXPECT_EQ(live->GetField(1)->GetName(), u"memo");
    EXPECT_EQ(live->GetField(1)->GetSelected(), 0);
    EXPECT_EQ(live->GetField(1)->GetSrcName(), u"note");
    // Parts the saved settings do not know follow AutoStructureUpdate.
    EXPECT_EQ(live->GetField(2)->GetSelected(), autoUpdate) << autoUpdate;
    EXPECT_EQ(live->GetIndex(0)->GetSelected(), 1);
    EXPECT_EQ(live->GetIndex(1)->GetSelected(), autoUpdate) << autoUpdate;
    ASSERT_NE(live->GetFilter(), nullptr);
    // The live filter on "id" has been replaced by the saved one on "note", not merged with it.
    EXPECT_EQ(live->GetFilter()->GetCondition(0)->GetFieldID(), u"note");

    // A saved filter of another kind is not taken, and the table's own goes too.
    auto other = MakeTable(u"orders", {u"id"});
    other->SetFilter(FilterOn({u"id"}).get());
    live->Configure(other.get(), DBTypeMySQL);
    EXPECT_EQ(live->GetFilter(), nullptr);
  }
}

TEST(TableInfo, SettingsWriteNumberedSectionsAndReadThemBackInOrder) {
  auto t = MakeTable(u"orders", {u"c1", u"c2", u"c3"});
  AddIndexOn(*t, u"pk", {u"c1"}, 1, 1);
  AddForeignKey(*t, u"fk1");
  AddForeignKey(*t, u"fk2");
  t->SetFilter(FilterOn({u"c2"}, u"c1 > 0").get());
  // This option is off and SyncDrop is on by default, so both values below can only come from what
  // was written.
  t->SetModifyFields(1);
  t->SetSyncDrop(0);

  qvtest::MemoryStore store;
  t->Serialize(&store);
  // Depth zero means that each section entered while writing was left again, so the store can be
  // read from its root.
  EXPECT_EQ(store.Depth(), 0u);
  const auto* fields = store.At({u"Fields"});
  ASSERT_NE(fields, nullptr);
  ASSERT_EQ(fields->children.size(), 3u);
  // Section numbers start at 1, while the table's own positions start at 0.
  EXPECT_EQ(fields->children[0].first, u"Field1");
  EXPECT_EQ(fields->children[2].first, u"Field3");
  EXPECT_NE(store.At({u"Indexes", u"Index1"}), nullptr);
  EXPECT_NE(store.At({u"ForeignKeys", u"ForeignKey2"}), nullptr);
  const auto* options = store.At({u"Options"});
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->ints.at(u"ModifyFields"), 1);
  EXPECT_EQ(options->ints.at(u"SyncDrop"), 0);
  EXPECT_EQ(options->ints.at(u"Selected"), 1);
  EXPECT_EQ(store.At({u"Filter"})->ints.at(u"DBType"), kTestDBType);

  NeutralFactory factory;
  CQVTableInfo back;
  back.UnSerialize(&store, &factory);
  EXPECT_EQ(store.Depth(), 0u);
  // The ID is not restored from the settings, so code that holds IDs cannot expect them to match
  // after reading back.
  EXPECT_NE(back.GetID(), t->GetID());
  EXPECT_EQ(State(back), State(*t));
  ASSERT_EQ(back.GetFieldCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(back.GetField(i)->GetName(), t->GetField(i)->GetName());
    EXPECT_EQ(back.GetField(i)->GetTableInfo(), nullptr);  // read back without owner
  }
  EXPECT_EQ(back.GetForeignKey(1)->GetName(), u"fk2");
  ASSERT_NE(back.GetFilter(), nullptr);
  EXPECT_EQ(back.GetFilter()->GetSQLQuery(), u"c1 > 0");
  EXPECT_EQ(back.GetFilter()->GetConditionCount(), 1);
  // Needed after reading before anything asks a part for its table; until then the parts answer
  // null.
  back.LinkParts();
  EXPECT_EQ(back.GetField(2)->GetTableInfo(), &back);

  // Written again without a filter, the old "Filter" section goes away.
  t->SetFilter(nullptr);
  // Writes into the same store on purpose: a leftover section would bring the removed filter back
  // at the next read.
  t->Serialize(&store);
  EXPECT_EQ(store.At({u"Filter"}), nullptr);
}

TEST(TableInfo, SettingsWithoutOptionalSectionsAndDefaults) {
  qvtest::MemoryStore store;
  // Creates these four sections empty and leaves out "ForeignKeys" and "Filter", so reading has to
  // accept both a missing section and missing values.
  for (const char16_t* s : {u"Options", u"Common", u"Fields", u"Indexes"}) {
    store.EnterSection(s, 1);
    store.LeaveSection();
  }
  NeutralFactory factory;
  auto t = MakeTable(u"t", {u"a"});
  // The table is filled and its options changed first, so the result shows that reading replaces
  // the old parts and filter and resets options to their defaults instead of keeping earlier
  // values.
  AddForeignKey(*t, u"fk");
  t->SetFilter(FilterOn({u"a"}).get());
  t->SetCopyData(0);
  t->SetOverwriteTable(1);
  t->UnSerialize(&store, &factory);
  EXPECT_EQ(State(*t), "1 1111 00000 111 c i k");
  EXPECT_EQ(t->GetFilter(), nullptr);
}

TEST(TableInfo, FactoryWithoutTheKindIsAClearError) {
  auto t = MakeTable(u"t", {u"a"});
  qvtest::MemoryStore store;
  t->Serialize(&store);
  // Kind 1 is unknown to the neutral factory, so the column cannot be made.
  struct MySQLKindTable : CQVTableInfo {
    // The table asks the factory for parts of its own kind, so overriding this is enough to make
    // NeutralFactory answer null.
    DBTypes GetDBType() override { return DBTypeMySQL; }
  } other;
  NeutralFactory factory;
  EXPECT_THROW(other.UnSerialize(&store, &factory), CQVMySQLException);
  // The exception leaves from inside a nested section, so the sections have to be left during
  // unwinding; otherwise the next user of the store would start at the wrong level.
  EXPECT_EQ(store.Depth(), 0u);
  // A null factory is reported with the same exception type as a factory that does not know the
  // kind.
  EXPECT_THROW(other.UnSerialize(&store, nullptr), CQVMySQLException);
}

}  // namespace
