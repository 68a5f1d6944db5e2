/*
 * Checks single filter conditions first, then the filter that holds them: default state, deep
 * copies, the joined query text, a round trip through an in-memory store and the error numbers for
 * bad calls. A filter takes conditions as raw heap pointers and hands them back by position,
 * starting at 0. Serialize writes to the store and UnSerialize reads it back; for a filter the
 * reading side also takes a factory, which makes the condition objects. The round trips check that
 * the store ends at depth 0, because the same store is read right after it was written.
 */
#include "core/filter_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/filter_item_info.h"
#include "engine/mysql_exception.h"
#include "tests/core/description_doubles.h"
#include "tests/support/memory_store.h"

using qvtest::MemoryStore;
using qvtest::TestFactory;
using qvtest::TestFilter;
using qvtest::TestFilterItem;

namespace {

// Elements of an initializer list are const and end with the call, so the filter is given heap
// clones and keeps those.
std::unique_ptr<TestFilter> FilterOf(std::initializer_list<TestFilterItem> items) {
  auto filter = std::make_unique<TestFilter>();
  for (const auto& item : items) filter->AddCondition(item.Clone());
  return filter;
}

}  // namespace

TEST(FilterItemInfo, StartsAsAnAndConditionOnNoColumnWithANullValue) {
  TestFilterItem item;
  EXPECT_EQ(item.GetFieldID(), u"");
  EXPECT_EQ(item.GetCondition(), 0);
  EXPECT_EQ(item.GetConditionAdd(), 0);
  EXPECT_TRUE(item.GetValue()->IsNull());
  EXPECT_EQ(item.GetHostValue(), 0);
}

// The aux block is compared on its own, by length and bytes, so the test does not rely on the
// value's operator== looking at it.
TEST(FilterItemInfo, CopiesEveryMemberWithTheValuesAuxBlock) {
  TestFilterItem item(u"price", 4, 1);
  item.SetHostValue(17);
  item.GetValue()->SetWideString(u"10", DataTypeNumber);
  item.GetValue()->SetAuxData("aux", 3);

  std::unique_ptr<CQVFilterItemInfo> copy(item.Clone());
  EXPECT_EQ(copy->GetFieldID(), u"price");
  EXPECT_EQ(copy->GetCondition(), 4);
  EXPECT_EQ(copy->GetConditionAdd(), 1);
  EXPECT_EQ(copy->GetHostValue(), 17);
  EXPECT_TRUE(*copy->GetValue() == *item.GetValue());
  unsigned auxLength = 0;
  const char* aux = copy->GetValue()->GetAuxData(auxLength);
  // Stops the test on a wrong length, because the memcmp below reads three bytes from aux.
  ASSERT_EQ(auxLength, 3u);
  EXPECT_EQ(std::memcmp(aux, "aux", 3), 0);
}

// Each case is written, checked in the raw store and read into a fresh item. "empty text" and
// "null" look alike as text, so the pair shows that the stored form keeps them apart.
TEST(FilterItemInfo, WritesItsKeysAndItsValueSection) {
  struct Case {
    const char* label;
    bool null;
    std::u16string text;
    int kind;
  };
  const Case cases[] = {
      {"text", false, u"abc", DataTypeString},
      {"number", false, u"1.5", DataTypeNumber},
      {"empty text", false, u"", DataTypeString},
      {"null", true, u"", DataTypeNumber},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TestFilterItem item(u"col", 3, 1);
    // A null value gets its kind through SetType alone. SetWideString would make it non-null, even
    // with an empty text.
    if (c.null)
      item.GetValue()->SetType(c.kind);
    else
      item.GetValue()->SetWideString(c.text, c.kind);

    MemoryStore store;
    item.Serialize(&store);
    EXPECT_EQ(store.Depth(), 0u);
    EXPECT_EQ(store.Root().strings.at(u"FieldID"), u"col");
    EXPECT_EQ(store.Root().ints.at(u"Condition"), 3);
    EXPECT_EQ(store.Root().ints.at(u"ConditionAdd"), 1);
    const auto* value = store.At({u"Value"});
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->ints.at(u"IsNULL"), c.null ? 1 : 0);
    // A null value stores its flag but no text key; an empty text does store the key. With u"" and
    // null false the count is 1, with null true it is 0.
    EXPECT_EQ(value->strings.count(u"Value"), c.null ? 0u : 1u);

    TestFilterItem back;
    // Set before reading, so that a read which reset or overwrote the host value would show up
    // below.
    back.SetHostValue(5);
    back.UnSerialize(&store);
    EXPECT_EQ(store.Depth(), 0u);
    EXPECT_EQ(back.GetFieldID(), u"col");
    EXPECT_EQ(back.GetCondition(), 3);
    EXPECT_EQ(back.GetConditionAdd(), 1);
    EXPECT_EQ(back.GetValue()->IsNull(), c.null);
    EXPECT_EQ(back.GetValue()->GetType(), c.kind);
    if (!c.null) {
      EXPECT_EQ(std::u16string(back.GetValue()->GetWideString()), c.text);
    }
    EXPECT_EQ(back.GetHostValue(), 5) << "the host value is not stored";
  }
}

