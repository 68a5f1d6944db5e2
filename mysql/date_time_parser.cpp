#include "mysql/date_time_parser.h"

#include <vector>

#include "base/format.h"
#include "base/text.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

std::u16string Without(const std::u16string& text, std::u16string_view removed) {
  std::u16string out;
  out.reserve(text.size());
  for (char16_t c : text)
    if (removed.find(c) == std::u16string_view::npos) out += c;
  return out;
}

// True when the whole text is one base-10 integer: optional leading white space, an optional
// sign and digits to the end. An empty text has nothing that is not a number.
bool IsWholeInteger(const std::u16string& text) {
  if (text.empty()) return true;
  size_t p = 0;
  while (p < text.size() && IsSpace(text[p])) ++p;
  if (p < text.size() && (text[p] == u'+' || text[p] == u'-')) ++p;
  if (p == text.size()) return false;
  for (; p < text.size(); ++p)
    if (!IsDigit(text[p])) return false;
  return true;
}

// Cuts `text` at the last `mark` when it stands after the first character; the cut-off part,
// mark included, goes to `tail`.
void CutAtLast(std::u16string& text, char16_t mark, std::u16string& tail) {
  const size_t at = text.rfind(mark);
  if (at == std::u16string::npos || at == 0) return;
  tail = text.substr(at);
  text.erase(at);
}

bool IsDateSeparator(char16_t c) { return c == u'-' || c == u'/' || c == u'.'; }

}  // namespace

CQVDateTimeParser::CQVDateTimeParser(const std::u16string& text) : CQVDateTimeParser(text, qv::UserDateOrder()) {}

CQVDateTimeParser::CQVDateTimeParser(const std::u16string& text, qv::DateOrder order) : input(qv::Trim(text)) {
  Read(order);
}

void CQVDateTimeParser::Read(qv::DateOrder order) {
  if (input.empty()) return;

  // Date and time: a part holding ':' is the time.
  const size_t blank = input.find(u' ');
  if (blank == std::u16string::npos) {
    if (input.find(u':') != std::u16string::npos)
      timePart = input;
    else
      datePart = input;
  } else {
    std::u16string before = input.substr(0, blank);
    std::u16string after = input.substr(blank + 1);
    if (before.find(u':') != std::u16string::npos) {
      timePart = std::move(before);
      datePart = std::move(after);
    } else {
      datePart = std::move(before);
      timePart = std::move(after);
    }
  }

  // A zone after the time (+02, -0500) and a fraction of a second (.123) are cut off; a sign
  // in front of the time stays with it.
  if (!timePart.empty()) {
    CutAtLast(timePart, u'+', zone);
    CutAtLast(timePart, u'-', zone);
    CutAtLast(timePart, u'.', fraction);
  }

  hasDate = !datePart.empty();
  hasTime = !timePart.empty();
  std::u16string fractionDigits = fraction;
  while (!fractionDigits.empty() && fractionDigits.front() == u'.') fractionDigits.erase(0, 1);
  while (!fractionDigits.empty() && fractionDigits.back() == u'.') fractionDigits.pop_back();
  if (!IsWholeInteger(Without(datePart, u"./-")) || !IsWholeInteger(Without(timePart, u":")) ||
      !IsWholeInteger(fractionDigits))
    return;

  joinedText = qv::Trim(datePart + u" " + timePart);
  if (qv::DateTimeFromText(joinedText, order, converted)) {
    year = converted.year;
    month = converted.month;
    day = converted.day;
    hour = converted.hour;
    minute = converted.minute;
    second = converted.second;
    // The conversion makes up a year when the text has none; only a year the text holds
    // counts.
    if (joinedText.find(qv::Format(u"%04d", year)) != std::u16string::npos) {
      read = true;
      return;
    }
    // A time alone: no date at all.
    if (year == 1899) {
      year = month = day = 0;
      read = true;
      return;
    }
  } else if (!timePart.empty()) {
    qv::DateTimeParts time;
    if (qv::DateTimeFromText(timePart, order, time)) {
      hour = time.hour;
      minute = time.minute;
      second = time.second;
    }
  }

  if (hasDate && !ReadDatePart(order)) return;
  read = true;
}

// Reads a date the system conversion refused or read without its year: three pieces, one of
// them a four-digit year; a zero month or day is read by putting a valid value in its place
// and restoring 0 afterwards.
bool CQVDateTimeParser::ReadDatePart(qv::DateOrder order) {
  struct Piece {
    size_t start;
    size_t length;
  };
  std::vector<Piece> pieces;
  size_t start = 0;
  for (size_t i = 0; i <= datePart.size(); ++i) {
    if (i == datePart.size() || IsDateSeparator(datePart[i])) {
      pieces.push_back({start, i - start});
      start = i + 1;
    }
  }
  if (pieces.size() != 3) return false;
  auto text = [&](size_t i) { return datePart.substr(pieces[i].start, pieces[i].length); };

  size_t yearAt = pieces.size();
  for (size_t i = pieces.size(); i-- > 0;) {
    if (pieces[i].length == 4) {
      yearAt = i;
      break;
    }
  }
  if (yearAt == pieces.size()) return false;
  year = qv::LeadingInt(text(yearAt));

  const size_t aAt = yearAt == 0 ? 1 : 0;
  const size_t bAt = yearAt == 2 ? 1 : 2;
  const std::u16string a = text(aAt);
  const std::u16string b = text(bAt);
  const int valueA = qv::LeadingInt(a);
  const int valueB = qv::LeadingInt(b);
  if (valueA > 12 && valueB > 12) return false;
  if (valueA == valueB) {
    month = day = valueA;
    return true;
  }

  // The substitute: the date as written, with a year every conversion accepts and 11 (or 12,
  // when the other piece is 11) in place of a zero piece.
  int substitute = 0;
  std::u16string substituteText;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) substituteText += datePart[pieces[i].start - 1];
    if (i == yearAt) {
      substituteText += u"1999";
    } else if (i == aAt && valueA == 0) {
      substitute = b == u"11" ? 12 : 11;
      substituteText += qv::Format(u"%d", substitute);
    } else if (i == bAt && valueB == 0) {
      substitute = a == u"11" ? 12 : 11;
      substituteText += qv::Format(u"%d", substitute);
    } else {
      substituteText += text(i);
    }
  }
  if (!qv::DateTimeFromText(substituteText, order, converted)) return false;
  month = converted.month;
  day = converted.day;
  if (substitute != 0) {
    if (month == substitute)
      month = 0;
    else if (day == substitute)
      day = 0;
  }
  return true;
}
