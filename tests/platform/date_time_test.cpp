/*
 * Checks reading dates and times from text and finding the field order that the user's locale
 * implies. A format string or the environment's locale yields a DateOrder, and DateTimeFromText
 * uses the order to settle which number is day, month or year. The output is written only on
 * success. The locale tests change process-wide environment variables, so they go through
 * ScopedEnv, which puts the old values back at the end of its scope.
 */
#include "platform/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "base/text.h"
#include "tests/support/temp_folder.h"

using qv::DateOrder;
using qv::DateTimeFromText;
using qv::DateTimeParts;

namespace {

// Expected year for dates written without one. It is taken in local time, and tm_year counts from
// 1900.
int ThisYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied at once, since setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
    setenv(name, value, 1);
  }
  // A variable that was not set before is removed rather than left empty, as the two can mean
  // different things.
  ~ScopedEnv() {
    if (hadOld_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Kept as a bare pointer, so the name must outlive the object; the callers here pass string
  // literals.
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

}  // namespace

TEST(DateTimeText, ReadsCommonNumericForms) {
  // With the year written last, YearMonthDay still puts month before day, so 03/04/2003 is 4 March
  // there. A month and year alone mean the first of that month.
  const struct {
    const char16_t* text;
    DateOrder order;
    DateTimeParts expected;
  } cases[] = {
      // A leading or trailing year of three or four digits wins over the locale's order.
      {u"2001-02-03", DateOrder::DayMonthYear, {2001, 2, 3, 0, 0, 0}},
      {u"2001/02/03", DateOrder::MonthDayYear, {2001, 2, 3, 0, 0, 0}},
      {u"2001.2.3 10:11:12", DateOrder::DayMonthYear, {2001, 2, 3, 10, 11, 12}},
      {u"03/04/2003", DateOrder::MonthDayYear, {2003, 3, 4, 0, 0, 0}},
      {u"03/04/2003", DateOrder::DayMonthYear, {2003, 4, 3, 0, 0, 0}},
      {u"03/04/2003", DateOrder::YearMonthDay, {2003, 3, 4, 0, 0, 0}},
      {u"3.4.2003", DateOrder::DayMonthYear, {2003, 4, 3, 0, 0, 0}},
      // Two-digit years lie in 1930-2029; a locale with the year first reads it first.
      {u"01/02/03", DateOrder::MonthDayYear, {2003, 1, 2, 0, 0, 0}},
      {u"01/02/03", DateOrder::DayMonthYear, {2003, 2, 1, 0, 0, 0}},
      {u"01/02/03", DateOrder::YearMonthDay, {2001, 2, 3, 0, 0, 0}},
      {u"1/2/30", DateOrder::MonthDayYear, {1930, 1, 2, 0, 0, 0}},
      {u"1/2/29", DateOrder::MonthDayYear, {2029, 1, 2, 0, 0, 0}},
      // A month above 12 in the locale's order swaps with the day.
      {u"25/12/2003", DateOrder::MonthDayYear, {2003, 12, 25, 0, 0, 0}},
      {u"12/25/2003", DateOrder::DayMonthYear, {2003, 12, 25, 0, 0, 0}},
      // A time alone is on 1899-12-30; a fraction of a second is dropped.
      {u"10:11:12", DateOrder::MonthDayYear, {1899, 12, 30, 10, 11, 12}},
      {u"10:11", DateOrder::MonthDayYear, {1899, 12, 30, 10, 11, 0}},
      {u"23:59:59.999", DateOrder::MonthDayYear, {1899, 12, 30, 23, 59, 59}},
      // Date and time in either order, with any white space between.
      {u"10:11:12 2001-02-03", DateOrder::MonthDayYear, {2001, 2, 3, 10, 11, 12}},
      {u" 2001-02-03 \t 0:0:0 ", DateOrder::MonthDayYear, {2001, 2, 3, 0, 0, 0}},
      {u"2000-02-29", DateOrder::MonthDayYear, {2000, 2, 29, 0, 0, 0}},
      {u"0001-01-01 00:00:00", DateOrder::MonthDayYear, {1, 1, 1, 0, 0, 0}},
      {u"2001-02", DateOrder::MonthDayYear, {2001, 2, 1, 0, 0, 0}},
      {u"02/2001", DateOrder::DayMonthYear, {2001, 2, 1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    DateTimeParts out;
    ASSERT_TRUE(DateTimeFromText(c.text, c.order, out)) << qv::ToAscii(c.text);
    EXPECT_EQ(out, c.expected) << qv::ToAscii(c.text);
  }
}

TEST(DateTimeText, DateWithoutYearTakesTheCurrentYear) {
  // The order still decides the two numbers: 3/4 is 4 March month-first and 3 April day-first.
  DateTimeParts out;
  ASSERT_TRUE(DateTimeFromText(u"3/4", DateOrder::MonthDayYear, out));
  EXPECT_EQ(out, (DateTimeParts{ThisYear(), 3, 4, 0, 0, 0}));
  ASSERT_TRUE(DateTimeFromText(u"3/4", DateOrder::DayMonthYear, out));
  EXPECT_EQ(out, (DateTimeParts{ThisYear(), 4, 3, 0, 0, 0}));
}

TEST(DateTimeText, RefusesWhatIsNoDateOrTime) {
  // 13/14/2003 fails because neither 13 nor 14 can be a month, so swapping them does not help.
  // 2001-02-29 fails because 2001 is no leap year, and 0000 and 10000 are refused as years. A lone
  // 10 has no separator to show whether it is a date or a time.
  const char16_t* refused[] = {
      u"",
      u"   ",
      u"abc",
      u"2001-00-00",
      u"2001-02-00",
      u"00/00/2003",
      u"13/14/2003",
      u"2001-02-30",
      u"2001-02-29",
      u"0000-01-01",
      u"10000-01-01",
      u"24:00:00",
      u"10:60",
      u"10:00:60",
      u"10",
      u"10:",
      u":10",
      u"10:11:12:13",
      u"10:11:12.",
      u"10:11:12.5x",
      u"-10:11:12",
      u"2001-02-03-04",
      u"2001--03",
      u"01-2001-02",
      u"2001-02-03 10:11:12 x",
      u"2001-02-03 2001-02-03",
      u"10:00 11:00",
      u"2001-02-03T10:11:12",
      u"+2001-02-03",
      u"1/2/3/",
  };
  for (const char16_t* text : refused) {
    // Sevens mark the output, so a partial write by a refused text shows up in the second check.
    DateTimeParts out{7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(DateTimeFromText(text, DateOrder::MonthDayYear, out)) << qv::ToAscii(text);
    EXPECT_EQ(out, (DateTimeParts{7, 7, 7, 7, 7, 7})) << "changed by " << qv::ToAscii(text);
  }
}

TEST(DateTimeText, LongDigitRunsDoNotOverflow) {
  // These twenty-digit numbers do not fit in 64 bits. They must be refused, not wrapped to a value
  // that looks valid.
  DateTimeParts out;
  EXPECT_FALSE(DateTimeFromText(u"99999999999999999999-1-1", DateOrder::MonthDayYear, out));
  EXPECT_FALSE(DateTimeFromText(u"1:99999999999999999999", DateOrder::MonthDayYear, out));
}

TEST(DateTimeText, DateOrderFollowsTheLocaleFormat) {
  // The result follows the sequence of the day, month and year fields, past modifiers such as the
  // dash, E and O. %D stands for month/day/year and %F for year-month-day. A format that is null,
  // empty, cut off or holds just the year falls back to month first.
  const struct {
    const char* format;
    DateOrder order;
  } cases[] = {
      {"%m/%d/%y", DateOrder::MonthDayYear},                                    // C, POSIX, en_US
      {"%d.%m.%Y", DateOrder::DayMonthYear},                                    // de_DE
      {"%d/%m/%y", DateOrder::DayMonthYear},                                    // en_GB, fr_FR
      {"%Y-%m-%d", DateOrder::YearMonthDay},                                    // sv_SE
      {"%Y\xe5\xb9\xb4%m\xe6\x9c\x88%d\xe6\x97\xa5", DateOrder::YearMonthDay},  // ja_JP
      {"%e/%m/%Y", DateOrder::DayMonthYear},
      {"%-d.%-m.%Y", DateOrder::DayMonthYear},
      {"%Od.%Om.%EY", DateOrder::DayMonthYear},
      {"%D", DateOrder::MonthDayYear},
      {"%F", DateOrder::YearMonthDay},
      {"%d %B %Y", DateOrder::DayMonthYear},
      {"%y/%m/%d", DateOrder::YearMonthDay},
      {"", DateOrder::MonthDayYear},
      {"%Y", DateOrder::MonthDayYear},
      {"%", DateOrder::MonthDayYear},
      {nullptr, DateOrder::MonthDayYear},
  };
  for (const auto& c : cases) EXPECT_EQ(qv::DateOrderFromFormat(c.format), c.order) << (c.format ? c.format : "(null)");
}

TEST(DateTimeText, UserOrderIsMonthFirstForCAndPosixAndUnknownLocales) {
  for (const char* locale : {"C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8"}) {
    // LC_ALL overrides the other locale variables, so the machine's own settings do not reach the
    // test.
    ScopedEnv all("LC_ALL", locale);
    EXPECT_EQ(qv::UserDateOrder(), DateOrder::MonthDayYear) << locale;
    DateTimeParts out;
    ASSERT_TRUE(DateTimeFromText(u"03/04/2003", out));
    EXPECT_EQ(out.month, 3) << locale;
  }
}

// A day-first locale, compiled into a private folder: the order comes from the locale the
// environment names, without the program calling setlocale.
TEST(DateTimeText, UserOrderIsDayFirstForAGermanLocale) {
  if (std::system("command -v localedef >/dev/null 2>&1 && test -f /usr/share/i18n/locales/de_DE") != 0)
    GTEST_SKIP() << "localedef or the de_DE locale source is not installed";
  qvtest::TempFolder folder;
  const std::string compile = "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8") + "' >/dev/null 2>&1";
  if (std::system(compile.c_str()) != 0) GTEST_SKIP() << "localedef could not compile de_DE";
  // LOCPATH points the C library at the private folder, and LC_ALL then selects the locale
  // compiled there. Both are put back before the folder is deleted, as they are declared after it.
  ScopedEnv path("LOCPATH", folder.path().c_str());
  ScopedEnv all("LC_ALL", "de_DE.UTF-8");
  EXPECT_EQ(qv::UserDateOrder(), DateOrder::DayMonthYear);
  DateTimeParts out;
  ASSERT_TRUE(DateTimeFromText(u"03.04.2003", out));
  EXPECT_EQ(out, (DateTimeParts{2003, 4, 3, 0, 0, 0}));
}