TEST(FilterItemInfo, ReadsDefaultsForMissingKeys) {
  MemoryStore store;
  // Leaves an empty Value section behind, so the section exists and just the keys are missing.
  store.EnterSection(u"Value", 1);
  store.LeaveSection();
  // Starts from values that differ from the defaults. A read that skipped missing keys would leave
  // u"x", 5 and 1 in place and fail.
  TestFilterItem item(u"x", 5, 1);
  item.GetValue()->SetWideString(u"old", DataTypeString);
  item.UnSerialize(&store);
  EXPECT_EQ(item.GetFieldID(), u"");
  EXPECT_EQ(item.GetCondition(), 0);
  EXPECT_EQ(item.GetConditionAdd(), 0);
  // The value follows the value type's own read defaults: an empty text of no kind.
  ASSERT_FALSE(item.GetValue()->IsNull());
  EXPECT_EQ(std::u16string(item.GetValue()->GetWideString()), u"");
  EXPECT_EQ(item.GetValue()->GetType(), -1);
}

TEST(FilterInfo, JoinsConditionTextsWithAndOrByConditionAdd) {
  struct Case {
    const char* label;
    std::vector<TestFilterItem> items;
    std::u16string text;
  };
  // A join belongs to the condition that follows it. In "or, then and", b carries 1 and c carries
  // 0, so the text is a#4, then OR b#0, then AND c#2. No brackets are added, and the first
  // condition's own join is dropped.
  const Case cases[] = {
      {"empty", {}, u""},
      {"one", {TestFilterItem(u"a", 0, 1)}, u"a#0"},  // the first condition's join is not written
      {"and", {TestFilterItem(u"a", 0), TestFilterItem(u"b", 1, 0)}, u"a#0 AND b#1"},
      {"or, then and",
       {TestFilterItem(u"a", 4), TestFilterItem(u"b", 0, 1), TestFilterItem(u"c", 2, 0)},
       u"a#4 OR b#0 AND c#2"},
      {"any non-zero join is or", {TestFilterItem(u"a", 0), TestFilterItem(u"b", 0, -3)}, u"a#0 OR b#0"},
  };
  for (const auto& c : cases) {
    TestFilter filter;
    for (const auto& item : c.items) filter.AddCondition(item.Clone());
    EXPECT_EQ(filter.BuildQuery(), c.text) << c.label;
  }
}

