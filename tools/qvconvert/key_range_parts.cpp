/*
 * Plans how a table is split by its integer key and opens the parts on a set of readers. Make asks
 * the server for its estimate, lets KeyRangeRows set the size of a range, and passes the lowest
 * and highest key to KeyRangeBounds. Open later turns a part number into the two bounds around it.
 * Key arithmetic is done in 128 bits, so that signed and unsigned BIGINT keys and the distance
 * between them fit.
 */
#include "tools/qvconvert/key_range_parts.h"

#include <algorithm>

#include "core/field_info.h"
#include "core/index_field_info.h"
#include "core/index_info.h"
#include "core/table_info.h"
#include "base/text.h"
#include "mysql/name_quoting.h"
#include "tools/qvconvert/sql_session.h"

namespace {

using Wide = __int128;

std::optional<Wide> ParseInteger(const std::u16string& text) {
  size_t at = 0;
  const bool negative = !text.empty() && text[0] == u'-';
  if (negative || (!text.empty() && text[0] == u'+')) at = 1;
  // 20 digits are enough for the largest unsigned BIGINT, 18446744073709551615. Empty text and a
  // lone sign give nullopt.
  if (at >= text.size() || text.size() - at > 20) return std::nullopt;
  Wide value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < u'0' || text[at] > u'9') return std::nullopt;
    value = value * 10 + (text[at] - u'0');
  }
  return negative ? -value : value;
}

std::u16string IntegerText(Wide value) {
  const bool negative = value < 0;
  unsigned __int128 magnitude =
      negative ? static_cast<unsigned __int128>(-value) : static_cast<unsigned __int128>(value);
  std::u16string digits;
  // The loop runs at least once, so 0 gives "0". Digits come out last first and are reversed at
  // the end, with the sign.
  do {
    digits.push_back(static_cast<char16_t>(u'0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude);
  if (negative) digits.push_back(u'-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

}  // namespace

std::vector<std::u16string> KeyRangeBounds(const std::u16string& lowest, const std::u16string& highest, long long rows,
                                           int chunk) {
  const std::optional<Wide> low = ParseInteger(lowest), high = ParseInteger(highest);
  if (!low || !high || *high < *low || chunk <= 0 || rows < 2LL * chunk) return {};
  const Wide span = *high - *low + 1;
  // Keys 1 to 100 with 50 rows and a chunk of 10 give span 100, 5 parts and width 20, so the
  // bounds are 21, 41, 61 and 81. Capping the parts at the span keeps the width at 1 or more,
  // without which the loop below would not move on.
  const Wide parts = std::min<Wide>((rows + chunk - 1) / chunk, span);
  const Wide width = (span + parts - 1) / parts;
  std::vector<std::u16string> bounds;
  for (Wide bound = *low + width; bound <= *high; bound += width) bounds.push_back(IntegerText(bound));
  return bounds;
}

int KeyRangeRows(int chunk, long long rows, long long dataBytes) {
  constexpr long long kRangeBytes = 64LL << 20;
  if (chunk <= 0 || rows <= 0 || dataBytes <= 0) return chunk;
  // 1,000 rows of 100,000,000 bytes are 100,000 bytes a row, so a range takes 671 rows if the
  // chunk is not smaller. The floor of 1 avoids a division by zero, and the clamp keeps the result
  // between 1 and the chunk.
  const long long rowBytes = std::max(1LL, dataBytes / rows);
  return static_cast<int>(std::clamp(kRangeBytes / rowBytes, 1LL, static_cast<long long>(chunk)));
}

std::optional<std::u16string> IntegerKeyColumn(CQVTableInfo& table) {
  // The key's columns are looked up by ID below, so the IDs are brought up to date first.
  table.UpdateAllIDs();
  CQVIndexInfo* key = table.GetPrimaryKeyIndex();
  if (!key || key->GetIndexFieldCount() < 1) return std::nullopt;
  CQVIndexFieldInfo* item = key->GetIndexField(0);
  auto* field =
      item->GetFieldID().empty() ? nullptr : dynamic_cast<CQVFieldInfo*>(table.GetFieldByID(item->GetFieldID()));
  if (!field) return std::nullopt;
  std::u16string type = field->GetSQLType();
  // Cuts the type at its first character that is not a letter, so "INT(11) UNSIGNED" is compared
  // as "INT".
  const size_t end = type.find_first_not_of(u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  type = type.substr(0, end);
  for (const char16_t* integer : {u"TINYINT", u"SMALLINT", u"MEDIUMINT", u"INT", u"INTEGER", u"BIGINT"})
    if (qv::EqualsNoCase(type, integer)) return field->GetSrcName().empty() ? field->GetName() : field->GetSrcName();
  return std::nullopt;
}

KeyRangeParts::KeyRangeParts(std::vector<std::unique_ptr<MySqlRowReader>> readers, std::u16string key,
                             std::vector<std::u16string> bounds)
    : readers_(std::move(readers)), key_(std::move(key)), bounds_(std::move(bounds)) {}

KeyRangeParts::Plan KeyRangeParts::Make(CQVDatabaseConnection* connection, const std::u16string& table,
                                        const std::u16string& key, int chunk) {
  SqlSession session(connection);
  // The estimate first: a table of fewer than two ranges needs no more.
  const auto estimate = session.Query(
      u"SELECT TABLE_ROWS, DATA_LENGTH FROM information_schema.TABLES WHERE "
      u"TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" +
      qv::QuoteInString(table) + u"'");
  if (estimate.size() != 1 || estimate[0].size() != 2) return {};
  const std::optional<Wide> rows = ParseInteger(TextOf(estimate[0][0]));
  const std::optional<Wide> bytes = ParseInteger(TextOf(estimate[0][1]));
  if (!rows || !bytes) return {};
  Plan plan;
  // The range size is settled before the test for two ranges, so a table of few but large rows can
  // still be split. An early return gives rows 0, while a plan that merely found no bounds keeps
  // this number.
  plan.rows = KeyRangeRows(chunk, static_cast<long long>(*rows), static_cast<long long>(*bytes));
  if (*rows < 2 * static_cast<Wide>(plan.rows)) return {};
  const std::u16string column = u"`" + qv::QuoteName(key) + u"`";
  const auto ends =
      session.Query(u"SELECT MIN(" + column + u"), MAX(" + column + u") FROM `" + qv::QuoteName(table) + u"`");
  if (ends.size() != 1 || ends[0].size() != 2) return {};
  plan.bounds = KeyRangeBounds(TextOf(ends[0][0]), TextOf(ends[0][1]), static_cast<long long>(*rows), plan.rows);
  return plan;
}

RowReader& KeyRangeParts::Open(size_t reader, size_t part) {
  MySqlRowReader& rows = *readers_[reader];
  // With the bounds 21, 41, 61 and 81, part 0 has just the upper bound 21, part 1 runs between 21
  // and 41, and part 4 has just the lower bound 81. The returned reference is to the reader
  // itself, so opening another part on it redirects the same object.
  rows.OpenRange(key_, part ? std::optional(bounds_[part - 1]) : std::nullopt,
                 part < bounds_.size() ? std::optional(bounds_[part]) : std::nullopt);
  return rows;
}
