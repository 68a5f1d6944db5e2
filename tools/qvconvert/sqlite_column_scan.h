// What the columns of one SQLite table hold. SQLite's declared types are affinities, not
// limits: any column may hold integers, reals, texts and BLOBs of any size, so the MySQL type
// of a column is chosen from one read of its values (SqliteSource). The scan counts each
// storage class, measures texts and BLOBs, finds the digits the reals need in their shortest
// exact decimal form, the reals MySQL cannot hold (infinities), texts that are no
// well-formed UTF-8, and whether every text is an ISO date, time or date and time.
#pragma once

#include <climits>
#include <string>
#include <vector>

struct sqlite3;

struct SqliteColumnStats {
  long long integers = 0, reals = 0, texts = 0, blobs = 0, nulls = 0;
  long long minInteger = LLONG_MAX, maxInteger = LLONG_MIN;
  // Of the finite reals in their shortest fixed-point form that reads back as the same double.
  int realIntegerDigits = 0, realScale = 0;
  long long fractionalReals = 0;  // reals with a fractional part
  // Rows (by rowid, or by position in a table without rowid) of reals that are infinite.
  std::vector<long long> infiniteRows;
  long long longestText = 0;   // characters
  long long longestBytes = 0;  // bytes of texts and BLOBs
  long long malformedTexts = 0;
  // Texts with a character other than printable ASCII, tab, LF and CR: MySQL's case-insensitive
  // collations fold and ignore such characters where SQLite's NOCASE compares their bytes.
  long long nonPlainTexts = 0;
  long long firstMalformedRow = 0;
  // Texts of the forms YYYY-MM-DD, YYYY-MM-DD HH:MM:SS[.f] (or with T) and HH:MM:SS[.f].
  long long dates = 0, dateTimes = 0, times = 0;
  int fractionDigits = 0;  // most digits of a fraction of a second among them
};

class SqliteColumnScan {
 public:
  // Reads every row of `table` once over the given columns. `rowid`: whether the table has
  // one, so that rows can be named by it. `realDigits` (one per column): whether the digits of
  // its reals count (not for REAL columns, which are DOUBLE whatever they hold). With
  // `condition` (SQLite's SQL, checked by RowConditions) only the rows that match it.
  static std::vector<SqliteColumnStats> Scan(sqlite3* db, const std::string& table,
                                             const std::vector<std::string>& columns,
                                             const std::vector<bool>& realDigits, bool rowid,
                                             const std::string& condition = std::string());
  // The same over the rows of a rowid table whose rowid lies in [first, last]; `rowidName` is
  // a name of the rowid that no column of the table shadows.
  static std::vector<SqliteColumnStats> ScanRange(sqlite3* db, const std::string& table,
                                                  const std::vector<std::string>& columns,
                                                  const std::vector<bool>& realDigits, const std::string& rowidName,
                                                  long long first, long long last,
                                                  const std::string& condition = std::string());
  // Adds the stats of the rows after those of `into` (a scan of the next rows, by rowid), as one
  // scan over both would have found them.
  static void Merge(std::vector<SqliteColumnStats>& into, const std::vector<SqliteColumnStats>& next);

  // The shortest decimal text that reads back as the same double: fixed-point when `fixed`,
  // else the shorter of fixed and exponent form. Infinities give "inf"/"-inf".
  static std::string ShortestReal(double value, bool fixed);
  // The text of a real in a text or binary column: the shortest exact form, with ".0" where
  // it would otherwise read as an integer (as SQLite writes 1.0).
  static std::string RealAsText(double value);
  // The ISO forms above; `fraction` gets the digits of a fraction of a second.
  static bool IsIsoDate(const char* text, size_t length);
  static bool IsIsoDateTime(const char* text, size_t length, int& fraction);
  static bool IsIsoTime(const char* text, size_t length, int& fraction);

 private:
  // Steps through `sql` (the rowid or NULL, then the columns) and counts what each column holds.
  static std::vector<SqliteColumnStats> Run(sqlite3* db, const std::string& table, const std::string& sql,
                                            size_t columnCount, const std::vector<bool>& realDigits, bool rowid);
};
