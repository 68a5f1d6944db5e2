// SQLite files converted by the built qvconvert, live and through a dump loaded with the
// mariadb client, value by value against what the sqlite3 shell reads from the same file.
#include <gtest/gtest.h>
#include <mysql.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scoped_environment.h"
#include "tests/support/test_server.h"
#include "tests/support/tool_run.h"

namespace {

using qvtest::Client;
using qvtest::Qvconvert;
using qvtest::QvconvertBinary;
using qvtest::RunResult;
using qvtest::Shell;
using qvtest::TempDir;
using qvtest::Url;

// The folder beside this source file. It is cut from __FILE__, so it has the form in which the
// path was given to the compiler; a relative one holds only from the matching working directory.
std::string DataDir() {
  const std::string self = __FILE__;
  return self.substr(0, self.rfind('/')) + "/data";
}

// Runs a query that returns a result set and gives its rows as text. A NULL becomes the word NULL,
// which a text column could also hold; CompareAll avoids the mix-up by asking for such columns in
// hex. A failed query is recorded as a test failure and gives no rows.
std::vector<std::vector<std::string>> Rows(MYSQL* db, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  if (mysql_query(db, sql.c_str()) != 0) {
    ADD_FAILURE() << sql << ": " << mysql_error(db);
    return rows;
  }
  MYSQL_RES* result = mysql_store_result(db);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    // The lengths are taken for the current row, because a value may hold zero bytes and its
    // terminator would then come too late to trust.
    unsigned long* lengths = mysql_fetch_lengths(result);
    std::vector<std::string> values;
    for (unsigned i = 0; i < mysql_num_fields(result); ++i)
      values.push_back(row[i] ? std::string(row[i], lengths[i]) : std::string("NULL"));
    rows.push_back(values);
  }
  mysql_free_result(result);
  return rows;
}

// The first value of the first row. An empty result and a failed query both give (none), so a
// comparison with a real value fails instead of reading beyond the rows.
std::string One(MYSQL* db, const std::string& sql) {
  auto rows = Rows(db, sql);
  return rows.empty() || rows[0].empty() ? std::string("(none)") : rows[0][0];
}

// The sqlite3 shell's answer, one vector of '|'-separated values per line.
std::vector<std::vector<std::string>> SqliteRows(const std::string& file, const std::string& sql) {
  const std::string script = TempDir() + "/query.sql";
  // The SQL goes through a file, so its quotes need no escaping for the shell. The temporary
  // stream is closed at the end of this statement, before the shell reads the file.
  std::ofstream(script) << sql << ";\n";
  RunResult run = Shell("sqlite3 -batch -separator '|' " + file + " < " + script);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> values;
    size_t at = 0;
    // Empty fields are kept: a||b gives a, an empty text and b. A value holding a bar or a line
    // break would be cut apart, so this suits names and sums; the contents of tables are read by
    // SqliteValues.
    for (size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1)
      values.push_back(line.substr(at, bar - at));
    // What follows the last bar, or the whole line if there is none.
    values.push_back(line.substr(at));
    rows.push_back(values);
  }
  return rows;
}

// Two upper-case digits a byte, the form MySQL's HEX() gives, so both sides can be compared as
// plain strings. With a length of zero the pointer is not read, which matters because SQLite
// returns null for an empty blob.
std::string Hex(const void* data, int length) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (int i = 0; i < length; ++i) text += std::string{digits[bytes[i] >> 4], digits[bytes[i] & 15]};
  return text;
}

