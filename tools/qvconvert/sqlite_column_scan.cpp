/*
 * Measures the values of SQLite columns in one pass per scan and recognizes the ISO date and time
 * forms among their texts. Scan and ScanRange build a SELECT whose first column is the rowid or
 * NULL, and both hand it to Run, which steps through the rows and updates one stats entry per
 * column. Ranges scanned apart are joined by Merge, which must be given them in row order, because
 * the first malformed row and the named infinite rows depend on it. A failed read throws a
 * ToolError instead of returning partial stats.
 */
#include "tools/qvconvert/sqlite_column_scan.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/text.h"
#include "tools/qvconvert/tool_error.h"

namespace {

// Rows of infinite reals named in a warning; more are counted, not listed.
constexpr size_t kNamedRows = 10;

// Doubles a quote inside the name so that it can't end the identifier early: a"b becomes "a""b".
std::string Quote(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// True for a count of 0, so a caller that needs at least one digit must check the length itself.
bool Digits(const char* text, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Expects text that Digits has accepted. The callers pass at most four digits, so the value can't
// overflow.
int Number(const char* text, size_t count) {
  int value = 0;
  for (size_t i = 0; i < count; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// HH:MM:SS with an optional fraction of one to six digits, at `text` up to `end`.
bool TimeAt(const char* text, size_t length, int& fraction) {
  // The length is tested first, so the fixed positions that follow are never read past the end.
  if (length < 8 || !Digits(text, 2) || text[2] != ':' || !Digits(text + 3, 2) || text[5] != ':' ||
      !Digits(text + 6, 2))
    return false;
  if (Number(text, 2) > 23 || Number(text + 3, 2) > 59 || Number(text + 6, 2) > 59) return false;
  fraction = 0;
  if (length == 8) return true;
  // Length 9 would be a point without digits, and 15 is eight characters, the point and six
  // digits. "12:30:00.25" has length 11 and gives a fraction of 2.
  if (text[8] != '.' || length == 9 || length > 15 || !Digits(text + 9, length - 9)) return false;
  fraction = static_cast<int>(length - 9);
  return true;
}

}  // namespace

bool SqliteColumnScan::IsIsoDate(const char* text, size_t length) {
  if (length != 10 || !Digits(text, 4) || text[4] != '-' || !Digits(text + 5, 2) || text[7] != '-' ||
      !Digits(text + 8, 2))
    return false;
  const int year = Number(text, 4), month = Number(text + 5, 2), day = Number(text + 8, 2);
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February is listed with 29 days here; the last line of the function takes the 29th back in
  // common years. So 2000-02-29 passes and 1900-02-29 does not.
  if (day > kDays[month - 1]) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month != 2 || day < 29 || leap;
}

bool SqliteColumnScan::IsIsoDateTime(const char* text, size_t length, int& fraction) {
  // The minimum of 19 is ten for the date, one separator and eight for the time. Being tested
  // first, it also keeps the unsigned length - 11 from wrapping.
  return length >= 19 && IsIsoDate(text, 10) && (text[10] == ' ' || text[10] == 'T') &&
         TimeAt(text + 11, length - 11, fraction);
}

bool SqliteColumnScan::IsIsoTime(const char* text, size_t length, int& fraction) {
  return TimeAt(text, length, fraction);
}

std::string SqliteColumnScan::ShortestReal(double value, bool fixed) {
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (std::isnan(value)) return "nan";
  // Room for the longest fixed forms: about 309 digits for the largest doubles and some 325
  // characters for the smallest, so the conversion's error code needs no test.
  char text[400];
  const auto result = fixed ? std::to_chars(text, text + sizeof text, value, std::chars_format::fixed)
                            : std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

std::string SqliteColumnScan::RealAsText(double value) {
  std::string text = ShortestReal(value, false);
  // A point or an exponent already marks a real, and the letters i and n catch "inf" and "nan". So
  // 1 becomes "1.0", while "1e+20" stays as it is.
  if (text.find_first_of(".ein") == std::string::npos) text += ".0";
  return text;
}

std::vector<SqliteColumnStats> SqliteColumnScan::Scan(sqlite3* db, const std::string& table,
                                                      const std::vector<std::string>& columns,
                                                      const std::vector<bool>& realDigits, bool rowid,
                                                      const std::string& condition) {
  // The NULL keeps the place of the rowid, so that Run finds the first value in result column 1
  // either way.
  std::string sql = rowid ? "SELECT rowid" : "SELECT NULL";
  for (const std::string& column : columns) sql += ", " + Quote(column);
  sql += " FROM " + Quote(table);
  if (!condition.empty()) sql += " WHERE (" + condition + ")";
  return Run(db, table, sql, columns.size(), realDigits, rowid);
}

std::vector<SqliteColumnStats> SqliteColumnScan::ScanRange(sqlite3* db, const std::string& table,
                                                           const std::vector<std::string>& columns,
                                                           const std::vector<bool>& realDigits,
                                                           const std::string& rowidName, long long first,
                                                           long long last, const std::string& condition) {
  std::string sql = "SELECT " + rowidName;
  for (const std::string& column : columns) sql += ", " + Quote(column);
  // BETWEEN includes both ends, so ranges to be merged must not share a rowid or its row counts
  // twice.
  sql += " FROM " + Quote(table) + " WHERE " + rowidName + " BETWEEN " + std::to_string(first) + " AND " +
         std::to_string(last);
  // Without the parentheses a condition such as "a OR b" would bind as "(range AND a) OR b" and
  // take rows outside the range.
  if (!condition.empty()) sql += " AND (" + condition + ")";
  return Run(db, table, sql, columns.size(), realDigits, true);
}

void SqliteColumnScan::Merge(std::vector<SqliteColumnStats>& into, const std::vector<SqliteColumnStats>& next) {
  // New entries start with the extreme opposite values for minimum and maximum, so an empty `into`
  // takes over the figures of `next`.
  if (into.size() < next.size()) into.resize(next.size());
  for (size_t i = 0; i < next.size(); ++i) {
    SqliteColumnStats& s = into[i];
    const SqliteColumnStats& n = next[i];
    s.integers += n.integers;
    s.reals += n.reals;
    s.texts += n.texts;
    s.blobs += n.blobs;
    s.nulls += n.nulls;
    s.minInteger = std::min(s.minInteger, n.minInteger);
    s.maxInteger = std::max(s.maxInteger, n.maxInteger);
    s.realIntegerDigits = std::max(s.realIntegerDigits, n.realIntegerDigits);
    s.realScale = std::max(s.realScale, n.realScale);
    s.fractionalReals += n.fractionalReals;
    // The first rows are named, the others only counted (-1), as one scan lists them.
    size_t named = 0;
    for (long long row : s.infiniteRows)
      if (row >= 0) ++named;
    for (long long row : n.infiniteRows) {
      // With eight rows named in `into` and five in `next`, two more are named and three become
      // -1; the list still has one entry per infinite real, 13.
      const bool name = row >= 0 && named < kNamedRows;
      s.infiniteRows.push_back(name ? row : -1);
      if (name) ++named;
    }
    s.longestText = std::max(s.longestText, n.longestText);
    s.longestBytes = std::max(s.longestBytes, n.longestBytes);
    // Must come before the counts are added: afterwards the count would no longer tell whether
    // `into` had a malformed text of its own.
    if (s.malformedTexts == 0 && n.malformedTexts > 0) s.firstMalformedRow = n.firstMalformedRow;
    s.malformedTexts += n.malformedTexts;
    s.nonPlainTexts += n.nonPlainTexts;
    s.dates += n.dates;
    s.dateTimes += n.dateTimes;
    s.times += n.times;
    s.fractionDigits = std::max(s.fractionDigits, n.fractionDigits);
  }
}

std::vector<SqliteColumnStats> SqliteColumnScan::Run(sqlite3* db, const std::string& table, const std::string& sql,
                                                     size_t columnCount, const std::vector<bool>& realDigits,
                                                     bool rowid) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
    throw ToolError("SQLite: reading table \"" + table + "\": " + sqlite3_errmsg(db));
  std::vector<SqliteColumnStats> stats(columnCount);
  long long position = 0;
  int rc;
  // The connection's own lock (it is serialized) is held over the scan: the calls for each
  // value then take it again cheaply, as it is recursive, instead of each taking it afresh.
  struct Lock {
    sqlite3_mutex* mutex;
    explicit Lock(sqlite3* db) : mutex(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(mutex); }
    ~Lock() { sqlite3_mutex_leave(mutex); }
  } lock(db);
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    ++position;
    // Without a rowid a row is named by its place in the result, counted from 1; with a condition
    // only matching rows count.
    const long long row = rowid ? sqlite3_column_int64(statement, 0) : position;
    for (size_t i = 0; i < columnCount; ++i) {
      const int c = static_cast<int>(i) + 1;
      SqliteColumnStats& s = stats[i];
      switch (sqlite3_column_type(statement, c)) {
        case SQLITE_INTEGER: {
          const long long v = sqlite3_column_int64(statement, c);
          ++s.integers;
          s.minInteger = std::min(s.minInteger, v);
          s.maxInteger = std::max(s.maxInteger, v);
          break;
        }
        case SQLITE_FLOAT: {
          const double v = sqlite3_column_double(statement, c);
          ++s.reals;
          if (!std::isfinite(v)) {
            if (s.infiniteRows.size() < kNamedRows)
              s.infiniteRows.push_back(row);
            else
              s.infiniteRows.push_back(-1);
            break;
          }
          // The real is already counted; only the costly measuring of its digits is skipped. A
          // column beyond the end of `realDigits` is measured.
          if (i < realDigits.size() && !realDigits[i]) break;
          const std::string text = ShortestReal(v, true);
          const size_t point = text.find('.');
          const size_t sign = text[0] == '-' ? 1 : 0;
          // -12.345 has its point at index 3 and a sign, giving 2 whole digits and a scale of 3.
          // The two maxima are kept apart: 123.4 and 1.2345 together give 3 and 4, though neither
          // value needs all seven digits.
          const int whole = static_cast<int>((point == std::string::npos ? text.size() : point) - sign);
          const int scale = point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
          s.realIntegerDigits = std::max(s.realIntegerDigits, whole);
          s.realScale = std::max(s.realScale, scale);
          if (scale > 0) ++s.fractionalReals;
          break;
        }
        case SQLITE_TEXT: {
          const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
          // Asked after the text, so that it is the byte length of the UTF-8 form; it also covers
          // any NUL within the text.
          const size_t bytes = static_cast<size_t>(sqlite3_column_bytes(statement, c));
          ++s.texts;
          s.longestBytes = std::max(s.longestBytes, static_cast<long long>(bytes));
          const std::string_view view(text ? text : "", bytes);
          long long characters = 0;
          bool ascii = true, plain = true;
          for (unsigned char b : view) {
            // Bytes of the form 10xxxxxx continue a character and aren't counted, so a two-byte
            // letter adds one character but two bytes.
            if ((b & 0xc0) != 0x80) ++characters;
            if (b >= 0x80) ascii = false;
            if ((b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b >= 0x7f) plain = false;
          }
          s.longestText = std::max(s.longestText, characters);
          if (!plain) ++s.nonPlainTexts;
          if (!ascii && !qv::IsWellFormedUtf8(view)) {
            if (s.malformedTexts++ == 0) s.firstMalformedRow = row;
          }
          int fraction = 0;
          // A text counts under one form at most. An empty text matches none, so it keeps the form
          // counts below the count of texts.
          if (IsIsoDate(view.data(), bytes)) {
            ++s.dates;
          } else if (IsIsoDateTime(view.data(), bytes, fraction)) {
            ++s.dateTimes;
            s.fractionDigits = std::max(s.fractionDigits, fraction);
          } else if (IsIsoTime(view.data(), bytes, fraction)) {
            ++s.times;
            s.fractionDigits = std::max(s.fractionDigits, fraction);
          }
          break;
        }
        case SQLITE_BLOB:
          ++s.blobs;
          s.longestBytes = std::max(s.longestBytes, static_cast<long long>(sqlite3_column_bytes(statement, c)));
          break;
        default: ++s.nulls; break;
      }
    }
  }
  // The message is copied before the statement is finalized, as SQLite owns its memory and later
  // calls may overwrite it.
  const std::string error = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(db);
  sqlite3_finalize(statement);
  if (!error.empty()) throw ToolError("SQLite: reading table \"" + table + "\": " + error);
  return stats;
}
