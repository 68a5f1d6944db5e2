// How qvconvert sync groups history_store's entries: entries naming a common key (as src or
// dest) form one group, whole groups form batches, the groups still as read are told from those
// that changed, and a batch's keys are parsed once each, a statement's worth per group.
#include "tools/qvconvert/sync_entry_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "tools/qvconvert/sync_statements.h"

namespace {

using qvsync::Entry;

std::u16string K(int id) { return u"<id>" + qv::Utf8ToUtf16(std::to_string(id)) + u"</id>"; }
Entry E(int src, int dest, int state) { return Entry{u"2026-01-01 00:00:00", K(src), K(dest), state}; }

// A group written as the src keys of its entries, in order.
std::vector<std::vector<int>> Sources(const std::vector<std::vector<Entry>>& groups) {
  std::vector<std::vector<int>> out;
  for (const auto& group : groups) {
    out.emplace_back();
    for (const Entry& entry : group) out.back().push_back(std::stoi(qv::Utf16ToUtf8(entry.src.substr(4))));
  }
  return out;
}

TEST(SyncEntryGroups, EntriesNamingACommonKeyAreOneGroup) {
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::vector<std::vector<int>> groups;
  };
  const Case cases[] = {
      {"unrelated rows", {E(1, 1, 2), E(2, 2, 3), E(3, 3, 1)}, {{1}, {2}, {3}}},
      {"a key change and the row now at its old key", {E(5, 1, 2), E(1, 1, 1)}, {{5, 1}}},
      {"two rows that swapped keys", {E(1, 2, 2), E(2, 1, 2)}, {{1, 2}}},
      {"a chain of moves joins through dests", {E(3, 2, 2), E(9, 9, 3), E(2, 1, 2), E(1, 7, 2)}, {{3, 2, 1}, {9}}},
      {"groups keep the order of their first entries",
       {E(4, 4, 3), E(8, 6, 2), E(6, 4, 2), E(7, 7, 1)},
       {{4, 8, 6}, {7}}},
      {"no entries", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Sources(qvsync::Groups(c.entries)), c.groups);
  }
}

TEST(SyncEntryGroups, BatchesTakeWholeGroups) {
  const auto groups = [](std::vector<int> sizes) {
    std::vector<std::vector<Entry>> out;
    int key = 0;
    for (const int size : sizes) {
      out.emplace_back();
      for (int i = 0; i < size; ++i, ++key) out.back().push_back(E(key + 1, key + 1, 2));
    }
    return out;
  };
  const auto sizes = [](const std::vector<std::vector<Entry>>& batches) {
    std::vector<size_t> out;
    for (const auto& batch : batches) out.push_back(batch.size());
    return out;
  };
  EXPECT_EQ(sizes(qvsync::Batches(groups({2, 2, 3, 1, 4}), 4, 4)), (std::vector<size_t>{4, 4, 4}));
  // A group larger than a batch is a batch of its own, never split.
  EXPECT_EQ(sizes(qvsync::Batches(groups({1, 6, 1}), 4, 4)), (std::vector<size_t>{1, 6, 1}));
  EXPECT_EQ(sizes(qvsync::Batches(groups({1, 1, 1}), 1, 1)), (std::vector<size_t>{1, 1, 1}));
  EXPECT_TRUE(qvsync::Batches({}, 10, 10).empty());
  // A first batch of a quarter, the next ones twice the one before, up to the size.
  EXPECT_EQ(sizes(qvsync::Batches(groups({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}), 4, 1)),
            (std::vector<size_t>{1, 2, 4, 4, 1}));
  EXPECT_EQ(sizes(qvsync::Batches(groups({3, 1, 2, 2}), 4, 1)), (std::vector<size_t>{3, 1, 4}));
  EXPECT_EQ(sizes(qvsync::Batches(groups({1, 1, 1}), 4, 0)), (std::vector<size_t>{1, 2}));
  // The entries keep their order.
  EXPECT_EQ(Sources(qvsync::Batches(groups({2, 1}), 10, 10)), (std::vector<std::vector<int>>{{1, 2, 3}}));
}

