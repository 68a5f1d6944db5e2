/*
 * Checks an index both as the owner of its column items and as a part of a table. Items refer to
 * columns by ID; UpdateFieldIDs fills the IDs from the items' names through the owner table, while
 * comparing two indexes goes from the IDs back to column names. An index therefore has to be added
 * to its table before its IDs can be filled, and lookups by name depend on both steps. The last
 * tests cover what an index passes on to its table and how the engine check changes its name.
 */
#include "core/index_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/database_info.h"
#include "core/table_info.h"
#include "engine/mysql_exception.h"
#include "tests/core/description_doubles.h"

using qvtest::TestField;
using qvtest::TestIndex;
using qvtest::TestIndexField;

namespace {

// A table with columns of the given names.
std::unique_ptr<CQVTableInfo> TableWith(std::initializer_list<const char16_t*> columns) {
  auto table = std::make_unique<CQVTableInfo>();
  for (const char16_t* name : columns) table->AddField(std::make_unique<TestField>(name));
  return table;
}

// An index of `table` over the named columns (each with its order), IDs filled.
TestIndex* IndexOn(CQVTableInfo& table, std::vector<std::pair<std::u16string, int>> columns) {
  auto index = std::make_unique<TestIndex>(u"ix");
  for (const auto& [name, order] : columns) index->AddNamed(name, order);
  // Adding comes before UpdateFieldIDs, which does nothing for an index without a table. The
  // unique pointer is empty after the move, so the returned pointer is the one to use; the table
  // owns the index.
  auto* p = static_cast<TestIndex*>(table.AddIndex(std::move(index)));
  p->UpdateFieldIDs();
  return p;
}

// Lists the IDs in item order. An item that was never resolved shows up as an empty string, so
// gaps stay visible.
std::vector<std::u16string> IdsOf(CQVIndexInfo& index) {
  std::vector<std::u16string> ids;
  for (int i = 0; i < index.GetIndexFieldCount(); ++i) ids.push_back(index.GetIndexField(i)->GetFieldID());
  return ids;
}

}  // namespace

TEST(IndexInfo, OwnsItsItemsAndDeletesThemWithItself) {
  // Counts are taken relative to the start, so items alive elsewhere do not matter.
  const int before = TestIndexField::alive;
  {
    TestIndex index;
    index.AddIndexField(new TestIndexField(u"{A}"));
    index.AddIndexField(new TestIndexField(u"{B}"));
    index.AddIndexField(new TestIndexField(u"{C}"));
    EXPECT_EQ(TestIndexField::alive, before + 3);
    index.RemoveIndexField(1);
    EXPECT_EQ(TestIndexField::alive, before + 2);
    EXPECT_EQ(IdsOf(index), (std::vector<std::u16string>{u"{A}", u"{C}"}));
    {
      // Two items are left after the removal, and the copy adds two clones: 2 + 2 = 4. When the
      // copy ends, only its own two go away.
      TestIndex copy(index);
      EXPECT_EQ(TestIndexField::alive, before + 4) << "a copy holds clones of the items";
    }
    EXPECT_EQ(TestIndexField::alive, before + 2);
  }
  EXPECT_EQ(TestIndexField::alive, before) << "items are destroyed through the base, completely";
}

TEST(IndexInfo, FindsItemsByPositionAndExactId) {
  TestIndex index;
  index.AddIndexField(new TestIndexField(u"{ab}"));
  index.AddIndexField(new TestIndexField(u""));
  struct Case {
    int position;
    bool found;
  };
  // Position 1 holds the item with the empty ID. It is found by position even though no ID lookup
  // can reach it.
  for (const Case& c : {Case{-1, false}, Case{0, true}, Case{1, true}, Case{2, false}, Case{100, false}})
    EXPECT_EQ(index.GetIndexField(c.position) != nullptr, c.found) << c.position;
  EXPECT_EQ(index.GetIndexFieldByID(u"{ab}"), index.GetIndexField(0));
  EXPECT_EQ(index.GetIndexFieldByID(u"{AB}"), nullptr) << "IDs compare exactly";
  EXPECT_EQ(index.GetIndexFieldByID(u""), nullptr) << "an empty ID finds nothing, not the empty item";

  // Gives the engine's error number, or 0 if nothing was thrown.
  auto number = [](auto&& call) {
    try {
      call();
    } catch (const CQVMySQLException& e) {
      return e.GetErrNumber();
    }
    return 0;
  };
  EXPECT_EQ(number([&] { index.AddIndexField(nullptr); }), 7);
  // Two items are stored, so 2 is the first position out of range.
  EXPECT_EQ(number([&] { index.RemoveIndexField(2); }), 7);
  index.ClearIndexFields();
  EXPECT_EQ(index.GetIndexFieldCount(), 0);
}

