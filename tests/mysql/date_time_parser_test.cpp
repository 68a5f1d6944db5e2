#include "mysql/date_time_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/text.h"

using qv::DateOrder;

namespace {

struct Expected {
  bool read;
  int year, month, day, hour, minute, second;
};

void ExpectComponents(const CQVDateTimeParser& p, const Expected& e, const std::u16string& text) {
  SCOPED_TRACE(qv::ToAscii(text));
  EXPECT_EQ(p.read, e.read);
  EXPECT_EQ(p.year, e.year);
  EXPECT_EQ(p.month, e.month);
  EXPECT_EQ(p.day, e.day);
  EXPECT_EQ(p.hour, e.hour);
  EXPECT_EQ(p.minute, e.minute);
  EXPECT_EQ(p.second, e.second);
}

int ThisYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

}  // namespace

TEST(DateTimeParser, ReadsDatesTimesAndZeroParts) {
  const struct {
    const char16_t* text;
    DateOrder order;
    Expected expected;
  } cases[] = {
      {u"2001-02-03 10:11:12", DateOrder::MonthDayYear, {true, 2001, 2, 3, 10, 11, 12}},
      {u"  1999-12-31  ", DateOrder::DayMonthYear, {true, 1999, 12, 31, 0, 0, 0}},
      {u"10:20:30 2001-02-03", DateOrder::MonthDayYear, {true, 2001, 2, 3, 10, 20, 30}},
      {u"03/04/2003", DateOrder::MonthDayYear, {true, 2003, 3, 4, 0, 0, 0}},
      {u"03/04/2003", DateOrder::DayMonthYear, {true, 2003, 4, 3, 0, 0, 0}},
      // A date the text really holds on the day a time alone converts to stays a date.
      {u"1899-12-30 10:00:00", DateOrder::MonthDayYear, {true, 1899, 12, 30, 10, 0, 0}},
      // A time alone has no date.
      {u"0:0", DateOrder::MonthDayYear, {true, 0, 0, 0, 0, 0, 0}},
      {u"23:59", DateOrder::MonthDayYear, {true, 0, 0, 0, 23, 59, 0}},
      // Zero months and days, which the system conversion refuses, are read by substitution.
      {u"2001-00-00", DateOrder::MonthDayYear, {true, 2001, 0, 0, 0, 0, 0}},
      {u"2001-02-00 10:11:12", DateOrder::MonthDayYear, {true, 2001, 2, 0, 10, 11, 12}},
      {u"10:11:12 2001-00-05", DateOrder::MonthDayYear, {true, 2001, 0, 5, 10, 11, 12}},
      {u"00/00/2003", DateOrder::MonthDayYear, {true, 2003, 0, 0, 0, 0, 0}},
      {u"00/05/2003", DateOrder::MonthDayYear, {true, 2003, 0, 5, 0, 0, 0}},
      {u"00/05/2003", DateOrder::DayMonthYear, {true, 2003, 5, 0, 0, 0, 0}},
      // The other piece is 11, so 12 stands in for the zero and 11 stays.
      {u"11/00/2003", DateOrder::MonthDayYear, {true, 2003, 11, 0, 0, 0, 0}},
      {u"00/11/2003", DateOrder::DayMonthYear, {true, 2003, 11, 0, 0, 0, 0}},
      // Only the zero piece is replaced, not every text like it ("0" inside "10").
      {u"0/10/2001", DateOrder::MonthDayYear, {true, 2001, 0, 10, 0, 0, 0}},
      {u"2000-0-10", DateOrder::MonthDayYear, {true, 2000, 0, 10, 0, 0, 0}},
      // A valid date with an invalid time keeps its date; the time stays 0.
      {u"2001-02-00 25:00:00", DateOrder::MonthDayYear, {true, 2001, 2, 0, 0, 0, 0}},
      {u"2001-02-03 25:00:00", DateOrder::MonthDayYear, {true, 2001, 2, 3, 0, 0, 0}},
      // A negative time is not a zone; nothing converts it, and there is no date to read.
      {u"-10:11:12", DateOrder::MonthDayYear, {true, 0, 0, 0, 0, 0, 0}},
      // The conversion reads a year and a month as the first day; a month of 13 is a day.
      {u"2001-02", DateOrder::MonthDayYear, {true, 2001, 2, 1, 0, 0, 0}},
      {u"2001-13-00", DateOrder::MonthDayYear, {true, 2001, 0, 13, 0, 0, 0}},
  };
  for (const auto& c : cases) ExpectComponents(CQVDateTimeParser(c.text, c.order), c.expected, c.text);
}