// The values SQLite holds, each tagged: N null, I integer, R real (17 digits, exact), T text
// and B blob (as hex).
std::vector<std::vector<std::string>> SqliteValues(const std::string& file, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  // Opened for reading only, so the comparison cannot change the file it measures against.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    // SQLite hands out a connection even when opening failed, so it is closed on this path too.
    sqlite3_close(db);
    return rows;
  }
  while (sqlite3_step(statement) == SQLITE_ROW) {
    std::vector<std::string> values;
    for (int c = 0; c < sqlite3_column_count(statement); ++c) {
      // The type is asked for each value and not once for the column: SQLite lets one column hold
      // integers, reals and texts side by side, and the tag records which it was.
      switch (sqlite3_column_type(statement, c)) {
        case SQLITE_INTEGER: values.push_back("I" + std::to_string(sqlite3_column_int64(statement, c))); break;
        case SQLITE_FLOAT: {
          char text[40];
          // Seventeen significant digits are enough for strtod to give back the identical double;
          // 0.1 becomes R0.10000000000000001. The buffer has room for the tag, sign, digits and
          // exponent.
          std::snprintf(text, sizeof text, "R%.17g", sqlite3_column_double(statement, c));
          values.push_back(text);
          break;
        }
        case SQLITE_TEXT:
          // In hex, a text with line breaks or zero bytes can be compared and printed without
          // loss.
          values.push_back("T" + Hex(sqlite3_column_text(statement, c), sqlite3_column_bytes(statement, c)));
          break;
        case SQLITE_BLOB:
          values.push_back("B" + Hex(sqlite3_column_blob(statement, c), sqlite3_column_bytes(statement, c)));
          break;
        default: values.push_back("N"); break;
      }
    }
    rows.push_back(values);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// Only the warnings of a run's stderr.
std::string WarningLines(const std::string& err) {
  std::string warnings;
  std::istringstream lines(err);
  // A search from the end that may start no later than position 0 is a test for the prefix.
  // Progress and error lines fall out, so two runs can be compared by their warnings.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("qvconvert: warning: ", 0) == 0) warnings += line + "\n";
  return warnings;
}

// The reverse of Hex: 4142 gives AB. An odd digit at the end is ignored, and std::stoi throws on a
// pair that does not start with a hex digit, so callers must keep the word NULL away from it.
std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// A decimal text without trailing zeros after its point.
std::string PlainDecimal(std::string text) {
  // Without a point nothing is cut, or 100 would become 1. With one, 3.50 becomes 3.5.
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    // 3.00 has lost its zeros by now and stands as 3. with a bare point, which goes too.
    if (text.back() == '.') text.pop_back();
  }
  // A negative zero such as -0.00 is reduced to -0 by the steps above and counts as 0.
  return text == "-0" ? "0" : text;
}

// A date and time text as MySQL gives it back: T as a blank, a date alone at midnight, no
// trailing zeros in the fraction.
std::string PlainDateTime(std::string text, bool withTime) {
  // Position 10 is the one right after YYYY-MM-DD, so a T elsewhere is left alone.
  if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
  // 2020-01-02 becomes 2020-01-02 00:00:00, which is what a DATETIME column returns for a date
  // stored without a time.
  if (withTime && text.size() == 10) text += " 00:00:00";
  // A fraction of .500 becomes .5 and one of .000 disappears, so the number of digits the column
  // keeps does not matter.
  if (text.find('.') != std::string::npos) text = PlainDecimal(text);
  return text;
}

// Compares one value the sqlite3 shell read (tagged: N null, I integer, R real, T text as hex,
// B blob as hex) with the value MySQL holds in a column of `type`. Allowed changes, all
// lossless: a real in its shortest exact form; decimals with trailing zeros; infinities as
// NULL (with a warning); ISO dates and times as MySQL writes them; numbers in text columns as
// their text.
std::string Mismatch(const std::string& sqlite, const std::string& mysql, const std::string& type) {
  // These have to be the same types that CompareAll selects through HEX(). If the two tests drift
  // apart, hex is compared as a value or a plain value is decoded as hex.
  const bool textual = type.find("char") != std::string::npos || type.find("text") != std::string::npos ||
                       type.find("blob") != std::string::npos || type.find("binary") != std::string::npos;
  const bool temporal = type == "date" || type == "datetime" || type == "time" || type == "timestamp";
  const char tag = sqlite[0];
  const std::string body = sqlite.substr(1);
  // The decoded form, for numbers kept in text columns. The T and B cases below use the hex as it
  // came, which compares byte by byte.
  const std::string value = textual && mysql != "NULL" ? Unhex(mysql) : mysql;
  bool equal = false;
  switch (tag) {
    case 'N': equal = mysql == "NULL"; break;
    // An integer may arrive in a DECIMAL column with zeros added: 5 matches 5.00. In a text column
    // its digits have to match exactly.
    case 'I': equal = textual ? value == body : PlainDecimal(value) == body; break;
    case 'R': {
      const double expected = std::strtod(body.c_str(), nullptr);
      // Infinity has no MySQL counterpart, so NULL is the expected result here, where it would be
      // a loss for a finite number.
      if (std::isinf(expected))
        equal = mysql == "NULL";
      else
        equal = mysql != "NULL" && std::strtod(value.c_str(), nullptr) == expected;
      break;
    }
    case 'T':
      // Both sides are brought to one form first. DATE and TIME columns get no midnight added,
      // since MySQL returns none for them.
      if (temporal)
        equal = PlainDateTime(value, type != "date" && type != "time") ==
                PlainDateTime(Unhex(body), type != "date" && type != "time");
      else
        equal = textual && mysql == body;
      break;
    case 'B': equal = textual && mysql == body; break;
  }
  // An empty text means equal, so callers can collect the differences by testing for content.
  return equal ? std::string() : "sqlite " + sqlite + " mysql " + mysql + " (" + type + ")";
}

