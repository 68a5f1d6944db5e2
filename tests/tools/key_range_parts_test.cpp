// Key ranges split a table's integer keys evenly into about a chunk of rows each, over the
// whole range of every integer type, and not at all where one read is as good.
#include "tools/qvconvert/key_range_parts.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace {

__int128 Integer(const std::u16string& text) {
  const bool negative = text[0] == u'-';
  __int128 value = 0;
  for (size_t i = negative ? 1 : 0; i < text.size(); ++i) value = value * 10 + (text[i] - u'0');
  return negative ? -value : value;
}

TEST(KeyRangeBounds, SplitEvenlyIntoAboutAChunkOfRowsEach) {
  struct Case {
    const char16_t* lowest;
    const char16_t* highest;
    long long rows;
    int chunk;
    size_t parts;           // 1: not split
    const char16_t* first;  // the first bound, when split
  };
  const Case cases[] = {
      {u"1", u"1000000", 1000000, 30000, 34, u"29413"},
      {u"1", u"1000000", 59999, 30000, 1, nullptr},  // fewer than two chunks: one read
      {u"1", u"1000000", 60000, 30000, 2, u"500001"},
      {u"-100", u"99", 200, 50, 4, u"-50"},
      {u"5", u"7", 1000000, 10, 3, u"6"},  // no more ranges than keys
      {u"42", u"42", 1000000, 10, 1, nullptr},
      {u"0", u"18446744073709551615", 1000000, 1000, 1000, u"18446744073709552"},
      {u"-9223372036854775808", u"9223372036854775807", 4, 1, 4, u"-4611686018427387904"},
      {u"", u"", 1000000, 10, 1, nullptr},  // an empty table: MIN and MAX are NULL
      {u"1.5", u"99", 1000000, 10, 1, nullptr},
      {u"99", u"1", 1000000, 10, 1, nullptr},
      {u"1", u"1000", 1000000, 0, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(qv::Utf16ToUtf8(c.lowest) + ".." + qv::Utf16ToUtf8(c.highest) + " rows " + std::to_string(c.rows));
    const std::vector<std::u16string> bounds = KeyRangeBounds(c.lowest, c.highest, c.rows, c.chunk);
    ASSERT_EQ(bounds.size() + 1, c.parts);
    if (bounds.empty()) continue;
    EXPECT_EQ(qv::Utf16ToUtf8(bounds.front()), qv::Utf16ToUtf8(c.first));
    // Rising, inside the keys, and as wide as each other (the last range may be narrower).
    __int128 before = Integer(c.lowest);
    const __int128 width = Integer(bounds.front()) - before;
    for (const std::u16string& bound : bounds) {
      const __int128 at = Integer(bound);
      EXPECT_EQ(at - before, width);
      EXPECT_LE(at, Integer(c.highest));
      before = at;
    }
    EXPECT_LE(Integer(c.highest) - before + 1, width);
  }
}

TEST(KeyRangeRows, FewerRowsToARangeWhereRowsAreLarge) {
  struct Case {
    int chunk;
    long long rows, bytes;
    int want;
  };
  const Case cases[] = {
      {30000, 1000000, 150000000, 30000},       // small rows: a chunk
      {30000, 1000, 10LL << 30, 6},             // 10 MB rows: six to a range
      {30000, 10, 100LL << 30, 1},              // rows larger than a range: one each
      {30000, 100000, 64LL << 20 << 2, 25003},  // 2.7 KB rows
      {30000, 0, 0, 30000},                     // an empty table, or no estimate
      {500, 1000000, 1000000, 500},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KeyRangeRows(c.chunk, c.rows, c.bytes), c.want) << c.rows << " rows of " << c.bytes << " bytes";
}

}  // namespace
