#include "tools/qvconvert/text_round_trips.h"

#include <gtest/gtest.h>

TEST(TextRoundTrips, TellsASetWithTheEmptyMember) {
  struct Case {
    const char16_t* type;
    bool empty;
  };
  const Case cases[] = {
      {u"set('','a')", true},          {u"set('a','')", true},     {u"set('a','','b')", true},
      {u"set('a','b')", false},        {u"set('x''y')", false},    {u"set('''')", false},
      {u"set('a,b','''','c')", false}, {u"set('it''s','')", true}, {u"set()", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TextRoundTrips::HasEmptyMember(c.type), c.empty) << static_cast<int>(c.empty);
}

TEST(TextRoundTrips, NamesTheCharacterSetsThatDoNotMapBack) {
  EXPECT_NE(TextRoundTrips::ChangeOf(u"sjis").find("5C"), std::string::npos);
  EXPECT_NE(TextRoundTrips::ChangeOf(u"TIS620"), "");
  EXPECT_NE(TextRoundTrips::ChangeOf(u"armscii8"), "");
  for (const char16_t* charset : {u"utf8mb4", u"latin1", u"cp932", u"gbk", u"big5", u"ucs2", u"utf16", u"utf32"})
    EXPECT_EQ(TextRoundTrips::ChangeOf(charset), "");
}