TEST(FilterInfo, CopiesTextFlagAndClonesOfTheConditions) {
  auto filter = FilterOf({TestFilterItem(u"a", 1), TestFilterItem(u"b", 2, 1)});
  filter->SetSQLQuery(u"id > 3");
  filter->SetUseSQLQuery(1);

  std::unique_ptr<CQVFilterInfo> copy(filter->Clone());
  EXPECT_EQ(copy->GetSQLQuery(), u"id > 3");
  EXPECT_EQ(copy->GetUseSQLQuery(), 1);
  // The loop below dereferences positions 0 and 1, so a wrong count has to end the test here.
  ASSERT_EQ(copy->GetConditionCount(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(copy->GetCondition(i), filter->GetCondition(i)) << "conditions are cloned, not shared";
    EXPECT_EQ(copy->GetCondition(i)->GetFieldID(), filter->GetCondition(i)->GetFieldID());
  }
  // The original goes first: if the copy still pointed at its conditions, BuildQuery would now
  // read freed memory.
  filter.reset();
  EXPECT_EQ(copy->BuildQuery(), u"a#1 OR b#2");
}

TEST(FilterInfo, WritesNumberedConditionSectionsAndReadsThemBackInOrder) {
  auto filter = FilterOf({TestFilterItem(u"first", 1), TestFilterItem(u"second", 5, 1)});
  filter->GetCondition(1)->GetValue()->SetWideString(u"v", DataTypeString);
  filter->SetSQLQuery(u"a = 1");

  MemoryStore store;
  filter->Serialize(&store);
  EXPECT_EQ(store.Depth(), 0u);
  EXPECT_EQ(store.Root().strings.at(u"SQLQuery"), u"a = 1");
  EXPECT_EQ(store.Root().ints.at(u"UseSQLQuery"), 0);
  std::vector<std::u16string> names;
  for (const auto& child : store.Root().children) names.push_back(child.first);
  // Section names count from 1 while positions count from 0, so the condition at position 0 is in
  // Condition1. Comparing the whole list also catches an extra section.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Condition1", u"Condition2"}));

  TestFactory factory;
  TestFilter back;
  // The stale condition and the flag 1 must both be gone after reading. If reading only appended,
  // the count would be 3 and u"stale" would come first.
  back.AddCondition(new TestFilterItem(u"stale", 0));
  back.SetUseSQLQuery(1);
  back.UnSerialize(&store, &factory);
  EXPECT_EQ(store.Depth(), 0u);
  EXPECT_EQ(factory.lastKind, qvtest::kTestDBType) << "conditions are made for the filter's own kind";
  EXPECT_EQ(back.GetSQLQuery(), u"a = 1");
  EXPECT_EQ(back.GetUseSQLQuery(), 0);
  ASSERT_EQ(back.GetConditionCount(), 2) << "reading replaces the previous conditions";
  EXPECT_EQ(back.GetCondition(0)->GetFieldID(), u"first");
  EXPECT_EQ(back.GetCondition(1)->GetFieldID(), u"second");
  EXPECT_EQ(back.GetCondition(1)->GetConditionAdd(), 1);
  EXPECT_EQ(std::u16string(back.GetCondition(1)->GetValue()->GetWideString()), u"v");
}

// Reading is a full replacement even when nothing is stored: the old condition and the old text
// are dropped instead of being kept for lack of keys.
TEST(FilterInfo, ReadingAnEmptySectionGivesAnEmptyFilter) {
  MemoryStore store;
  TestFilter filter;
  filter.AddCondition(new TestFilterItem(u"x", 0));
  filter.SetSQLQuery(u"old");
  filter.UnSerialize(&store, nullptr);  // no child sections: no factory needed
  EXPECT_EQ(filter.GetConditionCount(), 0);
  EXPECT_EQ(filter.GetSQLQuery(), u"");
  EXPECT_EQ(filter.GetUseSQLQuery(), 0);
}

TEST(FilterInfo, RefusesBadArgumentsWithTheEngineException) {
  TestFilter filter;
  // Gives the error number of the thrown engine exception, or 0 if the call returns normally.
  // Exceptions of other types are not caught and fail the test.
  auto number = [](auto&& call) {
    try {
      call();
    } catch (const CQVMySQLException& e) {
      return e.GetErrNumber();
    }
    return 0;
  };
  EXPECT_EQ(number([&] { filter.AddCondition(nullptr); }), 7);
  EXPECT_EQ(number([&] { filter.RemoveCondition(0); }), 7);
  EXPECT_EQ(number([&] { filter.Serialize(nullptr); }), 7);
  // Reading a position outside the list gives null, while removing at such a position throws.
  EXPECT_EQ(filter.GetCondition(0), nullptr);
  EXPECT_EQ(filter.GetCondition(-1), nullptr);

  // A stored condition needs a factory, and one that knows the filter's kind.
  MemoryStore store;
  // One empty Condition1 section is enough to make UnSerialize ask for a condition object.
  store.EnterSection(u"Condition1", 1);
  store.LeaveSection();
  EXPECT_EQ(number([&] { filter.UnSerialize(&store, nullptr); }), 7);
  // Stands for a factory that does not know the kind: it returns null. That gives error 4, whereas
  // having no factory at all gives 7.
  struct NoItems : TestFactory {
    CQVFilterItemInfo* CreateFilterItemInfo(int) override { return nullptr; }
  } noItems;
  EXPECT_EQ(number([&] { filter.UnSerialize(&store, &noItems); }), 4);
  // Both reads failed after a condition section was found, yet the store is back at its root.
  // Otherwise the second read would have started from inside a section.
  EXPECT_EQ(store.Depth(), 0u);
}

TEST(FilterInfo, RemovesConditionsByPosition) {
  auto filter = FilterOf({TestFilterItem(u"a", 0), TestFilterItem(u"b", 0), TestFilterItem(u"c", 0, 1)});
  // With b gone, c still carries its own join of 1, so the text becomes a#0 OR c#0.
  filter->RemoveCondition(1);
  EXPECT_EQ(filter->BuildQuery(), u"a#0 OR c#0");
  filter->ClearConditions();
  EXPECT_EQ(filter->GetConditionCount(), 0);
}