TEST(SyncEntryGroups, OnlyGroupsStillAsReadAreApplied) {
  const bool all[4] = {false, true, true, true};
  const bool noDeletes[4] = {false, true, true, false};
  const std::vector<Entry> read = {E(5, 1, 2), E(1, 1, 1), E(2, 2, 3), E(3, 3, 2)};
  struct Case {
    const char* what;
    std::vector<Entry> current;
    const bool* enabled;
    std::vector<std::vector<int>> unchanged, left;
  };
  const Entry changedTime{u"2026-01-01 00:00:01", K(3), K(3), 2};
  const Case cases[] = {
      {"all as read", read, all, {{5, 1}, {2}, {3}}, {}},
      {"an entry's state changed", {E(5, 1, 2), E(1, 1, 3), E(2, 2, 3), E(3, 3, 2)}, all, {{2}, {3}}, {{5, 1}}},
      {"an entry's time changed", {E(5, 1, 2), E(1, 1, 1), E(2, 2, 3), changedTime}, all, {{5, 1}, {2}}, {{3}}},
      {"an entry forgotten meanwhile", {E(5, 1, 2), E(2, 2, 3), E(3, 3, 2)}, all, {{2}, {3}}, {{5, 1}}},
      {"an entry added at a key of a group",
       {E(5, 1, 2), E(1, 1, 1), E(2, 2, 3), E(3, 3, 2), E(2, 9, 2)},
       all,
       {{5, 1}, {3}},
       {{2}}},
      {"an entry of another key added",
       {E(5, 1, 2), E(1, 1, 1), E(2, 2, 3), E(3, 3, 2), E(8, 8, 1)},
       all,
       {{5, 1}, {2}, {3}},
       {}},
      // A delete the options leave out is never applied, so it holds no group back.
      {"an entry of a state left out",
       {E(5, 1, 2), E(1, 1, 1), E(2, 2, 3), E(3, 3, 2), E(2, 9, 3)},
       noDeletes,
       {{5, 1}, {3}},
       {{2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Entry> left;
    const std::vector<Entry> unchanged = qvsync::Unchanged(read, c.current, c.enabled, left);
    std::vector<std::vector<int>> unchangedKeys, leftKeys;
    for (const auto& group : qvsync::Groups(unchanged)) unchangedKeys.push_back(Sources({group})[0]);
    for (const auto& group : qvsync::Groups(left)) leftKeys.push_back(Sources({group})[0]);
    EXPECT_EQ(unchangedKeys, c.unchanged);
    EXPECT_EQ(leftKeys, c.left);
  }
}

TEST(SyncEntryGroups, NarrowEntriesSayLessThanTheRowsAtTheirKeys) {
  EXPECT_TRUE(qvsync::Narrow(E(1, 1, 1)));
  EXPECT_TRUE(qvsync::Narrow(E(2, 1, 1)));
  EXPECT_TRUE(qvsync::Narrow(E(2, 1, 2)));
  EXPECT_FALSE(qvsync::Narrow(E(1, 1, 2)));
  EXPECT_FALSE(qvsync::Narrow(E(1, 1, 3)));
}

TEST(SyncEntryGroups, KeysAreParsedOnceEachAStatementsWorthPerGroup) {
  const std::vector<std::u16string> columns = {u"id"};
  const auto groups = qvsync::EntryKeyGroups({E(3, 1, 2), E(1, 1, 1), E(2, 2, 3)}, columns);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].texts, (std::vector<std::u16string>{K(1), K(2), K(3)}));
  ASSERT_EQ(groups[0].keys.size(), 3u);
  EXPECT_EQ(groups[0].keys[2], (KeyValues{u"3"}));

  std::vector<std::u16string> texts;
  for (int i = 0; i < 2500; ++i) texts.push_back(u"<a>" + qv::Utf8ToUtf16(std::to_string(i)) + u"</a><b null=\"1\"/>");
  const auto many = qvsync::KeyGroupsOf(texts, {u"a", u"b"});
  ASSERT_EQ(many.size(), 3u);
  EXPECT_EQ(many[0].texts.size(), qvsync::kKeysPerStatement);
  EXPECT_EQ(many[2].texts.size(), 500u);
  EXPECT_EQ(many[0].keys[0], (KeyValues{u"0", std::nullopt}));
}

// A key of one column is read from its tags alone, whatever its value holds; a text that is not
// the column's is refused.
TEST(SyncEntryGroups, KeyTextsOfOneColumn) {
  struct Case {
    const char16_t* text;
    std::optional<std::u16string> value;
  };
  const Case cases[] = {
      {u"<id>42</id>", u"42"},       {u"<id></id>", u""},         {u"<id></id></id>", u"</id>"},
      {u"<id><id>x</id>", u"<id>x"}, {u"<id>NULL</id>", u"NULL"}, {u"<id null=\"1\"/>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qv::Utf16ToUtf8(c.text));
    EXPECT_EQ(ParseKeyText(c.text, {u"id"}), (KeyValues{c.value}));
  }
  for (const char16_t* wrong :
       {u"<idx>1</idx>", u"<id>1</ID>", u"<id>1", u"<i>1</i>", u"<id null=\"1\"/>x", u"</id>"}) {
    SCOPED_TRACE(qv::Utf16ToUtf8(wrong));
    EXPECT_ANY_THROW(ParseKeyText(wrong, {u"id"}));
  }
}

}  // namespace
