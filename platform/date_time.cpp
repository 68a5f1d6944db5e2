/*
 * Turns date and time text into calendar values. DateTimeFromText splits the text at white space
 * into at most two tokens; a token with a colon goes to ParseTime, any other to ParseDate, and
 * both fill one local result that reaches the caller only when the whole text has parsed. The day
 * and month order comes from the caller or from UserDateOrder, which has DateOrderFromFormat
 * interpret the locale's date format and keeps the answer in statics guarded by a mutex.
 */
#include "platform/date_time.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>

namespace qv {

namespace {

// Numbers beyond any valid date component stop growing here, so long digit runs cannot
// overflow.
constexpr int kNumberCap = 1000000;

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; }

// Leading zeros count in digits, so "03" and "0003" have the same value, but only the second is
// long enough to be taken as a year.
struct Number {
  int value = 0;
  size_t digits = 0;
};

// Reads the digits at `pos`; false when there are none.
bool ReadNumber(std::u16string_view text, size_t& pos, Number& number) {
  number = Number();
  while (pos < text.size() && IsDigit(text[pos])) {
    // The cap is tested before multiplying, so the largest result is 9999999, which still fits an
    // int. Further digits are consumed and counted without changing the value.
    if (number.value < kNumberCap) number.value = number.value * 10 + (text[pos] - u'0');
    ++number.digits;
    ++pos;
  }
  return number.digits > 0;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table and must lie in 1-12; IsValidDate tests that before it calls here.
int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && IsLeapYear(year)) return 29;
  return days[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

int CurrentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return 1970;
  return local.tm_year + 1900;
}

// A year written with one or two digits lies in 1930-2029; three or four digits are taken as
// written.
int FullYear(const Number& year) {
  if (year.digits > 2) return year.value;
  // 29 gives 2029 and 30 gives 1930.
  return year.value < 30 ? 2000 + year.value : 1900 + year.value;
}

// Up to three numbers with one of `separators` between each two, from `pos` on. Returns how
// many were read (0 when a separator is not followed by a number); `pos` stops after the last.
int ReadNumbers(std::u16string_view token, std::u16string_view separators, size_t& pos, Number (&parts)[3]) {
  int count = 0;
  while (count < 3) {
    if (!ReadNumber(token, pos, parts[count])) return 0;
    ++count;
    // After a third number nothing more is consumed, so callers find leftover text by comparing
    // pos with the token's end. Separators need not match each other: "1-2/2003" is read as three
    // numbers.
    if (count == 3 || pos == token.size() || separators.find(token[pos]) == std::u16string_view::npos) break;
    ++pos;
  }
  return count;
}

// H:M or H:M:S, optionally followed by a fraction of a second.
bool ParseTime(std::u16string_view token, DateTimeParts& out) {
  size_t pos = 0;
  Number parts[3];
  const int count = ReadNumbers(token, u":", pos, parts);
  // The fraction may also follow H:M, so "10:30.5" reads as 10:30:00; a point without digits after
  // it is refused.
  if (count >= 2 && pos < token.size() && token[pos] == u'.') {
    ++pos;
    Number fraction;
    if (!ReadNumber(token, pos, fraction)) return false;
  }
  if (pos != token.size()) return false;
  if (count < 2) return false;
  const int hour = parts[0].value;
  const int minute = parts[1].value;
  const int second = count == 3 ? parts[2].value : 0;
  if (hour > 23 || minute > 59 || second > 59) return false;
  out.hour = hour;
  out.minute = minute;
  out.second = second;
  return true;
}

// Two or three numbers separated by '-', '/' or '.'.
bool ParseDate(std::u16string_view token, DateOrder order, DateTimeParts& out) {
  size_t pos = 0;
  Number parts[3];
  const int count = ReadNumbers(token, u"-/.", pos, parts);
  if (pos != token.size()) return false;
  // A trailing separator, as in "1-2-", leaves pos at the end but gives a count of 0, so the test
  // of pos alone would let it through.
  if (count < 2) return false;

  const Number& first = parts[0];
  const Number& last = parts[count - 1];
  int year = 0, month = 0, day = 0;
  if (first.digits > 2) {
    year = first.value;
    month = parts[1].value;
    day = count == 3 ? parts[2].value : 1;
  } else if (last.digits > 2) {
    year = last.value;
    if (count == 2) {
      month = first.value;
      day = 1;
    } else if (order == DateOrder::DayMonthYear) {
      day = first.value;
      month = parts[1].value;
    } else {
      // YearMonthDay lands here too: with the year at the end, month comes before day.
      month = first.value;
      day = parts[1].value;
    }
  } else if (count == 3 && parts[1].digits > 2) {
    // A long number in the middle, as in "1-2003-2", fits none of the orders.
    return false;
  } else if (count == 3) {
    switch (order) {
      case DateOrder::MonthDayYear: month = parts[0].value, day = parts[1].value, year = FullYear(parts[2]); break;
      case DateOrder::DayMonthYear: day = parts[0].value, month = parts[1].value, year = FullYear(parts[2]); break;
      case DateOrder::YearMonthDay: year = FullYear(parts[0]), month = parts[1].value, day = parts[2].value; break;
    }
  } else {
    year = CurrentYear();
    if (order == DateOrder::DayMonthYear) {
      day = parts[0].value;
      month = parts[1].value;
    } else {
      month = parts[0].value;
      day = parts[1].value;
    }
  }
  // With month first, "25/12/2003" gives month 25 and day 12 and becomes 25 December. A month
  // within 1-12 is never swapped, so "02/30/2003" is refused. The check is repeated because a swap
  // can still fail: "31/02/2003" turns into 31 February.
  if (!IsValidDate(year, month, day) && month > 12 && day >= 1 && day <= 12) std::swap(month, day);
  if (!IsValidDate(year, month, day)) return false;
  out.year = year;
  out.month = month;
  out.day = day;
  return true;
}

}  // namespace