TEST(IndexInfo, WithoutAnOwnerNameLookupsFindNothingAndIdsStay) {
  TestIndex index;
  // The item bears the very name asked for below, but names are resolved through the owner's
  // columns and there is no owner. The old ID must survive the update rather than be cleared.
  index.AddNamed(u"a")->SetFieldID(u"{old}");
  index.UpdateFieldIDs();
  EXPECT_EQ(index.GetIndexField(0)->GetFieldID(), u"{old}");
  EXPECT_EQ(index.GetIndexFieldByName(u"a"), nullptr);
}

TEST(IndexInfo, UpdateFieldIdsTakesColumnIdsByNameAndStopsAtTheFirstUnknownName) {
  auto table = TableWith({u"id", u"Name", u"city"});
  auto index = std::make_unique<TestIndex>(u"ix");
  index->AddNamed(u"NAME");
  index->AddNamed(u"id");
  index->AddNamed(u"missing");
  index->AddNamed(u"city");
  auto* ix = table->AddIndex(std::move(index));
  ix->UpdateFieldIDs();
  // NAME matches the column Name at position 1 and id matches position 0, so the first two items
  // get those IDs. The walk ends at the unknown name, which leaves city empty although the table
  // has that column.
  EXPECT_EQ(IdsOf(*ix),
            (std::vector<std::u16string>{table->GetField(1)->GetID(), table->GetField(0)->GetID(), u"", u""}));

  // The name leads to the column Name, its ID leads to the item, and that is item 0: item order,
  // not column order, gives the position.
  EXPECT_EQ(ix->GetIndexFieldByName(u"name"), ix->GetIndexField(0));
  EXPECT_EQ(ix->GetIndexFieldByName(u"ID"), ix->GetIndexField(1));
  EXPECT_EQ(ix->GetIndexFieldByName(u"city"), nullptr) << "its item never got the column's ID";
  EXPECT_EQ(ix->GetIndexFieldByName(u"nowhere"), nullptr);
}

TEST(IndexInfo, CopyClonesTheItemsKeepsTheIdAndHasNoOwner) {
  auto table = TableWith({u"a", u"b"});
  TestIndex* ix = IndexOn(*table, {{u"a", 1}, {u"b", 0}});
  ix->SetSrcName(u"src_ix");
  std::unique_ptr<CQVObjectInfo> clone(ix->Clone(0));
  // Clone returns the base type; the cast shows that the copy is of the concrete index type.
  auto* copy = dynamic_cast<TestIndex*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetID(), ix->GetID());
  EXPECT_EQ(copy->GetSrcName(), u"src_ix");
  EXPECT_EQ(copy->GetTableInfo(), nullptr);
  ASSERT_EQ(copy->GetIndexFieldCount(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(copy->GetIndexField(i), ix->GetIndexField(i));
    EXPECT_EQ(copy->GetIndexField(i)->GetFieldID(), ix->GetIndexField(i)->GetFieldID());
    EXPECT_EQ(copy->GetIndexField(i)->GetFieldName(), ix->GetIndexField(i)->GetFieldName());
  }
  // The order belongs to the test's item type, so finding 0 here shows that items are cloned as
  // their own type and not cut down to the base.
  EXPECT_EQ(static_cast<TestIndexField*>(copy->GetIndexField(1))->order, 0);
}

