// The MySQL type of a SQLite column, chosen from its declared type (SQLite's affinity rules)
// and from what the column holds (SqliteColumnStats), so that every value arrives unchanged:
// - INTEGER affinity: BIGINT (TINYINT, SMALLINT, MEDIUMINT where declared and the values fit);
//   REAL values in it widen the column to a DECIMAL wide enough (or DOUBLE), with a warning;
// - REAL affinity: DOUBLE;
// - NUMERIC affinity (NUMERIC, DECIMAL, BOOLEAN, JSON, unknown names): from the values:
//   integers only BIGINT (DECIMAL(65,0) beyond its range), a scale a DECIMAL wide enough,
//   texts a text type; DECIMAL(p,s) kept where the values fit; DATE, TIME, DATETIME where
//   every value is an ISO text of that kind; BOOLEAN as TINYINT;
// - TEXT affinity: VARCHAR(n) as declared, longer where a value is longer (with a warning),
//   CHAR(n) as VARCHAR(n) (MySQL's CHAR drops trailing spaces), else LONGTEXT; VARCHAR sized
//   from the data where the column is in a key;
// - declared BLOB: LONGBLOB (VARBINARY in a key); no declared type: from the values as NUMERIC,
//   bytes (BLOBs or texts that are no UTF-8) a binary type.
// A text or BLOB in a column of another kind makes it a text or binary column, with a
// warning. Text columns compare as SQLite's collation does: BINARY and NOCASE without
// padding, RTRIM with it.
#pragma once

#include <string>

class CQVSqliteFieldInfo;
struct SqliteColumnStats;

class SqliteTypeChoice {
 public:
  // Longest VARCHAR key of utf8mb4 in InnoDB (3072 bytes) and longest VARBINARY key.
  static constexpr long kLongestKeyText = 768;
  static constexpr long kLongestKeyBytes = 3072;
  static constexpr long kLongestVarchar = 16383;

  static constexpr char16_t kBinaryCollation[] = u"utf8mb4_nopad_bin";
  static constexpr char16_t kNoCaseCollation[] = u"utf8mb4_uca1400_nopad_as_ci";
  static constexpr char16_t kRtrimCollation[] = u"utf8mb4_bin";

  // Sets the generic type, the MySQL choice and the value form of `column`; `object` names
  // the column in warnings ("column \"t.c\""). `indexed`: the column is part of a key.
  static void Choose(const std::string& declared, const std::string& collation, const SqliteColumnStats& stats,
                     bool indexed, const std::string& object, CQVSqliteFieldInfo& column);

  // For a column in a primary or unique key: SQLite's NOCASE folds the case of ASCII letters
  // only, where MySQL's case-insensitive collations fold every letter and ignore control
  // characters, so 'ü' and 'Ü' (or 'a' and 'a\x01'), two keys in SQLite, would be one. A NOCASE
  // column holding such characters compares as kBinaryCollation (its keys stay apart), with a
  // warning.
  static void KeepKeysApart(const SqliteColumnStats& stats, const std::string& object, CQVSqliteFieldInfo& column);

  // A text key of `longest` characters: VARCHAR long enough, or LONGTEXT beyond the key limit.
  static void TextKey(long longest, CQVSqliteFieldInfo& column);
};