TEST(DateTimeParser, StopsOnWhatItCannotRead) {
  const struct {
    const char16_t* text;
    Expected expected;
  } cases[] = {
      {u"", {false, 0, 0, 0, 0, 0, 0}},
      {u"   ", {false, 0, 0, 0, 0, 0, 0}},
      {u"abc", {false, 0, 0, 0, 0, 0, 0}},
      {u"Now()", {false, 0, 0, 0, 0, 0, 0}},
      {u"current_timestamp()", {false, 0, 0, 0, 0, 0, 0}},
      {u"10:11:12.5x", {false, 0, 0, 0, 0, 0, 0}},
      {u"2001-02-03 10:11:12 PM", {false, 0, 0, 0, 0, 0, 0}},
      // Both remaining pieces above 12: the year is read, month and day stay 0.
      {u"13/14/2003", {false, 2003, 0, 0, 0, 0, 0}},
      // No four-digit piece, or not three pieces: the conversion's values stay.
      {u"01/02/03", {false, 2003, 1, 2, 0, 0, 0}},
      {u"200-02-00", {false, 0, 0, 0, 0, 0, 0}},
      // The substitute does not convert either: only the year is known.
      {u"2001-02-30", {false, 2001, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) ExpectComponents(CQVDateTimeParser(c.text, DateOrder::MonthDayYear), c.expected, c.text);
}

TEST(DateTimeParser, DateWithoutYearKeepsTheGuessedYearButIsNotRead) {
  const CQVDateTimeParser p(u"3/4", DateOrder::MonthDayYear);
  ExpectComponents(p, {false, ThisYear(), 3, 4, 0, 0, 0}, u"3/4");
}

TEST(DateTimeParser, SeparatesZoneAndFraction) {
  const struct {
    const char16_t* text;
    const char16_t* timePart;
    const char16_t* fraction;
    const char16_t* zone;
    const char16_t* joined;
  } cases[] = {
      {u"12:30:45.123", u"12:30:45", u".123", u"", u"12:30:45"},
      {u"10:20:30+02", u"10:20:30", u"", u"+02", u"10:20:30"},
      {u"10:20:30-0500", u"10:20:30", u"", u"-0500", u"10:20:30"},
      {u"2001-02-03 10:20:30.5+01", u"10:20:30", u".5", u"+01", u"2001-02-03 10:20:30"},
      // A minus before the last plus is cut after it and replaces the zone.
      {u"10:20-01+02", u"10:20", u"", u"-01", u"10:20"},
      {u"-10:11:12", u"-10:11:12", u"", u"", u"-10:11:12"},
      {u"2001-02-03", u"", u"", u"", u"2001-02-03"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(qv::ToAscii(c.text));
    const CQVDateTimeParser p(c.text, DateOrder::MonthDayYear);
    EXPECT_TRUE(p.read);
    EXPECT_EQ(p.timePart, c.timePart);
    EXPECT_EQ(p.fraction, c.fraction);
    EXPECT_EQ(p.zone, c.zone);
    EXPECT_EQ(p.joinedText, c.joined);
    EXPECT_EQ(p.hasTime, *c.timePart != 0);
  }
  const CQVDateTimeParser p(u"12:30:45.123", DateOrder::MonthDayYear);
  ExpectComponents(p, {true, 0, 0, 0, 12, 30, 45}, u"12:30:45.123");
  EXPECT_FALSE(p.hasDate);
  EXPECT_EQ(p.input, u"12:30:45.123");
}

TEST(DateTimeParser, UsesTheUserLocaleOrder) {
  const char* old = std::getenv("LC_ALL");
  const std::string saved = old ? old : "";
  setenv("LC_ALL", "C", 1);
  const CQVDateTimeParser p(u"03/04/2003");
  if (old)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
  ExpectComponents(p, {true, 2003, 3, 4, 0, 0, 0}, u"03/04/2003");
}
