/*
 * Finds columns whose values would change on the way through text, using only the server's column
 * metadata and no table rows. One query picks the candidates, SET columns and those in three
 * character sets; Warn then drops the tables the description lacks and tests each remaining row by
 * its type text and its character set. Nothing is kept between calls.
 */
#include "tools/qvconvert/text_round_trips.h"

#include "base/text.h"
#include "core/database_info.h"
#include "core/variant.h"
#include "engine/exception.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/warnings.h"

namespace {

// Warn reads these five columns by position. The character sets listed must match kChanges: one
// added only there matters for SET columns alone.
constexpr char16_t kColumns[] =
    u"SELECT TABLE_NAME, COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, CHARACTER_SET_NAME FROM information_schema.COLUMNS "
    u"WHERE TABLE_SCHEMA = DATABASE() AND (DATA_TYPE = 'set' OR CHARACTER_SET_NAME IN ('sjis', 'tis620', "
    u"'armscii8')) ORDER BY TABLE_NAME, ORDINAL_POSITION";

struct Change {
  const char16_t* charset;
  // Completes a sentence that Warn begins with "is ".
  const char* what;
};
// Found by converting every byte (and the two-byte forms below) to utf8mb4 and back on MariaDB 10.11.
constexpr Change kChanges[] = {
    {u"sjis",
     "in sjis, whose bytes 5C and 815F both read as a backslash, which comes back as 815F: a value holding 5C "
     "changes"},
    {u"tis620",
     "in tis620, whose bytes A0, DB-DE and FC-FE are no characters of the server's table and come back as "
     "other bytes"},
    {u"armscii8",
     "in armscii8, whose bytes A4, A5, A9, AB, AC and FF read as ASCII punctuation, which comes back as "
     "its ASCII byte"},
};

}  // namespace

bool TextRoundTrips::HasEmptyMember(const std::u16string& columnType) {
  // The members are quoted texts, a quote inside written twice, between commas.
  size_t at = columnType.find(u'(');
  while (at != std::u16string::npos && at < columnType.size()) {
    at = columnType.find(u'\'', at);
    if (at == std::u16string::npos) return false;
    size_t end = at + 1;
    size_t length = 0;
    while (end < columnType.size()) {
      if (columnType[end] == u'\'') {
        // A doubled quote is one character of the member, so '''' has length 1 and is not empty,
        // while in ('','a') the second quote is followed by a comma and closes a member of length
        // 0.
        if (end + 1 < columnType.size() && columnType[end + 1] == u'\'') {
          end += 2;
          ++length;
          continue;
        }
        break;
      }
      ++end;
      ++length;
    }
    if (length == 0) return true;
    // Steps past the closing quote, so the next search finds the following member's opening one.
    at = end + 1;
  }
  return false;
}

std::string TextRoundTrips::ChangeOf(const std::u16string& charset) {
  for (const Change& change : kChanges)
    if (qv::EqualsNoCase(charset, change.charset)) return change.what;
  return {};
}

void TextRoundTrips::Warn(SqlSession& session, CQVDatabaseInfo* database) {
  std::vector<std::vector<CQVVariant>> rows;
  try {
    rows = session.Query(kColumns);
  } catch (const CQVException&) {
    return;  // a server without information_schema: nothing to say
  }
  for (const auto& row : rows) {
    if (row.size() != 5 || !database->GetTableByName(TextOf(row[0]))) continue;
    const std::string column =
        "column `" + qv::Utf16ToUtf8(TextOf(row[0])) + "`.`" + qv::Utf16ToUtf8(TextOf(row[1])) + "`";
    if (qv::EqualsNoCase(TextOf(row[2]), u"set") && HasEmptyMember(TextOf(row[3])))
      Warnings::Add(column, "its SET member '' adds nothing to a value's text: a row holding it arrives without it");
    // Tested apart from the SET check: a SET column in sjis with an empty member gets two
    // warnings.
    const std::string change = ChangeOf(TextOf(row[4]));
    if (!change.empty()) Warnings::Add(column, "is " + change);
  }
}