// Every value of every table of the SQLite file against the MySQL database, rows matched by
// primary key. Returns the differences, one line each.
std::string CompareAll(MYSQL* db, const std::string& file, const std::string& database) {
  std::string differences;
  // The list of tables comes from the SQLite side, so a table that did not arrive shows up as a
  // difference. Names starting with sqlite are SQLite's own.
  for (const auto& t : SqliteRows(
           file, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY name")) {
    const std::string table = t[0];
    std::vector<std::string> columns, keys;
    // table_xinfo also lists generated columns, which table_info leaves out; their values are
    // compared as well.
    for (const auto& c : SqliteRows(file, "SELECT name FROM pragma_table_xinfo('" + table + "') ORDER BY cid"))
      columns.push_back(c[0]);
    // pk is the column's place in the primary key, counted from 1, and 0 outside it. Sorting by it
    // keeps the order of a composite key, which can differ from the column order.
    for (const auto& c :
         SqliteRows(file, "SELECT name FROM pragma_table_info('" + table + "') WHERE pk > 0 ORDER BY pk"))
      keys.push_back(c[0]);
    std::string order, sqliteSelect, mysqlSelect;
    // Both sides are sorted by the key, because rows are paired by position. Every table in the
    // file therefore needs a primary key: without one the ORDER BY would be empty and the query
    // would fail.
    for (const std::string& k : keys) order += (order.empty() ? "" : ", ") + std::string("\"") + k + "\"";
    std::vector<std::string> types;
    for (const std::string& c : columns) {
      // The type is asked of MySQL and not taken from the SQLite declaration, as the conversion
      // may choose another one when the values do not fit what was declared.
      const std::string type =
          One(db, "SELECT DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" + database +
                      "' AND TABLE_NAME = '" + table + "' AND COLUMN_NAME = '" + c + "'");
      types.push_back(type);
      const std::string q = "\"" + c + "\"";
      sqliteSelect += (sqliteSelect.empty() ? "" : ", ") + q;
      const bool textual = type.find("char") != std::string::npos || type.find("text") != std::string::npos ||
                           type.find("blob") != std::string::npos || type.find("binary") != std::string::npos;
      // HEX gives the stored bytes, free of the connection's character set, and keeps a real NULL
      // apart from the text NULL, whose hex is 4E554C.
      mysqlSelect += (mysqlSelect.empty() ? "" : ", ") + (textual ? "HEX(`" + c + "`)" : "`" + c + "`");
    }
    std::string mysqlOrder;
    for (const std::string& k : keys) mysqlOrder += (mysqlOrder.empty() ? "" : ", ") + std::string("`") + k + "`";
    const auto expected = SqliteValues(file, "SELECT " + sqliteSelect + " FROM \"" + table + "\" ORDER BY " + order);
    const auto actual =
        Rows(db, "SELECT " + mysqlSelect + " FROM `" + database + "`.`" + table + "` ORDER BY " + mysqlOrder);
    // With unequal counts the pairs would be shifted from the first extra row on, so one line with
    // both counts replaces a flood of false differences.
    if (expected.size() != actual.size()) {
      differences += table + ": " + std::to_string(expected.size()) + " rows in SQLite, " +
                     std::to_string(actual.size()) + " in MySQL\n";
      continue;
    }
    for (size_t r = 0; r < expected.size(); ++r)
      for (size_t c = 0; c < columns.size() && c < expected[r].size(); ++c) {
        const std::string why = Mismatch(expected[r][c], actual[r][c], types[c]);
        // The row number is the position in key order, counted from 1, and not the key's value.
        if (!why.empty()) differences += table + "." + columns[c] + " row " + std::to_string(r + 1) + ": " + why + "\n";
      }
  }
  return differences;
}

// Gives the tests below a raw connection to the server, used to look at results behind the tool's
// back, and ConvertBothWays, which runs the tool by both routes. The tool and the mariadb client
// get their passwords from the environment, so none appears in a command.
class SqliteExact : public ::testing::Test {
 protected:
  // Restored after each test: the tests after it do not inherit its passwords.
  qvtest::ScopedEnvironment env_;
  void SetUp() override {
    QV_REQUIRE_SERVER();
    // Read by the mariadb client that loads the dumps; the next variable is the one for qvconvert.
    env_.Set("MYSQL_PWD", qvtest::Server().password);
    env_.Set("QV_TARGET_PASSWORD", qvtest::Server().password);
    db_ = qvtest::ConnectRaw();
    ASSERT_NE(db_, nullptr);
    // Queries in this file hold emoji, and MySQL's older three-byte utf8 cannot carry those.
    mysql_set_character_set(db_, "utf8mb4");
  }
  void TearDown() override {
    // TearDown also runs when SetUp stopped early, and the pointer is null then.
    if (db_) mysql_close(db_);
  }
  // Copies the file live and dumps it then loads the dump; both must hold SQLite's values.
  void ConvertBothWays(const std::string& file, const std::string& copied, const std::string& dumped,
                       std::string* warnings = nullptr) {
    // The copy runs with several jobs and an odd bulk size while the dump below keeps the
    // defaults, so the results are also shown not to depend on these settings.
    RunResult copy = Qvconvert("copy sqlite:" + file + " " + Url(copied) + " --jobs 3 --bulk 7 --quiet");
    // An ASSERT in this helper leaves the helper but not the test that called it: the caller goes
    // on, with its warnings still empty.
    ASSERT_EQ(copy.exitCode, 0) << copy.err;
    const std::string script = TempDir() + "/" + dumped + ".sql";
    RunResult dump = Qvconvert("dump sqlite:" + file + " -o " + script + " --quiet");
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    // Both routes describe the same file, so a warning given by one alone is a difference in the
    // conversion itself.
    EXPECT_EQ(WarningLines(copy.err), WarningLines(dump.err)) << "the copy and the dump warn alike";
    RunResult load = Shell(Client(dumped) + " < " + script);
    ASSERT_EQ(load.exitCode, 0) << load.err;
    if (warnings) *warnings = WarningLines(copy.err);
    // Both databases are measured against the SQLite file and not against each other, so an error
    // common to both routes is still found.
    for (const std::string& database : {copied, dumped}) {
      SCOPED_TRACE(database);
      EXPECT_EQ(CompareAll(db_, file, database), "");
    }
  }
  // Null until SetUp has connected; TearDown relies on that.
  MYSQL* db_ = nullptr;
};

// Every awkward case in a table of its own: the copy and the loaded dump hold SQLite's values,
// changed only in the documented lossless ways; keys, references, counters, defaults and
// collations arrive; everything left out is named in a warning.
TEST_F(SqliteExact, AdversarialFileArrivesExactThroughCopyAndDump) {
  const std::string file = TempDir() + "/adversarial.sqlite";
  // The script builds the file with its awkward tables; the warnings and checks below depend on
  // the names and values it puts there.
  RunResult make = Shell(DataDir() + "/make-adversarial-sqlite.sh " + file);
  ASSERT_EQ(make.exitCode, 0) << make.err;
  qvtest::ScratchDatabase copied("qvadvc"), dumped("qvadvd");
  std::string warnings;
  ConvertBothWays(file, copied.name(), dumped.name(), &warnings);
  for (
      const char* expected : {
          "column \"big_ints.t\": holds integers beyond the range of TINYINT",
          "column \"int_with_reals.v\": holds REAL values; declared INTEGER, converted as DECIMAL(3,2)",
          "column \"infinities.v\": holds infinite REAL values, which MySQL cannot hold, in rows 1, 2; written as NULL",
          "column \"long_varchar.v\": holds texts of up to 10 characters, longer than its declared 5",
          "column \"declared_decimal.price\": holds numbers wider than its declared DECIMAL(10,2)",
          "column \"defaults.odd\": default 'a' || 'b' is an expression with no MySQL form that reads alike; left out",
          "column \"generated.c\": is a generated column of an expression MySQL does not read alike: 'x' || a; "
          "converted as a plain column with its values",
          "table \"checked\": CHECK (length(b) < 10) has no MySQL expression that reads alike; left out",
          "column \"date_junk.d\": holds values that are no ISO dates",
          "index \"objects_partial\" of table \"objects\": is a partial index",
          "index \"objects_expression\" of table \"objects\": indexes expressions",
          "trigger \"objects_touch\" of table \"objects\": SQLite triggers are not converted; left out",
          "view \"objects_view\": SQLite views are not converted; left out",
          "column \"nocase_keys.k\": is a NOCASE key holding characters other than printable ASCII, which MySQL's "
          "case-insensitive collations compare unlike SQLite (two keys could become one); compared as "
          "utf8mb4_nopad_bin, case-sensitive",
      })
    EXPECT_NE(warnings.find(std::string("qvconvert: warning: ") + expected), std::string::npos) << expected << "\n"
                                                                                                << warnings;

  // The checks look at what a comparison of values cannot see: keys, collations, counters,
  // defaults and generated columns. They run on both databases, as a dump carries these by a
  // different path than a live copy.
  for (const std::string& d : {copied.name(), dumped.name()}) {
    SCOPED_TRACE(d);
    // A query that returns one value, and that value as text.
    struct Check {
      std::string sql, expected;
    };
    const std::vector<Check> checks = {
        // Keys that differ in case or trailing spaces are distinct; NOCASE finds either case.
        {"SELECT COUNT(*) FROM `" + d + "`.pad_keys WHERE k = 'a'", "1"},
        {"SELECT id FROM `" + d + "`.nocase_names WHERE name = 'ALPHA'", "1"},
        {"SELECT COUNT(*) FROM `" + d + "`.nocase_names WHERE tag = 'y'", "1"},
        // A NOCASE key of letters beyond ASCII keeps its keys apart; one of ASCII stays case-insensitive.
        {"SELECT GROUP_CONCAT(v ORDER BY v) FROM `" + d + "`.nocase_keys", "1,2,3,4"},
        {"SELECT v FROM `" + d + "`.nocase_ascii_keys WHERE k = 'ALPHA'", "1"},
        // Both ends of the text key and the composite key have one type; the keys are there.
        {"SELECT GROUP_CONCAT(CONSTRAINT_NAME ORDER BY 1) FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE "
         "CONSTRAINT_SCHEMA = '" +
             d + "'",
         "fk_albums_1,fk_pair_refs_1"},
        {"SELECT COLLATION FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = '" + d +
             "' AND INDEX_NAME = 'sorted_desc' AND SEQ_IN_INDEX = 1",
         "D"},
        {"SELECT AUTO_INCREMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + d +
             "' AND TABLE_NAME = 'counted'",
         "5"},
        {"SELECT COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" + d +
             "' AND TABLE_NAME = 'defaults' AND COLUMN_NAME = 'nn'",
         "'nn'"},
        {"SELECT COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" + d +
             "' AND TABLE_NAME = 'defaults' AND COLUMN_NAME = 'raw'",
         "X'00ff'"},
        {"SELECT COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" + d +
             "' AND TABLE_NAME = 'defaults' AND COLUMN_NAME = 'day'",
         "utc_date()"},
        {"SELECT COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" + d +
             "' AND TABLE_NAME = 'defaults' AND COLUMN_NAME = 'word'",
         "'it''s'"},
    };
    // One returns text, so numbers are compared by their digits, and a missing object shows as
    // (none) beside the query that asked for it.
    for (const Check& check : checks) EXPECT_EQ(One(db_, check.sql), check.expected) << check.sql;
    // The CHECK and the generated column that read alike in MySQL are MySQL's now.
    EXPECT_EQ(One(db_,
                  "SELECT CONCAT(CONSTRAINT_NAME, ' ', CHECK_CLAUSE) FROM information_schema.CHECK_CONSTRAINTS WHERE "
                  "CONSTRAINT_SCHEMA = '" +
                      d + "' AND TABLE_NAME = 'checked' AND CONSTRAINT_NAME = 'checked_chk_1'"),
              "checked_chk_1 `a` > 0");
    // A check of a generated column, added once MySQL generates the column.
    EXPECT_EQ(One(db_, "SELECT CHECK_CLAUSE FROM information_schema.CHECK_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = '" + d +
                           "' AND TABLE_NAME = 'checked' AND CONSTRAINT_NAME = 'checked_chk_2'"),
              "`twice` < 100");
    // EXTRA and the expression are read together: a plain column filled with the right numbers
    // would pass the comparison of values but not this.
    EXPECT_EQ(
        One(db_,
            "SELECT CONCAT(EXTRA, ' ', GENERATION_EXPRESSION) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                d + "' AND TABLE_NAME = 'generated' AND COLUMN_NAME = 'b'"),
        "VIRTUAL GENERATED `a` * 2");
    // Column c is still there, in its old place, although its expression could not be taken over.
    EXPECT_EQ(One(db_,
                  "SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION) FROM information_schema.COLUMNS WHERE "
                  "TABLE_SCHEMA = '" +
                      d + "' AND TABLE_NAME = 'generated'"),
              "id,a,b,c");
    // A row inserted with defaults only gets SQLite's: the text default of a NOT NULL column too.
    qvtest::RawExec(db_, "INSERT INTO `" + d + "`.defaults (id) VALUES (2)");
    // CONCAT returns NULL as soon as one part is NULL, so a single lost default spoils the whole
    // result. The time stamp and the day change from run to run; they are tested inside the query
    // and show as 1 when they hold.
    EXPECT_EQ(One(db_,
                  "SELECT CONCAT(nn, '|', HEX(raw), '|', num, '|', stamp LIKE '2___-__-__ __:__:__', '|', expr, '|', "
                  "word, '|', day = UTC_DATE()) FROM `" +
                      d + "`.defaults WHERE id = 2"),
              "nn|00FF|-7|1|3|it's|1");
  }
}

// A database shaped like a real application's converts with every row equal.
TEST_F(SqliteExact, MusicStoreConvertsWithEveryRowEqual) {
  const std::string file = TempDir() + "/music.sqlite";
  RunResult make = Shell(DataDir() + "/make-music-store-sqlite.sh " + file);
  ASSERT_EQ(make.exitCode, 0) << make.err;
  qvtest::ScratchDatabase copied("qvmusicc"), dumped("qvmusicd");
  std::string warnings;
  ConvertBothWays(file, copied.name(), dumped.name(), &warnings);
  // Ordinary declarations and values must convert without a single warning, or warnings would lose
  // their meaning.
  EXPECT_EQ(warnings, "");
  for (const std::string& d : {copied.name(), dumped.name()}) {
    // The comparison of values does not notice a lost foreign key, so they are counted in the
    // schema.
    EXPECT_EQ(One(db_, "SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = '" +
                           d + "'"),
              "14");
    // The sum is rounded to two decimals on the SQLite side, where it may be computed in floating
    // point, to match the two decimals of MySQL's total.
    EXPECT_EQ(One(db_, "SELECT SUM(total) FROM `" + d + "`.invoices"),
              SqliteRows(file, "SELECT printf('%.2f', sum(total)) FROM invoices")[0][0]);
  }
}

// Names MySQL cannot hold are refused before anything is written, every one of them in one
// run; describe lists them as warnings; --rename maps them, references following.
TEST_F(SqliteExact, NamesMySQLCannotHoldAreRefusedUntilRenamed) {
  const std::string file = TempDir() + "/names.sqlite";
  // Six characters more than the 64 MySQL allows.
  const std::string longName(70, 'l');
  // The sqlite3 shell opens a file that is already there, and CREATE TABLE would then fail on the
  // tables of an earlier run.
  std::remove(file.c_str());
  // The SQL stands in single quotes for the shell, so the double quotes around the names reach
  // SQLite. The row of the emoji table refers to the row with id 1 in the long-named one, which
  // gives the rename below a reference to carry along.
  ASSERT_EQ(std::system(
                ("sqlite3 " + file + " 'CREATE TABLE \"" + longName +
                 "\"(id INTEGER PRIMARY KEY, \"ok\" TEXT); "
                 "CREATE TABLE \"emoji😀\"(id INTEGER PRIMARY KEY, \"trailing \" TEXT, \"fine\" INTEGER REFERENCES \"" +
                 longName + "\"(id)); CREATE INDEX \"" + std::string(70, 'i') + "\" ON \"" + longName +
                 "\"(ok); INSERT INTO \"" + longName + "\" VALUES (1, 2); INSERT INTO \"emoji😀\" VALUES (1, 3, 1);'")
                    .c_str()),
            0);
  qvtest::ScratchDatabase target("qvnames");
  RunResult copy = Qvconvert("copy sqlite:" + file + " " + Url(target.name()));
  EXPECT_EQ(copy.exitCode, 1);
  // Two tables and one column make the three names. The index name of 70 characters is not among
  // them: it does not stop a conversion, as the renamed run shows.
  for (const std::string& expected :
       {"table \"" + longName + "\": is 70 characters long; MySQL names hold at most 64",
        std::string("table \"emoji😀\": holds the character U+1F600, outside the Basic Multilingual Plane"),
        std::string("column \"emoji😀.trailing \": ends with white space")}) {
    EXPECT_NE(copy.err.find("qvconvert: warning: " + expected), std::string::npos) << copy.err;
    EXPECT_NE(copy.err.find("qvconvert: 3 names MySQL cannot hold; nothing was written: "), std::string::npos)
        << copy.err;
  }
  // An empty schema proves that the names were checked before the first CREATE TABLE.
  EXPECT_EQ(One(db_, "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + target.name() + "'"),
            "0");
  // Describing writes nothing to a server, so the same names are warnings here and the run
  // succeeds.
  RunResult describe = Qvconvert("describe sqlite:" + file);
  EXPECT_EQ(describe.exitCode, 0) << describe.err;
  EXPECT_NE(describe.err.find("is 70 characters long"), std::string::npos) << describe.err;
  EXPECT_NE(describe.err.find("ends with white space"), std::string::npos) << describe.err;

  // A rename that matches nothing ends the run, so a misspelt name is not passed over in silence.
  RunResult missing = Qvconvert("copy sqlite:" + file + " " + Url(target.name()) + " --rename nope=x");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("--rename nope=x: the source has no table or column \"nope\""), std::string::npos)
      << missing.err;

  // A column is addressed by its table's old name, even though the table is renamed in the same
  // command. The quotes around the trailing rename keep its blank from splitting the argument.
  RunResult renamed = Qvconvert(
      "copy sqlite:" + file + " " + Url(target.name()) + " --rename " + longName +
      "=long_one --rename 'emoji😀=emoji' --rename 'emoji😀.trailing =trailing' --rename emoji😀.fine=long_id --quiet");
  ASSERT_EQ(renamed.exitCode, 0) << renamed.err;
  // The id 1, the trailing value 3 and the reference 1, read through the new names.
  EXPECT_EQ(One(db_, "SELECT CONCAT(id, `trailing`, long_id) FROM `" + target.name() + "`.emoji"), "131");
  // An index name MySQL cannot hold gets one of the table's, with a warning.
  EXPECT_NE(renamed.err.find("qvconvert: warning: index \"" + std::string(70, 'i') +
                             "\" of table \"long_one\": is 70 "
                             "characters long; MySQL names hold at most 64; named index_2"),
            std::string::npos)
      << renamed.err;
  // The index in the database has to carry the very name that the warning announced.
  EXPECT_EQ(One(db_, "SELECT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = '" + target.name() +
                         "' AND TABLE_NAME = 'long_one' AND COLUMN_NAME = 'ok'"),
            "index_2");
  // Both ends of the foreign key have moved to the new names, the referencing column and the
  // referenced table.
  EXPECT_EQ(
      One(db_,
          "SELECT CONCAT(TABLE_NAME, '.', COLUMN_NAME, '>', REFERENCED_TABLE_NAME, '.', REFERENCED_COLUMN_NAME) FROM "
          "information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA = '" +
              target.name() + "' AND REFERENCED_TABLE_NAME IS NOT NULL"),
      "emoji.long_id>long_one.id");
}

// --strict: a warning of the description ends the run before anything is written.
TEST_F(SqliteExact, StrictRefusesAConversionThatWarns) {
  const std::string file = TempDir() + "/strict.sqlite";
  std::remove(file.c_str());
  // SQLite does not enforce the length in VARCHAR(2), so it stores all of 'long'; the conversion
  // then has to widen the column and gives its one warning.
  ASSERT_EQ(std::system(("sqlite3 " + file +
                         " \"CREATE TABLE t(id INTEGER PRIMARY KEY, v VARCHAR(2)); INSERT INTO t VALUES (1, 'long');\"")
                            .c_str()),
            0);
  qvtest::ScratchDatabase target("qvstrict");
  RunResult strict = Qvconvert("copy sqlite:" + file + " " + Url(target.name()) + " --strict");
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_NE(strict.err.find("--strict: the conversion gave 1 warning"), std::string::npos) << strict.err;
  EXPECT_EQ(One(db_, "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + target.name() + "'"),
            "0");
  // The same conversion without --strict succeeds, which shows that the warning alone caused the
  // refusal.
  RunResult plain = Qvconvert("copy sqlite:" + file + " " + Url(target.name()) + " --quiet");
  EXPECT_EQ(plain.exitCode, 0) << plain.err;
  // All four characters arrive: the column was widened, not the text cut.
  EXPECT_EQ(One(db_, "SELECT v FROM `" + target.name() + "`.t"), "long");
}

// Values no MySQL column can hold end the run with one line naming them, nothing written.
TEST_F(SqliteExact, ValuesMySQLCannotHoldFailBeforeAnythingIsWritten) {
  // A label for failures, the SQL that builds the file, and the message that must follow the
  // program's name.
  struct Case {
    const char* what;
    const char* schema;
    const char* message;
  };
  // Both files are legal in SQLite: it admits NULL in a primary key that is not an INTEGER one,
  // and reads 9e999 as infinity because it exceeds the range of a double. The infinite value is in
  // the second row, but the message names row 7, after its key.
  const Case cases[] = {
      {"NULL in a primary key", "CREATE TABLE t(k TEXT PRIMARY KEY, v); INSERT INTO t VALUES (NULL, 1), ('a', 2);",
       "column \"t.k\" is part of the primary key and holds NULL in 1 row, which a MySQL key cannot hold"},
      {"infinity in a NOT NULL column",
       "CREATE TABLE t(id INTEGER PRIMARY KEY, v REAL NOT NULL); INSERT INTO t VALUES (1, 1), (7, 9e999);",
       "column \"t.v\" is NOT NULL and holds infinite REAL values, which MySQL cannot hold (row 7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = TempDir() + "/refused.sqlite";
    // The cases share one file name and both create a table t, so the file of the case before has
    // to go.
    std::remove(file.c_str());
    ASSERT_EQ(std::system(("sqlite3 " + file + " \"" + c.schema + "\"").c_str()), 0);
    qvtest::ScratchDatabase target("qvrefused");
    RunResult copy = Qvconvert("copy sqlite:" + file + " " + Url(target.name()));
    EXPECT_EQ(copy.exitCode, 1);
    // Compares the whole of stderr, so a second line or an extra warning fails too.
    EXPECT_EQ(copy.err, std::string("qvconvert: ") + c.message + "\n");
    EXPECT_EQ(One(db_, "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + target.name() + "'"),
              "0");
    const std::string script = TempDir() + "/refused.sql";
    RunResult dump = Qvconvert("dump sqlite:" + file + " -o " + script);
    EXPECT_EQ(dump.exitCode, 1);
    EXPECT_FALSE(std::ifstream(script).good()) << "a failed dump leaves no script";
  }
}

// Runs one or more statements separated by semicolons; sqlite3_exec stops at the first that fails.
// The message it then allocates belongs to the caller and is given back with sqlite3_free. The
// writer threads below use this function as well.
void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (error ? error : "");
    sqlite3_free(error);
  }
}

// A writer moves amounts between two tables of a WAL-mode file while the copy runs: the copy
// reads one moment, so the copied total is the total of every moment.
TEST_F(SqliteExact, WriterDuringCopyLeavesTheTotal) {
  const std::string file = TempDir() + "/wal.sqlite";
  std::remove(file.c_str());
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
  // The writer waits up to ten seconds for a lock instead of failing at once with a busy error.
  sqlite3_busy_timeout(writer, 10000);
  // 30000 rows of 100 in each of the two tables make the total of 6000000 that is expected below.
  Exec(writer,
       "PRAGMA journal_mode = WAL; CREATE TABLE a(id INTEGER PRIMARY KEY, amount INTEGER NOT NULL, pad TEXT);"
       "CREATE TABLE b(id INTEGER PRIMARY KEY, amount INTEGER NOT NULL, pad TEXT);"
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
       "INSERT INTO a SELECT i, 100, printf('%.100c', 'x') FROM n;"
       "INSERT INTO b SELECT id, 100, pad FROM a;");
  // Shared by the test and the writer thread without a lock, hence atomic.
  std::atomic<bool> stop{false};
  std::atomic<long> moves{0};
  std::thread moving([&] {
    for (long i = 0; !stop; ++i) {
      // 7919 and 30000 have no common factor, so the ids run through all of 1 to 30000 before one
      // repeats: 1, 7920, 15839 and so on. The moves are spread over the tables and so fall before
      // and behind the place a reader has reached.
      const std::string id = std::to_string(1 + i * 7919 % 30000);
      // Both updates are in one transaction, so no committed state has another total: a pair of
      // 100 and 100 becomes 93 and 107. IMMEDIATE takes the write lock at the start, where the
      // busy timeout can wait for it.
      Exec(writer, "BEGIN IMMEDIATE; UPDATE a SET amount = amount - 7 WHERE id = " + id +
                       "; UPDATE b SET amount = amount + 7 WHERE id = " + id + "; COMMIT;");
      ++moves;
    }
  });
  // One job reads the tables one after the other, two side by side.
  for (int jobs = 1; jobs <= 2; ++jobs) {
    // A new database for each number of jobs, so the second copy meets no tables of the first.
    qvtest::ScratchDatabase target("qvwal");
    RunResult copy = Qvconvert("copy sqlite:" + file + " " + Url(target.name()) + " --jobs " + std::to_string(jobs) +
                               " --bulk 50 --quiet");
    // EXPECT and not ASSERT while the writer runs: leaving the test here would destroy a thread
    // that has not been joined, which ends the whole process.
    EXPECT_EQ(copy.exitCode, 0) << copy.err;
    // If a were read before a move and b after it, the row would count 100 and 107, and the total
    // would be 7 too high. Reading b first would make it 7 too low.
    EXPECT_EQ(One(db_, "SELECT (SELECT SUM(amount) FROM `" + target.name() + "`.a) + (SELECT SUM(amount) FROM `" +
                           target.name() + "`.b)"),
              "6000000");
  }
  // The flag has to be set before the join, or the loop would not end; the connection is closed
  // after it, because the thread still uses it until then.
  stop = true;
  moving.join();
  sqlite3_close(writer);
  // Without enough moves the totals would be right even for a copy that mixes moments, so the test
  // would prove nothing.
  EXPECT_GT(moves.load(), 10) << "the writer ran during the copies";
}

// A file a writer holds locked is waited for, not failed at once.
TEST_F(SqliteExact, LockedFileIsWaitedFor) {
  const std::string file = TempDir() + "/locked.sqlite";
  std::remove(file.c_str());
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
  Exec(writer, "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'before');");
  // The file is in SQLite's default journal mode, where an exclusive transaction shuts out readers
  // too; in WAL mode they would read on and there would be nothing to wait for.
  Exec(writer, "BEGIN EXCLUSIVE; UPDATE t SET v = 'after';");
  // Commits on the same connection after a second and a half. The main thread leaves the
  // connection alone in the meantime, being busy with the run below.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Exec(writer, "COMMIT");
  });
  // Starts while the lock is held, so it can succeed only by waiting for the commit.
  RunResult describe = Qvconvert("describe sqlite:" + file);
  // Joined before the connection is closed and before the first check, so no failure can leave the
  // thread running.
  release.join();
  sqlite3_close(writer);
  EXPECT_EQ(describe.exitCode, 0) << describe.err;
  // The row count shows that the table was really read once the lock was gone, not just that the
  // run ended well.
  EXPECT_NE(describe.out.find("\"rows\": 1"), std::string::npos) << describe.out;
}

}  // namespace
