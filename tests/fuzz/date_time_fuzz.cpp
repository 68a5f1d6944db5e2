// Date and time texts in any shape: the system conversion and the date reader must never
// crash, and what they report as read must be a possible date and time.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mysql/date_time_parser.h"
#include "mysql/field_info.h"
#include "platform/date_time.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = qvfuzz::TextFrom(data, size);

  for (qv::DateOrder order : {qv::DateOrder::MonthDayYear, qv::DateOrder::DayMonthYear, qv::DateOrder::YearMonthDay}) {
    qv::DateTimeParts parts;
    if (qv::DateTimeFromText(text, order, parts)) {
      qvfuzz::Check(parts.year >= 1 && parts.year <= 9999);
      qvfuzz::Check(parts.month >= 1 && parts.month <= 12);
      qvfuzz::Check(parts.day >= 1 && parts.day <= 31);
      qvfuzz::Check(parts.hour >= 0 && parts.hour <= 23);
      qvfuzz::Check(parts.minute >= 0 && parts.minute <= 59);
      qvfuzz::Check(parts.second >= 0 && parts.second <= 59);
    }

    const CQVDateTimeParser reader(text, order);
    if (reader.read) {
      qvfuzz::Check(reader.year >= 0 && reader.year <= 9999);
      qvfuzz::Check(reader.month >= 0 && reader.month <= 12);
      qvfuzz::Check(reader.day >= 0 && reader.day <= 31);
      qvfuzz::Check(reader.hour >= 0 && reader.hour <= 23);
      qvfuzz::Check(reader.minute >= 0 && reader.minute <= 59);
      qvfuzz::Check(reader.second >= 0 && reader.second <= 59);
    }
    qvfuzz::Check(reader.timePart.size() <= reader.input.size());
  }

  // The default rules of the date and time columns read through the reader.
  for (const char16_t* type : {u"date", u"time", u"time(3)", u"datetime", u"timestamp(6)"}) {
    CQVMySQLFieldInfo field;
    field.ParseTypeString(type);
    field.SetDefault(text, std::u16string());
  }
  return 0;
}
