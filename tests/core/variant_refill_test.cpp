// A value refilled again and again (a cursor's value slot): every refill holds exactly its
// own bytes and terminator, whatever the value held before, also when the new bytes come from
// the value itself.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/enums.h"
#include "core/variant.h"

namespace {

std::string Bytes(const CQVVariant& v) {
  unsigned length = 0;
  const char* data = v.GetData(length);
  return data ? std::string(data, length) : std::string("<null>");
}

TEST(VariantRefill, EachRefillHoldsItsOwnBytes) {
  CQVVariant v;
  const std::vector<std::string> fills = {
      std::string(300, 'a'), "short", std::string("a\0b", 3), "", std::string(40, 'z'),
      std::string(41, 'y'),  "x",     std::string(5000, 'q')};
  for (const std::string& fill : fills) {
    v.SetString(fill.data(), static_cast<unsigned>(fill.size()), CharSetUTF8, DataTypeString);
    ASSERT_EQ(Bytes(v), fill);
    // Two zero bytes follow the data, so it also reads as zero-terminated text.
    unsigned length = 0;
    const char* data = v.GetData(length);
    EXPECT_EQ(data[length], '\0');
    EXPECT_EQ(data[length + 1], '\0');
    EXPECT_EQ(v.GetCharSet(), CharSetUTF8);
    EXPECT_EQ(v.GetType(), DataTypeString);
  }
  v.SetBinary("\x01\x02", 2, DataTypeBinary);
  EXPECT_EQ(Bytes(v), "\x01\x02");
  EXPECT_EQ(v.GetCharSet(), CharSetASCII);
  v.SetString(nullptr, 0, CharSetUTF8, DataTypeNumber);
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(v.GetType(), DataTypeNumber);
}

TEST(VariantRefill, ConversionsFollowTheNewBytes) {
  CQVVariant v;
  v.SetString("caf\xC3\xA9", 5, CharSetUTF8, DataTypeString);
  EXPECT_EQ(std::u16string(v.GetWideString()), u"caf\u00e9");
  v.SetString("abc", 3, CharSetUTF8, DataTypeString);
  EXPECT_EQ(std::u16string(v.GetWideString()), u"abc");
}

TEST(VariantRefill, BytesFromTheValueItself) {
  CQVVariant v;
  v.SetString("hello world", 11, CharSetUTF8, DataTypeString);
  v.SetString(v.GetData() + 6, 5, CharSetUTF8, DataTypeString);
  EXPECT_EQ(Bytes(v), "world");
  v.SetString(v.GetData(), 3, CharSetUTF8, DataTypeString);
  EXPECT_EQ(Bytes(v), "wor");
}

}  // namespace