TEST(IndexInfo, ComparesColumnSetsByColumnName) {
  using Columns = std::vector<std::pair<std::u16string, int>>;
  struct Case {
    const char* label;
    Columns mine;
    Columns theirs;
    bool equal;
  };
  // Columns are matched as a set, without regard to position or case, and both sides must be
  // covered. In "one more on their side" my a has its partner, but their b has none, so the result
  // is false. In "items differ" the column is the same and the orders 1 and 0 make the items
  // unequal.
  const Case cases[] = {
      {"same columns", {{u"a", 1}, {u"b", 1}}, {{u"a", 1}, {u"b", 1}}, true},
      {"other order", {{u"a", 1}, {u"b", 1}}, {{u"b", 1}, {u"a", 1}}, true},
      {"name case differs", {{u"A", 1}}, {{u"a", 1}}, true},
      {"one more on their side", {{u"a", 1}}, {{u"a", 1}, {u"b", 1}}, false},
      {"one more on my side", {{u"a", 1}, {u"b", 1}}, {{u"a", 1}}, false},
      {"other column", {{u"a", 1}}, {{u"b", 1}}, false},
      {"items differ", {{u"a", 1}}, {{u"a", 0}}, false},
      {"both empty", {}, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Two tables with equally named columns but their own IDs, as after a transfer.
    auto mineTable = TableWith({u"a", u"b"});
    auto theirTable = TableWith({u"a", u"b"});
    TestIndex* mine = IndexOn(*mineTable, c.mine);
    TestIndex* theirs = IndexOn(*theirTable, c.theirs);
    // Name and uniqueness are made to differ in each case, so the cases expected to be equal also
    // show that neither takes part in the comparison.
    theirs->SetName(u"another name");
    theirs->unique = 1;
    EXPECT_EQ(*mine == *theirs, c.equal);
    EXPECT_EQ(*mine != *theirs, !c.equal);
    // Asked from the other side as well, since a check that covered only one index's columns would
    // give different answers for the two directions.
    EXPECT_EQ(*theirs == *mine, c.equal);
  }
}

TEST(IndexInfo, EqualityEdgesOfOwnersAndUnknownColumns) {
  auto table = TableWith({u"a"});
  TestIndex* owned = IndexOn(*table, {{u"a", 1}});

  TestIndex loose;  // no owner: counts as equal to anything of its kind
  // This ID names no column, and without a table it could not be resolved anyway. Comparison is
  // therefore not symmetric here: the result depends on which side has the owner.
  loose.AddIndexField(new TestIndexField(u"{whatever}"));
  EXPECT_TRUE(loose == *owned);
  EXPECT_FALSE(*owned == loose) << "my column needs a counterpart in an owned index";

  // Has the same name as the indexed column but is another kind of object, which is enough to make
  // it unequal.
  TestField notAnIndex(u"a");
  CQVObjectInfo& column = notAnIndex;
  EXPECT_FALSE(owned->operator==(column));
  EXPECT_TRUE(owned->operator!=(column));

  // Items whose ID names no column of their table are passed over.
  auto otherTable = TableWith({u"a"});
  TestIndex* other = IndexOn(*otherTable, {{u"a", 1}});
  // Added after IndexOn has filled the IDs, so the made-up one stays. The two indexes now hold one
  // and two items, yet are equal in both directions.
  other->AddIndexField(new TestIndexField(u"{not a column}", 0));
  EXPECT_TRUE(*owned == *other);
  EXPECT_TRUE(*other == *owned);
}

TEST(IndexInfo, SelectionChangeReachesTheTable) {
  auto table = TableWith({u"a"});
  TestIndex* ix = IndexOn(*table, {{u"a", 1}});
  EXPECT_EQ(table->GetCopyIndexes(), 1);
  // This is the table's only index, so clearing it leaves none selected and the table's own flag
  // follows; selecting it again brings the flag back.
  ix->SetSelected(0);
  EXPECT_EQ(ix->GetSelected(), 0);
  EXPECT_EQ(table->GetCopyIndexes(), 0) << "the table saw that no index is selected";
  ix->SetSelected(1);
  EXPECT_EQ(table->GetCopyIndexes(), 1);
}

TEST(IndexInfo, EngineChecksShortenTheNameFirstAndThenCheckSymbols) {
  struct Case {
    const char* label;
    std::u16string name;
    unsigned short lowerCase;
    int max;
    std::u16string stored;
    QVTypeErrors result;
  };
  const std::u16string seventy(70, u'x');
  // The limit is applied before the symbols are checked. With 64 letters and a bar, a limit of 70
  // cuts nothing and the bar is reported; a limit of 64 removes the bar and the name passes. In
  // case mode 1, abcdef reads as ABCDEF, and the cut form ABC is what gets stored. A limit of -1
  // means no cut.
  const Case cases[] = {
      {"long name cut", seventy, 0, 64, std::u16string(64, u'x'), ErrNone},
      {"cut keeps the case mode's form", u"abcdef", 1, 3, u"ABC", ErrNone},
      {"short enough", u"abc", 0, 3, u"abc", ErrNone},
      {"no limit", seventy, 0, -1, seventy, ErrNone},
      {"cut, then forbidden", std::u16string(64, u'x') + u"|", 0, 70, std::u16string(64, u'x') + u"|",
       ErrForbiddenSymbol},
      {"symbol cut away", std::u16string(64, u'x') + u"|", 0, 64, std::u16string(64, u'x'), ErrNone},
      {"full stop allowed", u"a.b", 0, 64, u"a.b", ErrNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CQVDatabaseInfo database;
    // The full stop is listed as a forbidden symbol too, yet the case a.b must pass: index names
    // are exempt from that one.
    database.SetGarbageSymbols(u"|.");
    auto* table = database.AddTable(TableWith({u"a"}));
    auto index = std::make_unique<TestIndex>();
    index->SetName(c.name);
    index->SetLowerCase(c.lowerCase);
    index->maxNameLength = c.max;
    auto* ix = table->AddIndex(std::move(index));
    // The check also shortens the stored name, so it has to run before the name is compared.
    EXPECT_EQ(ix->GetCorrect(), c.result);
    // Back to mode 0, so that GetName shows the characters as stored instead of converting them
    // for the case mode.
    ix->SetLowerCase(0);
    EXPECT_EQ(ix->GetName(), c.stored);
  }
}
