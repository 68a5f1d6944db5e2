// Values a MySQL source holds that do not come back as they were once read as text (the tool
// reads every text column in a utf8mb4 session and writes it back the same way, as
// mariadb-dump does): each such column is named in a warning before anything is written.
//   - A SET column with the member '': a value's text joins its members' names with commas,
//     so the member '' adds nothing to it, and a row holding it arrives without it.
//   - A column in a character set whose table the server does not map back from Unicode
//     byte for byte: sjis reads both 5C and 815F as a backslash, which it writes as 815F;
//     tis620 and armscii8 read some bytes as other characters (U+FFFD, ASCII punctuation).
#pragma once

#include <string>

class SqlSession;
class CQVDatabaseInfo;

class TextRoundTrips {
 public:
  // Names each such column of the tables `database` holds (the source's session's current
  // database), one warning each.
  static void Warn(SqlSession& session, CQVDatabaseInfo* database);
  // Whether a SET column's type ("set('','a','x''y')") has the member ''.
  static bool HasEmptyMember(const std::u16string& columnType);
  // What changes in a column of `charset`; empty for a character set that maps back.
  static std::string ChangeOf(const std::u16string& charset);
};
