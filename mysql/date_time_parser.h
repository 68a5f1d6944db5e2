// Reads a date, a time or both, written in any common numeric form, into numeric components.
//
// Column defaults that come from other database kinds go through it on their way to a MySQL
// date-time default. Besides the forms the system conversion knows, it reads dates whose month
// or day is zero (2001-00-00), which MySQL allows, and it separates a time zone and a fraction
// of a second from the time.
//
// The reader never fails to its caller: a text it cannot read leaves `read` false, with the
// components at what was read before it stopped (0 when nothing was).
#pragma once

#include <string>

#include "platform/date_time.h"

class CQVDateTimeParser {
 public:
  // Reads the text at once, in the day/month order of the user's locale.
  explicit CQVDateTimeParser(const std::u16string& text);
  // The same with a given day/month order.
  CQVDateTimeParser(const std::u16string& text, qv::DateOrder order);

  // Components; a month or day may be 0.
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  std::u16string input;       // the text, trimmed
  std::u16string joinedText;  // date part, a blank and time part, trimmed
  std::u16string datePart;
  std::u16string timePart;  // without the zone and the fraction
  std::u16string fraction;  // from the last full stop of the time on, e.g. ".123"
  std::u16string zone;      // from the last plus or minus sign of the time on, e.g. "+02"
  bool read = false;
  bool hasDate = false;
  bool hasTime = false;
  qv::DateTimeParts converted;  // result of the last system conversion

 private:
  void Read(qv::DateOrder order);
  bool ReadDatePart(qv::DateOrder order);
};