// Records day, month and year in the order they first appear, then compares their positions:
// "%d.%m.%Y" gives DayMonthYear, "%Y-%m-%d" gives YearMonthDay. A null format is treated as empty.
DateOrder DateOrderFromFormat(const char* dateFormat) {
  char seen[3] = {0, 0, 0};
  int count = 0;
  auto note = [&](char part) {
    for (int i = 0; i < count; ++i)
      if (seen[i] == part) return;
    if (count < 3) seen[count++] = part;
  };
  for (const char* p = dateFormat ? dateFormat : ""; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    // Flags, field widths and the E and O modifiers of glibc.
    while (*p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#' || (*p >= '1' && *p <= '9') || *p == 'E' ||
           *p == 'O')
      ++p;
    switch (*p) {
      case 'd':
      case 'e': note('d'); break;
      case 'm':
      case 'b':
      case 'B':
      case 'h': note('m'); break;
      case 'y':
      case 'Y':
      case 'C':
      case 'G':
      case 'g': note('y'); break;
      case 'D':
        note('m');
        note('d');
        note('y');
        break;
      case 'F':
        note('y');
        note('m');
        note('d');
        break;
      // The format ended inside a conversion; stepping back lets the loop's increment land on the
      // terminator instead of passing it.
      case '\0': --p; break;
      default: break;
    }
  }
  int dayAt = -1, monthAt = -1, yearAt = -1;
  for (int i = 0; i < count; ++i) {
    if (seen[i] == 'd') dayAt = i;
    if (seen[i] == 'm') monthAt = i;
    if (seen[i] == 'y') yearAt = i;
  }
  if (dayAt < 0 || monthAt < 0) return DateOrder::MonthDayYear;
  if (yearAt == 0) return DateOrder::YearMonthDay;
  return dayAt < monthAt ? DateOrder::DayMonthYear : DateOrder::MonthDayYear;
}

DateOrder UserDateOrder() {
  // Opening the locale reads its files; the answer changes only with the variables that
  // choose the locale, so it is kept for as long as they stay the same.
  std::string key;
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG", "LOCPATH"}) {
    const char* value = std::getenv(name);
    // An unset variable gets a mark of its own to differ from an empty one, and the zero after
    // each value keeps neighbouring values from running together.
    key += value ? value : "\x01";
    key += '\0';
  }
  static std::mutex lock;
  static std::string cachedKey;
  static DateOrder cachedOrder = DateOrder::MonthDayYear;
  static bool cached = false;
  // Held while the locale is opened as well, so threads arriving meanwhile wait and can then use
  // the stored answer.
  std::lock_guard<std::mutex> guard(lock);
  if (cached && key == cachedKey) return cachedOrder;

  DateOrder order = DateOrder::MonthDayYear;
  // The empty name selects the locale from the environment without changing the one the program
  // has set.
  locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (user != static_cast<locale_t>(0)) {
    // The format text belongs to the locale object, so it has to be interpreted before freelocale.
    order = DateOrderFromFormat(nl_langinfo_l(D_FMT, user));
    freelocale(user);
  }
  // A locale that could not be opened is remembered as month first too, and is not tried again
  // until one of the variables changes.
  cachedKey = std::move(key);
  cachedOrder = order;
  cached = true;
  return order;
}

bool DateTimeFromText(std::u16string_view text, DateOrder order, DateTimeParts& out) {
  std::u16string_view tokens[3];
  int count = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && IsSpace(text[pos])) ++pos;
    if (pos == text.size()) break;
    const size_t start = pos;
    while (pos < text.size() && !IsSpace(text[pos])) ++pos;
    if (count == 2) return false;
    tokens[count++] = text.substr(start, pos - start);
  }
  if (count == 0) return false;

  // The day of value 0: what a time alone converts to.
  DateTimeParts result{1899, 12, 30, 0, 0, 0};
  bool haveDate = false, haveTime = false;
  for (int i = 0; i < count; ++i) {
    const bool isTime = tokens[i].find(u':') != std::u16string_view::npos;
    if (isTime) {
      // ParseTime writes only the time fields and ParseDate only the date fields, so the tokens
      // may come in either order and a date alone keeps the time 0:00:00. A second token of the
      // same kind is refused.
      if (haveTime || !ParseTime(tokens[i], result)) return false;
      haveTime = true;
    } else {
      if (haveDate || !ParseDate(tokens[i], order, result)) return false;
      haveDate = true;
    }
  }
  out = result;
  return true;
}

bool DateTimeFromText(std::u16string_view text, DateTimeParts& out) {
  return DateTimeFromText(text, UserDateOrder(), out);
}

}  // namespace qv
