// The system's text-to-date conversion: reads the common numeric forms of a date, a time or
// both into calendar values, in the day/month order of the user's locale.
//
// Accepted: a date of two or three numbers separated by '-', '/' or '.', a time of two or
// three numbers separated by ':' (with an optional fraction of a second, which is dropped),
// or a date and a time separated by white space, in either order.
// - A number of three or four digits at the start or at the end of a date is its year, so
//   "2001-02-03" and "2001/02/03" read the same in every locale. Otherwise the locale's order
//   decides ("03/04/2003" is the 4th of March with month first, the 3rd of April with day
//   first). When that order gives a month above 12, day and month are swapped if that makes a
//   valid date.
// - A year of one or two digits is read in the window 1930-2029; a date without a year
//   takes the current year; a year and a month without a day take the first day.
// - A time alone gives the day 1899-12-30, the day of value 0 of the platforms whose date
//   values the engine's hosts were written for.
// - Month and day must make a real date of the Gregorian calendar (a zero month or day is
//   refused), hours run from 0 to 23, minutes and seconds from 0 to 59.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// Calendar values of a date and time.
struct DateTimeParts {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;

  bool operator==(const DateTimeParts& other) const = default;
};

// Order of day and month (and of a year of two digits) in a date without a four-digit year.
enum class DateOrder {
  MonthDayYear,
  DayMonthYear,
  YearMonthDay,
};

// The order a date format of strftime (nl_langinfo(D_FMT)) writes its parts in: the first of
// %d/%e, %m/%b/%B/%h and %y/%Y/%C/%G/%g decides; %D counts as month first and %F as year
// first. A format without a month or a day gives month first, as the C locale does.
DateOrder DateOrderFromFormat(const char* dateFormat);

// The order of the user's locale: the LC_TIME category that the environment selects (LC_ALL,
// LC_TIME, LANG, with LOCPATH), whether or not the program has called setlocale. Month first for
// C and POSIX and whenever that locale is not available. Safe to call from several threads.
DateOrder UserDateOrder();

// Converts a text in the forms described above. Returns false, leaving `out` unchanged, when
// the text is not a valid date or time in them.
bool DateTimeFromText(std::u16string_view text, DateOrder order, DateTimeParts& out);

// The same in the order of the user's locale.
bool DateTimeFromText(std::u16string_view text, DateTimeParts& out);

}  // namespace qv
