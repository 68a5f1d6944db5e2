#include "base/text.h"

#include <gtest/gtest.h>

#include <climits>

#include "base/format.h"

using qv::Utf16ToUtf8;
using qv::Utf8ToUtf16;

// A byte outside every well-formed sequence becomes U+DC00 + byte on its own, so the bytes
// after it are read afresh: a quote or a backslash after a bad lead byte (an _latin1'\xE4'
// literal in a view the server hands out, a binary default in SHOW CREATE TABLE) stays a
// quote or a backslash, and encoding gives every byte back.
TEST(Utf8, DecodesWellFormedSequencesAndKeepsEveryOtherByte) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  const Case cases[] = {
      {"abc", u"abc"},
      {"\xc3\xa9", u"\u00e9"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},  // four bytes: one surrogate pair
      {"\xa9", u"\xdca9"},                  // stray continuation byte
      {"a\xe2\x82", u"a\xdce2\xdc82"},      // three-byte lead cut short by the end
      {"\xf8\x41",
       u"\xdcf8"
       u"A"},                         // invalid lead
      {"\xc3\x29", u"\xdcc3)"},       // a lead before a byte that is no continuation
      {"\xc0\xa7", u"\xdcc0\xdca7"},  // an overlong quote is no quote
      {"\xe0\x80\xaf", u"\xdce0\xdc80\xdcaf"},
      {"\xed\xa0\x80", u"\xdced\xdca0\xdc80"},  // an encoded surrogate
      {"\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"},
      {"_latin1'\xe4' AS `l`", u"_latin1'\xdce4' AS `l`"},
      {"'\xe4\\'", u"'\xdce4\\'"},
      {"'\xff\x5c\x5c''", u"'\xdcff\\\\''"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(c.in)), c.in) << c.in;
  }
  // Every byte alone and after every lead byte comes back.
  for (int lead = 0x80; lead <= 0xff; ++lead)
    for (int next = 0; next <= 0xff; ++next) {
      const std::string bytes = {static_cast<char>(lead), static_cast<char>(next), '\''};
      const std::u16string units = Utf8ToUtf16(bytes);
      ASSERT_EQ(Utf16ToUtf8(units), bytes) << lead << " " << next;
      ASSERT_EQ(units.back(), u'\'') << lead << " " << next;
    }
}

TEST(Utf8, EncodesUnitsAndSurrogatePairs) {
  EXPECT_EQ(Utf16ToUtf8(u"\u0080"), "\xc2\x80");
  EXPECT_EQ(Utf16ToUtf8(u"\u0800"), "\xe0\xa0\x80");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xf0\x9f\x98\x80");
  EXPECT_EQ(Utf16ToUtf8(u"\U0010FFFF"), "\xf4\x8f\xbf\xbf");
  const std::u16string lone(1, char16_t(0xd800));
  EXPECT_EQ(Utf16ToUtf8(lone), "\xed\xa0\x80");
  const std::u16string all = u"x\u00e9\u20ac\U0001D11E\U0010FFFF";
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(all)), all);
}

TEST(Utf8, TellsWellFormedBytes) {
  struct Case {
    std::string bytes;
    bool wellFormed;
  };
  const Case cases[] = {
      {"", true},
      {std::string("a\0b", 3), true},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", true},
      {"\xc3", false},              // cut short
      {"\x80", false},              // stray continuation
      {"\xc0\xaf", false},          // overlong
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xf0\x9f\x98", false},      // four-byte form cut short
      {"\xe2\x28\xa1", false},      // bad continuation
      // Long runs of ASCII before, between and after the other characters.
      {"0123456789abcdef\xc3\xa9"
       "0123456789abcdefg",
       true},
      {"\xc3\xa9"
       "0123456789abcdefgh\xe2\x82\xac"
       "01234567",
       true},
      {"0123456789abcdef\xc3", false},
      {"0123456789abcdefghij\x80"
       "0123456789",
       false},
      {"\xc3\xa9"
       "01234567"
       "\xed\xa0\x80"
       "01234567",
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::IsWellFormedUtf8(c.bytes), c.wellFormed) << c.bytes.size();
}

TEST(Text, TrimsAndComparesNamesWithoutCase) {
  EXPECT_EQ(qv::Trim(u"  \tName \r\n"), u"Name");
  EXPECT_EQ(qv::Trim(u"   "), u"");
  EXPECT_TRUE(qv::EqualsNoCase(u"Straße", u"STRAßE"));
  EXPECT_TRUE(qv::EqualsNoCase(u"ДАННЫЕ", u"данные"));
  EXPECT_FALSE(qv::EqualsNoCase(u"abc", u"abd"));
  EXPECT_EQ(qv::ToUpper(u"émile"), u"ÉMILE");
  EXPECT_EQ(qv::ToLower(u"ÉMILE"), u"émile");
}

TEST(Text, ReadsLeadingIntegersLeniently) {
  const struct {
    const char16_t* text;
    int value;
  } cases[] = {
      {u"11", 11},
      {u"10,2", 10},
      {u"  42x", 42},
      {u"-7", -7},
      {u"+8", 8},
      {u"", 0},
      {u"abc", 0},
      {u"-", 0},
      {u"5612-MariaDB", 5612},
      {u"99999999999999999999", INT_MAX},
      {u"-99999999999999999999", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::LeadingInt(c.text), c.value) << qv::ToAscii(c.text);
}

TEST(Format, FillsStatementTemplates) {
  EXPECT_EQ(qv::Format(u"Error %d: %s", 1045, u"Access denied"), u"Error 1045: Access denied");
  EXPECT_EQ(qv::Format(u"-- Created by %s %S", u"QV", "2026-12-22"), u"-- Created by QV 2026-12-22");
  EXPECT_EQ(qv::Format(u"%ld|%u|%i|%%|%05d|%-3s|", 1234567890123L, 7u, -3, 42, u"a"),
            u"1234567890123|7|-3|%|00042|a  |");
  EXPECT_EQ(qv::Format(u"%S", "\xc3\xa9"), u"\u00e9");
  EXPECT_EQ(qv::Format(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
}
