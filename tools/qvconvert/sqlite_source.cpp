/*
 * Serves a SQLite file as a conversion source through one connection whose read transaction lasts
 * from construction to destruction, so description, counts and rows see the same content. Describe
 * has to come first: it builds database_ through ReadTable, which also collects sequences_,
 * checks_ and generated_ by table ID, and then settles the foreign keys. GetChecks,
 * GetFinalStatements and GetAutoIncrements turn those lists into MySQL terms under the names the
 * tables and columns have by then. OpenRows streams the rows in the value forms chosen while
 * describing.
 */
#include "tools/qvconvert/sqlite_source.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "core/database_info.h"
#include "base/format.h"
#include "core/table_info.h"
#include "base/text.h"
#include "mysql/name_quoting.h"
#include "mysql/value_literal.h"
#include "tools/qvconvert/prefetch_row_reader.h"
#include "tools/qvconvert/sqlite_column_scan.h"
#include "tools/qvconvert/sqlite_expression.h"
#include "tools/qvconvert/sqlite_field_info.h"
#include "tools/qvconvert/sqlite_foreign_key_info.h"
#include "tools/qvconvert/sqlite_index_info.h"
#include "tools/qvconvert/sqlite_scan_readers.h"
#include "tools/qvconvert/sqlite_type_choice.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/warnings.h"

namespace {

// Rows a table's reader reads ahead of the writer.
constexpr size_t kRowsAhead = 20000;
// Connections that read a large table side by side for its types.
constexpr size_t kScanReaders = 4;

// ALTER statements run after the rows: defaults the engine's CREATE TABLE cannot write (on
// TEXT and BLOB types, expressions) and generated columns.
constexpr char16_t kAlterTable[] = u"ALTER TABLE `%s` ";
constexpr char16_t kSetDefault[] = u"ALTER COLUMN `%s` SET DEFAULT %s";
// A generated column replaces the plain column its values were copied into.
constexpr char16_t kReplaceGenerated[] = u"DROP COLUMN `%s`, ADD COLUMN `%s` %s AS (%s) %s%s";
// SQLite's CURRENT_* defaults are UTC, whatever the time zone of the session that inserts.
constexpr char16_t kUtcTimestamp[] = u"(UTC_TIMESTAMP(%d))";
// Returned as it stands and later passed to Format as an argument, not as the format, so its
// percent signs reach MySQL unchanged. The UTC_TIMESTAMP and UTC_TIME templates with %d do go
// through Format.
constexpr char16_t kUtcTimestampText[] = u"(DATE_FORMAT(UTC_TIMESTAMP(), '%Y-%m-%d %H:%i:%s'))";
constexpr char16_t kUtcDate[] = u"(UTC_DATE())";
constexpr char16_t kUtcDateText[] = u"(DATE_FORMAT(UTC_DATE(), '%Y-%m-%d'))";
constexpr char16_t kUtcTime[] = u"(UTC_TIME(%d))";
constexpr char16_t kUtcTimeText[] = u"(DATE_FORMAT(UTC_TIMESTAMP(), '%H:%i:%s'))";

// A prepared statement that is finalized on every path.
class Statement {
 public:
  // When the constructor throws, the destructor does not run, but a failed prepare leaves stmt_
  // null, so nothing leaks.
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
      throw ToolError(std::string("SQLite: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Positions count from 1. SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string
  // may go away before the first Step.
  void Bind(int position, const std::string& text) {
    sqlite3_bind_text(stmt_, position, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  // False means the rows are used up. Every other result, a busy file included, is thrown, so
  // callers can't mistake an error for the end of the rows.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw ToolError(std::string("SQLite: ") + sqlite3_errmsg(db_));
  }
  // The text is fetched before its byte count, because the fetch may convert the value and change
  // its size. NULL comes back as an empty string; callers that need the difference ask IsNull.
  std::string Text(int column) {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt_, column)) : std::string();
  }
  bool IsNull(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  long long Int(int column) { return sqlite3_column_int64(stmt_, column); }
  sqlite3_stmt* Get() { return stmt_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Makes a name fit for SQL by doubling the quotes inside it: a"b becomes "a""b".
std::string QuoteIdentifier(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// For messages only: quotes inside the name stay single, so SQL text needs QuoteIdentifier
// instead.
std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// "NO ACTION" and any word not listed here both end as ActionNoAction.
ForeignActions ActionOf(const std::string& text) {
  const std::string action = Upper(text);
  if (action == "CASCADE") return ActionCascade;
  if (action == "SET NULL") return ActionSetNull;
  if (action == "SET DEFAULT") return ActionSetDefault;
  if (action == "RESTRICT") return ActionRestrict;
  return ActionNoAction;
}

bool IsPlainNumber(const std::string& text) { return qv::IsPlainNumber(qv::Utf8ToUtf16(text)); }

// The MySQL DEFAULT of a column from the default SQLite stores as its text: a quoted string, a
// number, a BLOB literal, NULL, CURRENT_TIMESTAMP/DATE/TIME or an expression. Empty where
// there is none or none that MySQL holds; those are named in a warning.
std::u16string MySQLDefault(const std::string& stored, CQVSqliteFieldInfo& column, const std::string& object) {
  std::string text = stored;
  while (text.size() >= 2 && text.front() == '(' && text.back() == ')') text = text.substr(1, text.size() - 2);
  const std::string upper = Upper(text);
  // A NULL default adds nothing to having no DEFAULT clause, so it is dropped without a warning.
  if (text.empty() || upper == "NULL") return {};
  const CQVSqliteFieldInfo::MySQLChoice& choice = column.GetMySQLChoice();
  const DataTypes kind = column.GetDataType();
  const bool isText = kind == DataTypeString;
  // Records the warning and yields the empty text by which ReadTable knows that the column gets no
  // default.
  auto refuse = [&](const std::string& why) {
    Warnings::Add(object, "default " + stored + " " + why + "; left out");
    return std::u16string();
  };
  if (upper == "CURRENT_TIMESTAMP" || upper == "DATETIME('NOW')") {
    // The choice's length is the number of fractional digits: a DATETIME of length 3 gets
    // (UTC_TIMESTAMP(3)).
    if (choice.type == u"DATETIME") return qv::Format(kUtcTimestamp, choice.length);
    if (isText) return kUtcTimestampText;
    return refuse("has no MySQL form for a column of type " + qv::Utf16ToUtf8(choice.type));
  }
  if (upper == "CURRENT_DATE" || upper == "DATE('NOW')") {
    if (choice.type == u"DATE" || choice.type == u"DATETIME") return kUtcDate;
    if (isText) return kUtcDateText;
    return refuse("has no MySQL form for a column of type " + qv::Utf16ToUtf8(choice.type));
  }
  if (upper == "CURRENT_TIME" || upper == "TIME('NOW')") {
    if (choice.type == u"TIME") return qv::Format(kUtcTime, choice.length);
    if (isText) return kUtcTimeText;
    return refuse("has no MySQL form for a column of type " + qv::Utf16ToUtf8(choice.type));
  }
  std::string value;
  bool quoted = false, blob = false;
  // One text literal: every apostrophe inside it doubled ('a' || 'b' is an expression).
  bool literal = text.size() >= 2 && text.front() == '\'' && text.back() == '\'';
  // Trace of 'it''s': the apostrophe after t is followed by another, one is kept and the second
  // skipped, giving it's. In 'a'' the second apostrophe of the pair is the closing one, which i +
  // 2 >= size detects, so that is no literal.
  for (size_t i = 1; literal && i + 1 < text.size(); ++i) {
    value += text[i];
    if (text[i] == '\'') {
      if (text[i + 1] != '\'' || i + 2 >= text.size()) literal = false;
      ++i;
    }
  }
  if (!literal) value.clear();
  if (literal) {
    quoted = true;
  } else if (text.size() >= 3 && (text[0] == 'x' || text[0] == 'X') && text[1] == '\'' && text.back() == '\'') {
    // Strips the x and both apostrophes: x'0aff' leaves 0aff. Two digits make a byte, so an odd
    // count such as x'abc' is turned down below.
    value = text.substr(2, text.size() - 3);
    blob = value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos && value.size() % 2 == 0;
    if (!blob) return refuse("is no BLOB literal");
  } else if (IsPlainNumber(text)) {
    value = text;
  } else if (std::optional<std::string> expression =
                 SqliteExpression::ToMySQL(text, [](const std::string&) { return std::optional<std::string>(); })) {
    // An expression that reads alike in MySQL (it cannot name columns in SQLite either).
    return u"(" + qv::Utf8ToUtf16(*expression) + u")";
  } else {
    return refuse("is an expression with no MySQL form that reads alike");
  }
  switch (kind) {
    case DataTypeNumber:
      // A quoted default passes as well if its text is a plain number: '5' is written as a bare 5.
      if (blob || !IsPlainNumber(value)) return refuse("is no number, which the column holds");
      return qv::Utf8ToUtf16(value);
    case DataTypeDateTime: {
      // The checks need somewhere to put the fraction's length; it is not looked at afterwards.
      int fraction = 0;
      const bool iso = SqliteColumnScan::IsIsoDate(value.data(), value.size()) ||
                       SqliteColumnScan::IsIsoDateTime(value.data(), value.size(), fraction) ||
                       SqliteColumnScan::IsIsoTime(value.data(), value.size(), fraction);
      // The quoted test keeps out bare numbers, which are no dates even where the column is one.
      if (!quoted || !iso) return refuse("is no ISO date or time, which the column holds");
      break;
    }
    case DataTypeBinary:
      // The digits go over unchanged, since MySQL reads the same X'...' form. A quoted text in a
      // binary column leaves the switch and becomes a text literal.
      if (blob) return u"X'" + qv::Utf8ToUtf16(value) + u"'";
      break;
    default:
      if (blob) return refuse("is a BLOB, the column holds text");
      break;
  }
  // Checked before the conversion to UTF-16, which needs well-formed input to keep the text
  // intact.
  if (!qv::IsWellFormedUtf8(value)) return refuse("is no well-formed UTF-8");
  return qv::QuotedLiteral(CQVVariant(qv::Utf8ToUtf16(value)));
}

// The end of the quoted name or literal starting at `i` (its closing character), or npos.
size_t SkipQuoted(const std::string& sql, size_t i) {
  // The caller must pass the position of an opening quote or bracket. A doubled closing character
  // stays inside the name, except in brackets, which know no such escape: for "a""b" starting at 0
  // the result is 5.
  const char close = sql[i] == '[' ? ']' : sql[i];
  for (++i; i < sql.size(); ++i)
    if (sql[i] == close) {
      if (close != ']' && i + 1 < sql.size() && sql[i + 1] == close) {
        ++i;
        continue;
      }
      return i;
    }
  return std::string::npos;
}

// The expression of a generated column in a CREATE TABLE statement: the parenthesis after AS
// in the column's definition (at the top level of the statement's list), and whether it is
// STORED. Empty when none is found.
std::string GeneratedExpression(const std::string& sql, const std::string& column, bool& stored) {
  const size_t open = sql.find('(');
  if (open == std::string::npos) return {};
  // The definitions between the top-level commas.
  std::vector<std::string> parts;
  std::string part;
  int depth = 0;
  for (size_t i = open + 1; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const size_t end = SkipQuoted(sql, i);
      if (end == std::string::npos) return {};
      // Quoted text is copied whole, so commas and parentheses inside it neither split a
      // definition nor change the depth. The loop's own step then moves past the closing
      // character.
      part += sql.substr(i, end - i + 1);
      i = end;
      continue;
    }
    if (c == '(') ++depth;
    // At depth 0 this is the parenthesis that closes the whole list. Otherwise the comparison also
    // lowers the depth: in DECIMAL(10,2) it goes from 1 back to 0, and the comma in between was
    // met at depth 1 and did not split.
    if (c == ')' && depth-- == 0) break;
    if (c == ',' && depth == 0) {
      parts.push_back(part);
      part.clear();
      continue;
    }
    part += c;
  }
  parts.push_back(part);
  for (const std::string& definition : parts) {
    size_t i = definition.find_first_not_of(" \t\r\n");
    if (i == std::string::npos) continue;
    std::string name;
    size_t after;
    if (definition[i] == '"' || definition[i] == '`' || definition[i] == '[') {
      const size_t end = SkipQuoted(definition, i);
      if (end == std::string::npos) continue;
      name = definition.substr(i + 1, end - i - 1);
      after = end + 1;
    } else {
      after = definition.find_first_of(" \t\r\n", i);
      name = definition.substr(i, after == std::string::npos ? std::string::npos : after - i);
    }
    // A definition that is nothing but a name has no text left to hold an AS, so it is passed over
    // too.
    if (Upper(name) != Upper(column) || after == std::string::npos) continue;
    // Upper casing changes no lengths, so positions found in this copy are valid in the definition
    // itself.
    const std::string upper = Upper(definition);
    for (size_t as = upper.find("AS", after); as != std::string::npos; as = upper.find("AS", as + 2)) {
      // AS must stand alone: the AS in CASE has a letter on either side and is skipped. The search
      // began behind the column's name, so a column called "as" does not match itself.
      const bool word = (as == 0 || !std::isalnum(static_cast<unsigned char>(upper[as - 1]))) &&
                        (as + 2 >= upper.size() || !std::isalnum(static_cast<unsigned char>(upper[as + 2])));
      size_t k = as + 2;
      while (k < definition.size() && std::isspace(static_cast<unsigned char>(definition[k]))) ++k;
      if (!word || k >= definition.size() || definition[k] != '(') continue;
      int level = 0;
      // For b INT AS (a+1) STORED, k is at the opening parenthesis and e stops at its partner,
      // giving a+1. Nested parentheses raise the level, so only the matching one ends the
      // expression.
      for (size_t e = k; e < definition.size(); ++e) {
        if (definition[e] == '\'') {
          e = SkipQuoted(definition, e);
          if (e == std::string::npos) return {};
          continue;
        }
        if (definition[e] == '(') ++level;
        if (definition[e] == ')' && --level == 0) {
          // STORED is looked for only behind the expression, so a column of that name inside it
          // does not count.
          stored = upper.find("STORED", e) != std::string::npos;
          return definition.substr(k + 1, e - k - 1);
        }
      }
    }
  }
  return {};
}

// The CHECK constraints in a CREATE TABLE statement, outside quotes and comments.
std::vector<std::string> CheckClauses(const std::string& sql) {
  // Each entry keeps its outer parentheses: CHECK (a > 0) yields "(a > 0)". Quoted text and
  // comments are stepped over first, so the word CHECK inside them starts nothing.
  std::vector<std::string> checks;
  const size_t n = sql.size();
  auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80); };
  for (size_t i = 0; i < n;) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      for (++i; i < n; ++i)
        if (sql[i] == close) {
          if (close != ']' && i + 1 < n && sql[i + 1] == close) {
            ++i;
            continue;
          }
          ++i;
          break;
        }
      continue;
    }
    if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      i = sql.find('\n', i);
      // A comment that is not closed runs to the end of the statement, so there is nothing more to
      // find.
      if (i == std::string::npos) break;
      continue;
    }
    if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      i = sql.find("*/", i + 2);
      if (i == std::string::npos) break;
      i += 2;
      continue;
    }
    if (isWord(c)) {
      // Takes the whole word before comparing, so CHECKED or my_check is not taken for the
      // keyword.
      size_t j = i;
      while (j < n && isWord(sql[j])) ++j;
      if (Upper(sql.substr(i, j - i)) == "CHECK") {
        size_t k = j;
        while (k < n && std::isspace(static_cast<unsigned char>(sql[k]))) ++k;
        if (k < n && sql[k] == '(') {
          int depth = 0;
          size_t e = k;
          for (; e < n; ++e) {
            if (sql[e] == '\'') {
              // Doubled apostrophes need no case of their own: 'it''s' is passed as two literals
              // side by side, 'it' and 's'.
              e = sql.find('\'', e + 1);
              if (e == std::string::npos) break;
              continue;
            }
            if (sql[e] == '(') ++depth;
            if (sql[e] == ')' && --depth == 0) break;
          }
          if (e == std::string::npos || e >= n) break;
          checks.push_back(sql.substr(k, e - k + 1));
          // Resumes behind the clause, so its contents are not searched a second time.
          j = e + 1;
        }
      }
      i = j;
      continue;
    }
    ++i;
  }
  return checks;
}

// Rows of one table, read through the source's connection inside its read transaction.
// Several readers may step side by side from several threads: the connection serializes
// them. Each value is handed over in the form its MySQL column takes (ValueForm).
// Holds the connection's own lock (it is serialized: readers of several tables share it) over
// one row: the calls for the row's values then take the lock again cheaply, as it is recursive,
// instead of each taking it afresh.
class RowLock {
 public:
  explicit RowLock(sqlite3* db) : mutex_(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(mutex_); }
  ~RowLock() { sqlite3_mutex_leave(mutex_); }
  RowLock(const RowLock&) = delete;
  RowLock& operator=(const RowLock&) = delete;

 private:
  sqlite3_mutex* mutex_;  // null (no lock) for a connection that is not serialized
};

// Steps one SELECT and turns each value into a CQVVariant. The forms run parallel to the selected
// columns, one for each in the same order. Its statement lives on the source's connection, so a
// reader must be gone before the source closes that connection.
class SqliteRowReader : public RowReader {
 public:
  using Form = CQVSqliteFieldInfo::ValueForm;

  SqliteRowReader(sqlite3* db, const std::string& sql, std::vector<Form> forms)
      : db_(db), statement_(db, sql), forms_(std::move(forms)) {}

  bool Next(std::vector<CQVVariant>& row) override {
    RowLock lock(db_);
    if (!statement_.Step()) return false;
    sqlite3_stmt* stmt = statement_.Get();
    const int columns = static_cast<int>(forms_.size());
    // Each value is assigned anew below, NULL included, so a caller can reuse one vector without
    // values of the previous row showing through.
    row.resize(forms_.size());
    // Room enough for any 64-bit integer: the longest, -9223372036854775808, takes 20 characters.
    // to_chars writes no terminator, hence the length computed from its end pointer.
    char number[32];
    for (int i = 0; i < columns; ++i) {
      CQVVariant& value = row[static_cast<size_t>(i)];
      const Form form = forms_[static_cast<size_t>(i)];
      // Numbers as text for a text or binary column; a text as bytes for a binary one.
      const auto put = [&](const char* data, size_t length, DataTypes kind) {
        if (form == Form::Binary)
          value.SetBinary(data, static_cast<unsigned>(length), DataTypeBinary);
        else
          value.SetString(data, static_cast<unsigned>(length), CharSetUTF8,
                          form == Form::Text || kind == DataTypeString ? DataTypeString : kind);
      };
      switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER: {
          // Read as the 64-bit integer it is: never through a double.
          const auto end = std::to_chars(number, number + sizeof number, sqlite3_column_int64(stmt, i)).ptr;
          put(number, static_cast<size_t>(end - number), DataTypeNumber);
          break;
        }
        case SQLITE_FLOAT: {
          const double real = sqlite3_column_double(stmt, i);
          // Only the Text and Binary forms can carry an infinity on, spelled out as text; a
          // numeric MySQL column has no value for it.
          if ((form == Form::Number || form == Form::FixedNumber || form == Form::Stored) && !std::isfinite(real)) {
            value = CQVVariant();  // named in a warning when the table was described
            break;
          }
          std::string text = form == Form::Text || form == Form::Binary
                                 ? SqliteColumnScan::RealAsText(real)
                                 : SqliteColumnScan::ShortestReal(real, form == Form::FixedNumber);
          // Brings the possible spellings of an infinity down to Inf and -Inf for text and binary
          // columns.
          if (text == "inf.0" || text == "inf") text = "Inf";
          if (text == "-inf.0" || text == "-inf") text = "-Inf";
          put(text.data(), text.size(), DataTypeNumber);
          break;
        }
        case SQLITE_TEXT: {
          const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
          put(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, i)), DataTypeString);
          break;
        }
        case SQLITE_BLOB: {
          // SQLite returns a null pointer for a BLOB of zero length, so an empty string stands in
          // and the value stays an empty binary value, apart from NULL. A BLOB is handed over as
          // bytes whatever the column's form.
          const void* bytes = sqlite3_column_blob(stmt, i);
          value.SetBinary(bytes ? bytes : "", static_cast<unsigned>(sqlite3_column_bytes(stmt, i)), DataTypeBinary);
          break;
        }
        default: value = CQVVariant(); break;
      }
    }
    return true;
  }

 private:
  sqlite3* db_;
  Statement statement_;
  std::vector<Form> forms_;
};

}  // namespace

// Open either returns a usable connection or throws, so the other methods use db_ without testing
// it.
SqliteSource::SqliteSource(const std::string& path) : path_(path) { db_ = Open(path); }

// Readers from OpenRows must be destroyed earlier: sqlite3_close refuses to close a connection
// that still has unfinalized statements.
SqliteSource::~SqliteSource() {
  database_.reset();
  // Ends the read transaction; nothing was written.
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db_);
}

sqlite3* SqliteSource::Open(const std::string& path) {
  struct stat info {};
  // Asked before SQLite is, so that a missing file is reported with the system's own reason and a
  // directory or device is turned away.
  if (stat(path.c_str(), &info) != 0) throw ToolError("cannot open sqlite:" + path + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) throw ToolError("cannot open sqlite:" + path + ": not a regular file");
  sqlite3* db = nullptr;
  // Serialized: the row readers of several threads share the connection and its transaction.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails. Its message has to be copied
    // before the close, and closing a null one does nothing.
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw ToolError("cannot open sqlite:" + path + ": " + message);
  }
  // Set before the first read, so that this read already waits for a writer to finish.
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // The read transaction begins with its first read: from here on every read sees this one
  // moment of the file. A file that is not a database fails here.
  char* error = nullptr;
  if (sqlite3_exec(db, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, &error) != SQLITE_OK) {
    // The code and the message are taken first, because freeing and closing below would invalidate
    // them.
    const int code = sqlite3_errcode(db);
    std::string message = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    sqlite3_close(db);
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
      throw ToolError("cannot read sqlite:" + path + ": the file is locked by a writer (waited " +
                      std::to_string(kBusyTimeoutMs / 1000) + " s): " + message);
    throw ToolError("cannot read sqlite:" + path + ": " + message);
  }
  return db;
}

// Builds one table's description in steps that lean on each other: columns and keys, then the scan
// of the values, then a type for each column, then indexes and foreign keys by column ID.
// Referenced tables are known only by name here, since they may not be described yet; Describe
// fills in their IDs. Sequences, checks and generated columns are set aside under the table's ID
// for the later getters.
std::unique_ptr<CQVTableInfo> SqliteSource::ReadTable(const std::string& name) {
  auto table = std::make_unique<CQVTableInfo>();
  table->SetName(qv::Utf8ToUtf16(name));
  table->SetSrcName(qv::Utf8ToUtf16(name));
  const std::string tableObject = "table " + Quoted(name);

  struct Column {
    std::string name, type, defaultText, collation;
    bool notNull = false, hasDefault = false;
    int pk = 0, hidden = 0;
  };
  std::vector<Column> columns;
  {
    // table_xinfo lists generated columns too (hidden 2 and 3).
    Statement statement(
        db_, "SELECT name, type, \"notnull\", dflt_value, pk, hidden FROM pragma_table_xinfo(?1) ORDER BY cid");
    statement.Bind(1, name);
    while (statement.Step()) {
      // The initializers follow the members of Column, not the query: the default text is column 3
      // of the result, and notNull is column 2. hasDefault is kept apart because Text gives an
      // empty string for NULL.
      Column c{statement.Text(0),
               statement.Text(1),
               statement.Text(3),
               "",
               statement.Int(2) != 0,
               !statement.IsNull(3),
               static_cast<int>(statement.Int(4)),
               static_cast<int>(statement.Int(5))};
      if (c.hidden == 1) continue;  // a virtual table's hidden column
      // The table_xinfo query has no collation, so it is asked for column by column; if that fails
      // it stays empty.
      const char* collation = nullptr;
      int notNull = 0, primary = 0, autoIncrement = 0;
      if (sqlite3_table_column_metadata(db_, "main", name.c_str(), c.name.c_str(), nullptr, &collation, &notNull,
                                        &primary, &autoIncrement) == SQLITE_OK)
        c.collation = collation ? collation : "";
      columns.push_back(std::move(c));
    }
  }
  if (columns.empty()) throw ToolError("SQLite table \"" + name + "\" has no columns");
  // If the table list has no row for this name, both stay false, which keeps the table off the
  // side-by-side scan.
  bool withoutRowid = false, plainTable = false;
  {
    Statement statement(db_, "SELECT wr, type FROM pragma_table_list WHERE schema = 'main' AND name = ?1");
    statement.Bind(1, name);
    if (statement.Step()) {
      withoutRowid = statement.Int(0) != 0;
      plainTable = statement.Text(1) == "table";
    }
  }

  // Primary key, then the other indexes; expression and partial indexes have no MySQL form.
  std::vector<std::pair<int, std::string>> keyColumns;
  for (const Column& c : columns)
    if (c.pk > 0) keyColumns.push_back({c.pk, c.name});
  // Sorts by place in the key: for PRIMARY KEY (b, a) on a table with columns a, b this gives b,
  // a.
  std::sort(keyColumns.begin(), keyColumns.end());

  struct Index {
    std::string name;
    bool unique;
    std::vector<std::pair<std::string, bool>> columns;  // name, descending
  };
  std::vector<Index> indexes;
  std::set<std::string> descendingKey;
  {
    Statement list(db_, "SELECT name, \"unique\", origin, partial FROM pragma_index_list(?1) ORDER BY seq DESC");
    list.Bind(1, name);
    while (list.Step()) {
      Index index{list.Text(0), list.Int(1) != 0, {}};
      bool expression = false;
      // The key condition drops the extra columns, such as the rowid, that SQLite appends to an
      // index's own.
      Statement info(db_, "SELECT cid, name, \"desc\" FROM pragma_index_xinfo(?1) WHERE key ORDER BY seqno");
      info.Bind(1, index.name);
      while (info.Step()) {
        // A negative cid stands for something other than a table column; SQLite gives -2 for an
        // expression.
        if (info.Int(0) < 0) expression = true;
        index.columns.push_back({info.Text(1), info.Int(2) != 0});
      }
      // The key's columns are already in keyColumns, so its index adds only which of them sort in
      // descending order. An INTEGER PRIMARY KEY has no index of its own and so no entry here.
      if (list.Text(2) == "pk") {
        for (const auto& c : index.columns)
          if (c.second) descendingKey.insert(Upper(c.first));
        continue;
      }
      if (expression || list.Int(3) != 0 || index.columns.empty()) {
        Warnings::Add("index " + Quoted(index.name) + " of table " + Quoted(name),
                      std::string(list.Int(3) != 0 ? "is a partial index (WHERE)" : "indexes expressions") +
                          ", which MySQL indexes cannot; left out");
        continue;
      }
      indexes.push_back(std::move(index));
    }
  }
  // Upper-case names, since SQLite compares column names without case. Membership in indexed is
  // passed to the type choice and keeps a generated column from being replaced; uniquelyIndexed
  // selects the columns given to KeepKeysApart.
  std::set<std::string> indexed, uniquelyIndexed;
  for (const auto& k : keyColumns) indexed.insert(Upper(k.second)), uniquelyIndexed.insert(Upper(k.second));
  for (const Index& index : indexes)
    for (const auto& c : index.columns) {
      indexed.insert(Upper(c.first));
      if (index.unique) uniquelyIndexed.insert(Upper(c.first));
    }
  {
    // The referencing ends of foreign keys are keys too: MySQL indexes them.
    Statement list(db_, "SELECT \"from\" FROM pragma_foreign_key_list(?1)");
    list.Bind(1, name);
    while (list.Step()) indexed.insert(Upper(list.Text(0)));
  }

  std::vector<std::string> names;
  for (const Column& c : columns) names.push_back(c.name);
  std::string createSql;
  {
    Statement statement(db_, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1");
    statement.Bind(1, name);
    if (statement.Step()) createSql = statement.Text(0);
  }
  // A name in an expression is a column of this table or makes the expression fail the check.
  const auto sourceColumn = [&](const std::string& word) -> std::optional<std::string> {
    for (const std::string& n : names)
      if (Upper(n) == Upper(word)) return n;
    return std::nullopt;
  };
  std::vector<bool> realDigits;
  for (const Column& c : columns) {
    const std::string type = Upper(c.type);
    // Follows SQLite's order of affinity rules, where INT wins over everything and the text and
    // BLOB words come before the real ones. FLOATING POINT therefore has integer affinity, through
    // the INT in POINT, while DOUBLE has real affinity and gets false in realDigits.
    const bool realAffinity = type.find("INT") == std::string::npos && type.find("CHAR") == std::string::npos &&
                              type.find("CLOB") == std::string::npos && type.find("TEXT") == std::string::npos &&
                              type.find("BLOB") == std::string::npos &&
                              (type.find("REAL") != std::string::npos || type.find("FLOA") != std::string::npos ||
                               type.find("DOUB") != std::string::npos);
    realDigits.push_back(!realAffinity);
  }
  // The types hold what is copied: with --where the matching rows.
  const std::string* condition = conditions_.For(name);
  std::vector<SqliteColumnStats> stats;
  // The side-by-side scan is tried only for plain rowid tables. It leaves stats untouched when it
  // returns false, and the scan on the source's own connection then fills them.
  if (!scanReaders_ || withoutRowid || !plainTable ||
      !scanReaders_->Scan(db_, name, names, realDigits, condition ? *condition : std::string(), stats))
    stats = SqliteColumnScan::Scan(db_, name, names, realDigits, !withoutRowid, condition ? *condition : std::string());

  // INTEGER PRIMARY KEY of a rowid table is the rowid: SQLite numbers new rows itself.
  const bool rowidAlias = keyColumns.size() == 1 && !withoutRowid;
  for (size_t i = 0; i < columns.size(); ++i) {
    const Column& c = columns[i];
    const std::string object = "column " + Quoted(name + "." + c.name);
    auto field = std::make_unique<CQVSqliteFieldInfo>();
    field->SetName(qv::Utf8ToUtf16(c.name));
    field->SetSrcName(qv::Utf8ToUtf16(c.name));
    field->SetSrcTypeString(qv::Utf8ToUtf16(c.type));
    // Comes before the other steps that use the type: KeepKeysApart is given the field it has set
    // up, and MySQLDefault reads the MySQL choice and the value kind.
    SqliteTypeChoice::Choose(c.type, c.collation, stats[i], indexed.count(Upper(c.name)) > 0, object, *field);
    if (uniquelyIndexed.count(Upper(c.name)) > 0) SqliteTypeChoice::KeepKeysApart(stats[i], object, *field);
    field->SetStats(stats[i]);
    // Key columns become NOT NULL even where SQLite did not declare them so.
    field->SetNULLable(c.notNull || c.pk > 0 ? 0 : 1);
    // SQLite lets a primary key of a rowid table hold NULL; MySQL keys cannot.
    if (c.pk > 0 && stats[i].nulls > 0)
      throw ToolError(object + " is part of the primary key and holds NULL in " + std::to_string(stats[i].nulls) +
                      (stats[i].nulls == 1 ? " row" : " rows") + ", which a MySQL key cannot hold");
    if (!stats[i].infiniteRows.empty()) {
      // An infinity is written as NULL, which a NOT NULL column could not take, so the conversion
      // stops here and not in the middle of the rows.
      if (!field->GetNULLable())
        throw ToolError(object + " is NOT NULL and holds infinite REAL values, which MySQL cannot hold (row " +
                        std::to_string(stats[i].infiniteRows.front()) + ")");
      std::string rows;
      size_t named = 0;
      // Negative entries carry no row to name and are only counted: 3, 8 and -1 give "3, 8 and 1
      // more".
      for (long long row : stats[i].infiniteRows)
        if (row >= 0) rows += (named++ ? ", " : "") + std::to_string(row);
      if (stats[i].infiniteRows.size() > named)
        rows += " and " + std::to_string(stats[i].infiniteRows.size() - named) + " more";
      Warnings::Add(object, "holds infinite REAL values, which MySQL cannot hold, in " +
                                std::string(stats[i].infiniteRows.size() == 1 ? "row " : "rows ") + rows +
                                "; written as NULL");
    }
    // The declared type has to be exactly INTEGER: INT PRIMARY KEY is an ordinary column in SQLite
    // and gets no numbers of its own.
    if (rowidAlias && c.pk == 1 && Upper(c.type) == "INTEGER") field->SetAutoIncrement(1);
    if (c.hidden >= 2) {
      // Generated again by MySQL where the expression means the same there (and the column
      // is in no key, which the column's replacement would break); else its values stay.
      bool stored = false;
      const std::string expression = GeneratedExpression(createSql, c.name, stored);
      const bool keyed = indexed.count(Upper(c.name)) > 0;
      // The translation is only a test here. The SQLite text is what is kept, and
      // GetFinalStatements translates it again with the column names in force by then.
      if (!expression.empty() && !keyed && SqliteExpression::ToMySQL(expression, sourceColumn)) {
        generated_.push_back({table->GetID(), field->GetID(), expression, stored});
      } else {
        Warnings::Add(object, "is a generated column" +
                                  std::string(keyed ? " in a key"
                                              : expression.empty()
                                                  ? ""
                                                  : " of an expression MySQL does not read alike: " + expression) +
                                  "; converted as a plain column with its values");
      }
    }
    if (c.hasDefault) {
      const std::u16string mysqlDefault = MySQLDefault(c.defaultText, *field, object);
      field->SetMySQLDefault(mysqlDefault);
      // The field takes SQLite's own default text only where a MySQL form exists, so a default
      // refused with a warning reaches neither description.
      if (!mysqlDefault.empty()) field->SetDefault(qv::Utf8ToUtf16(c.defaultText), std::u16string());
    }
    // The pointer is empty after the move, so everything that needs the field, such as its ID for
    // generated_, has to come earlier.
    table->AddField(std::move(field));
  }

  // An empty ID means there is no such column; Describe tests for it when it completes the foreign
  // keys.
  auto columnId = [&](const std::string& column) -> std::u16string {
    CQVSourceFildInfo* field = table->GetFieldByName(qv::Utf8ToUtf16(column));
    return field ? field->GetID() : std::u16string();
  };
  auto addIndex = [&](const std::u16string& indexName, bool primary, bool unique,
                      const std::vector<std::pair<std::string, bool>>& items) {
    auto index = std::make_unique<CQVSqliteIndexInfo>();
    index->SetName(indexName);
    index->SetSrcName(indexName);
    index->SetPrimaryKey(primary);
    index->SetUnique(unique);
    for (const auto& [n, descending] : items) {
      auto* item = new CQVIndexFieldInfo(columnId(n));
      item->SetFieldName(qv::Utf8ToUtf16(n));
      index->AddIndexField(item);
      index->SetDescending(item->GetFieldID(), descending);
    }
    table->AddIndex(std::move(index));
  };
  // PRIMARY is the name MySQL itself gives a primary key. A table without key columns gets no such
  // index.
  if (!keyColumns.empty()) {
    std::vector<std::pair<std::string, bool>> items;
    for (const auto& k : keyColumns) items.push_back({k.second, descendingKey.count(Upper(k.second)) > 0});
    addIndex(u"PRIMARY", true, true, items);
  }
  for (const Index& index : indexes) addIndex(qv::Utf8ToUtf16(index.name), false, index.unique, index.columns);

  {
    Statement list(db_,
                   "SELECT id, \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?1) "
                   "ORDER BY id, seq");
    list.Bind(1, name);
    // Rows with the same id are the columns of one key. They arrive in order of seq, so a key over
    // two columns collects its pairs in the declared order.
    std::map<long long, std::unique_ptr<CQVSqliteForeignKeyInfo>> keys;
    while (list.Step()) {
      auto& key = keys[list.Int(0)];
      if (!key) {
        key = std::make_unique<CQVSqliteForeignKeyInfo>();
        // The query returns no constraint name, so one is made from the table's name and the key's
        // number: id 0 gets the suffix _1.
        key->SetName(
            qv::MadeUpName(qv::Utf8ToUtf16("fk_" + name), qv::Utf8ToUtf16("_" + std::to_string(list.Int(0) + 1))));
        key->SetReferencedTableName(qv::Utf8ToUtf16(list.Text(1)));
        key->SetActionUpdate(ActionOf(list.Text(4)));
        key->SetActionDelete(ActionOf(list.Text(5)));
      }
      auto* pair = new CQVForeignKeyFieldInfo();
      pair->SetFieldName(qv::Utf8ToUtf16(list.Text(2)));
      pair->SetFieldID(columnId(list.Text(2)));
      // An empty "to" names the referenced table's primary key, filled in by Describe.
      pair->SetReferencedFieldName(list.IsNull(3) ? std::u16string() : qv::Utf8ToUtf16(list.Text(3)));
      key->AddForeignKeyField(pair);
    }
    for (auto& entry : keys) table->AddForeignKey(std::move(entry.second));
  }

  // SQLite creates sqlite_sequence only once a table uses AUTOINCREMENT, and preparing a query on
  // a missing table would throw, so its presence is checked first.
  bool hasSequence = false;
  {
    Statement statement(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'");
    hasSequence = statement.Step() && statement.Int(0) > 0;
  }
  if (hasSequence) {
    Statement statement(db_, "SELECT seq FROM sqlite_sequence WHERE name = ?1");
    statement.Bind(1, name);
    // Stores the highest number handed out so far; GetAutoIncrements adds the one that makes it
    // the next.
    if (statement.Step() && !statement.IsNull(0)) sequences_.push_back({table->GetID(), statement.Int(0)});
  }

  // Only tests whether the constraint translates. The SQLite text is stored, and GetChecks
  // translates it again with the target's column names.
  for (const std::string& check : CheckClauses(createSql)) {
    if (SqliteExpression::ToMySQL(check, sourceColumn))
      checks_.push_back({table->GetID(), check});
    else
      Warnings::Add(tableObject, "CHECK " + check + " has no MySQL expression that reads alike; left out");
  }
  return table;
}

// Gives both ends of every foreign key the same MySQL type, which MySQL asks of its keys, and
// drops a key with a warning where that cannot be done. It finds tables and columns by ID, so
// Describe has to fill those in first. Both the referencing and the referenced column may change,
// so row readers must be opened only afterwards.
void SqliteSource::MatchKeyTypes() {
  using Form = CQVSqliteFieldInfo::ValueForm;
  for (int t = 0; t < database_->GetTableCount(); ++t) {
    CQVTableInfo* table = database_->GetTable(t);
    // Runs from the last key to the first, so that removing key k does not shift the ones still to
    // come.
    for (int k = table->GetForeignKeyCount() - 1; k >= 0; --k) {
      CQVForeignKeyInfo* key = table->GetForeignKey(k);
      CQVTableInfo* referenced = database_->GetTableByID(key->GetReferencedTableID());
      std::string mismatch;
      for (int p = 0; p < key->GetForeignKeyFieldCount() && referenced; ++p) {
        CQVForeignKeyFieldInfo* pair = key->GetForeignKeyField(p);
        auto* child = dynamic_cast<CQVSqliteFieldInfo*>(table->GetFieldByID(pair->GetFieldID()));
        auto* parent = dynamic_cast<CQVSqliteFieldInfo*>(referenced->GetFieldByID(pair->GetReferencedFieldID()));
        if (!child || !parent) continue;
        // These refer into the fields, so a later change of a field's choice shows through c and
        // r. That is why the code below copies a choice before altering it.
        const auto& c = child->GetMySQLChoice();
        const auto& r = parent->GetMySQLChoice();
        const bool childText = child->GetDataType() == DataTypeString,
                   parentText = parent->GetDataType() == DataTypeString;
        if (childText && parentText) {
          // The same VARCHAR, long enough for both ends, and the same collation.
          const long longest =
              static_cast<long>(std::max(child->GetStats().longestText, parent->GetStats().longestText));
          // Both ends get the largest of four numbers: with longest texts of 40 and 25 and chosen
          // lengths of 20 and 64, both are asked for 64.
          SqliteTypeChoice::TextKey(std::max<long>({longest, c.length, r.length}), *child);
          SqliteTypeChoice::TextKey(std::max<long>({longest, c.length, r.length}), *parent);
          auto choice = child->GetMySQLChoice();
          choice.collation = r.collation;
          child->SetMySQLChoice(choice);
          // Any type but VARCHAR after TextKey means the length was beyond what a key column
          // takes.
          if (child->GetMySQLChoice().type != u"VARCHAR")
            mismatch = "column " + qv::Utf16ToUtf8(child->GetName()) + " holds texts longer than a key can hold";
          continue;
        }
        if (c.type == r.type && c.length == r.length && c.scale == r.scale) continue;
        // True when the rows hold nothing but integers and NULLs, whatever type was declared, so
        // such a column can still follow an integer key.
        const bool childInteger =
            child->GetStats().reals == 0 && child->GetStats().texts == 0 && child->GetStats().blobs == 0;
        const auto integral = [](const std::u16string& type) {
          return type == u"BIGINT" || type == u"INT" || type == u"MEDIUMINT" || type == u"SMALLINT" ||
                 type == u"TINYINT";
        };
        if (integral(r.type) && (integral(c.type) || childInteger)) {
          // Integers at both ends: the referencing column takes the referenced one's type
          // when its values fit, else both become BIGINT.
          auto choice = r;
          const auto& s = child->GetStats();
          // Judged by the smallest and largest values found, not by the declared type. With a
          // SMALLINT parent and child values from 1 to 40000, 40000 exceeds 32767, so both ends
          // become BIGINT. A child without integers fits any type.
          const bool fits = r.type == u"BIGINT" || s.integers == 0 ||
                            (r.type == u"TINYINT" && s.minInteger >= -128 && s.maxInteger <= 127) ||
                            (r.type == u"SMALLINT" && s.minInteger >= -32768 && s.maxInteger <= 32767) ||
                            (r.type == u"MEDIUMINT" && s.minInteger >= -8388608 && s.maxInteger <= 8388607);
          if (!fits) {
            choice.type = u"BIGINT";
            auto widened = parent->GetMySQLChoice();
            widened.type = u"BIGINT";
            parent->SetMySQLChoice(widened);
          }
          child->SetMySQLChoice(choice);
          // The child may have been a text or real column until now. The reader's form, the value
          // kind and the generic type must follow the new choice, or its values would still be
          // handed over in the old form.
          child->SetValueForm(Form::Number);
          child->SetValueKind(DataTypeNumber);
          child->SetSQLType(u"INTEGER");
          continue;
        }
        mismatch = "its columns hold values of other kinds (" + qv::Utf16ToUtf8(c.type) + " and " +
                   qv::Utf16ToUtf8(r.type) + ")";
      }
      if (!mismatch.empty()) {
        Warnings::Add("foreign key " + Quoted(qv::Utf16ToUtf8(key->GetName())) + " of table " +
                          Quoted(qv::Utf16ToUtf8(table->GetName())),
                      mismatch + ", which MySQL cannot key; left out");
        table->RemoveForeignKey(k);
      }
    }
  }
}

// Needs database_ filled, as a trigger is reported only if its table was described. Views belong
// to no table, so each one is named.
void SqliteSource::WarnAboutObjects() {
  Statement statement(
      db_, "SELECT type, name, tbl_name FROM sqlite_master WHERE type IN ('trigger', 'view') ORDER BY rowid");
  while (statement.Step()) {
    const std::string type = statement.Text(0), name = statement.Text(1), table = statement.Text(2);
    if (type == "trigger") {
      if (!database_->GetTableByName(qv::Utf8ToUtf16(table))) continue;
      Warnings::Add("trigger " + Quoted(name) + " of table " + Quoted(table),
                    "SQLite triggers are not converted; left out");
    } else {
      Warnings::Add("view " + Quoted(name), "SQLite views are not converted; left out");
    }
  }
}

// The underscore is escaped because LIKE takes a bare one for any character: without the escape a
// user's table sqlitedata would be dropped along with SQLite's own sqlite_ tables.
std::vector<std::string> SqliteSource::TableNames() {
  std::vector<std::string> all;
  Statement statement(db_,
                      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                      "ORDER BY rowid");
  while (statement.Step()) all.push_back(statement.Text(0));
  return all;
}

// Describes the named tables, or all of them for an empty list, and starts afresh on each call.
// The result stays owned by the source and is valid until the next call or the source's end.
CQVDatabaseInfo* SqliteSource::Describe(const std::vector<std::string>& tables) {
  const std::vector<std::string> all = TableNames();
  std::vector<std::string> chosen;
  if (tables.empty()) {
    chosen = all;
  } else {
    for (const std::string& wanted : tables) {
      // Names match without regard to case, but the file's own spelling is what goes on.
      auto found =
          std::find_if(all.begin(), all.end(), [&](const std::string& t) { return Upper(t) == Upper(wanted); });
      if (found == all.end()) {
        // A view named is left out with the warning every SQLite view gets.
        Statement view(db_, "SELECT 1 FROM sqlite_master WHERE type = 'view' AND upper(name) = upper(?1)");
        view.Bind(1, wanted);
        if (view.Step()) continue;
        throw ToolError("no table \"" + wanted + "\" in sqlite:" + path_);
      }
      chosen.push_back(*found);
    }
  }

  database_ = std::make_unique<CQVDatabaseInfo>();
  sequences_.clear();
  checks_.clear();
  generated_.clear();
  // Takes the name up to its first dot: /data/shop.v2.sqlite gives shop. Without a slash, npos + 1
  // is 0 and the whole path is used.
  std::string base = path_.substr(path_.find_last_of('/') + 1);
  database_->SetName(qv::Utf8ToUtf16(base.substr(0, base.find('.'))));
  // The further readers end their read transactions once the tables are described.
  scanReaders_ =
      SqliteScanReaders::Open(db_, path_, std::min<size_t>(kScanReaders, std::thread::hardware_concurrency()));
  // A guard object and not a plain reset at the end, because ReadTable may throw and the readers'
  // transactions must end then too. The pointer is null where no further readers could be opened,
  // for instance with fewer than two processor threads, and resetting it does nothing.
  struct EndScanReaders {
    std::unique_ptr<SqliteScanReaders>& readers;
    ~EndScanReaders() { readers.reset(); }
  } endScanReaders{scanReaders_};
  for (const std::string& name : chosen) database_->AddTable(ReadTable(name));

  // Referenced tables and columns by ID, now that every table is there. A key to a table
  // left out of the transfer is left out too.
  for (int t = 0; t < database_->GetTableCount(); ++t) {
    CQVTableInfo* table = database_->GetTable(t);
    for (int k = table->GetForeignKeyCount() - 1; k >= 0; --k) {
      CQVForeignKeyInfo* key = table->GetForeignKey(k);
      CQVTableInfo* referenced = database_->GetTableByName(key->GetReferencedTableName());
      if (!referenced) {
        Warnings::Add("foreign key " + Quoted(qv::Utf16ToUtf8(key->GetName())) + " of table " +
                          Quoted(qv::Utf16ToUtf8(table->GetName())),
                      "references table " + Quoted(qv::Utf16ToUtf8(key->GetReferencedTableName())) +
                          ", which is not copied; left out");
        table->RemoveForeignKey(k);
        continue;
      }
      key->SetReferencedTableID(referenced->GetID());
      CQVIndexInfo* primary = referenced->GetPrimaryKeyIndex();
      bool complete = true;
      for (int p = 0; p < key->GetForeignKeyFieldCount(); ++p) {
        CQVForeignKeyFieldInfo* pair = key->GetForeignKeyField(p);
        // REFERENCES parent without a column list means the parent's primary key: pair number p
        // takes column number p of that key. A parent without one leaves the name empty, and the
        // lookup below then decides.
        if (pair->GetReferencedFieldName().empty() && primary && p < primary->GetIndexFieldCount())
          pair->SetReferencedFieldName(primary->GetIndexField(p)->GetFieldName());
        CQVSourceFildInfo* column = referenced->GetFieldByName(pair->GetReferencedFieldName());
        if (!column || pair->GetFieldID().empty())
          complete = false;
        else
          pair->SetReferencedFieldID(column->GetID());
      }
      // Unlike a key to a table that is not copied, a missing column on either side stops the
      // whole conversion.
      if (!complete)
        throw ToolError("foreign key of table \"" + qv::Utf16ToUtf8(table->GetName()) +
                        "\" names a column that does not exist");
    }
  }
  // Comes after the loop because it looks up the referenced tables and columns by the IDs set
  // there.
  MatchKeyTypes();
  WarnAboutObjects();
  return database_.get();
}

// Uses the same condition as OpenRows and the type scan, so the count agrees with the rows copied.
// The source name is needed, since the table may have been renamed for the target.
long SqliteSource::CountRows(CQVTableInfo* table) {
  const std::string name = qv::Utf16ToUtf8(table->GetSrcName());
  const std::string* condition = conditions_.For(name);
  Statement statement(
      db_, "SELECT count(*) FROM " + QuoteIdentifier(name) + (condition ? " WHERE (" + *condition + ")" : ""));
  return statement.Step() ? static_cast<long>(statement.Int(0)) : 0;
}

// Selects the columns in field order, so value i of a row belongs to field i. The value forms are
// read here once; a form changed later does not reach a reader already open.
std::unique_ptr<RowReader> SqliteSource::OpenRows(CQVTableInfo* table) {
  std::string sql = "SELECT ";
  std::vector<CQVSqliteFieldInfo::ValueForm> forms;
  for (int i = 0; i < table->GetFieldCount(); ++i) {
    if (i) sql += ", ";
    sql += QuoteIdentifier(qv::Utf16ToUtf8(table->GetField(i)->GetSrcName()));
    auto* field = dynamic_cast<CQVSqliteFieldInfo*>(table->GetField(i));
    forms.push_back(field ? field->GetValueForm() : CQVSqliteFieldInfo::ValueForm::Stored);
  }
  sql += " FROM " + QuoteIdentifier(qv::Utf16ToUtf8(table->GetSrcName()));
  if (const std::string* condition = conditions_.For(table->GetSrcName())) sql += " WHERE (" + *condition + ")";
  // Read ahead on a thread of its own, so that reading overlaps with writing.
  return std::make_unique<PrefetchRowReader>(std::make_unique<SqliteRowReader>(db_, sql, std::move(forms)), kRowsAhead);
}

std::vector<Source::View> SqliteSource::GetViews() {
  // SQLite views have no MySQL description; Describe names each in a warning.
  return {};
}

// A name in an expression as the described column's (renamed) name.
std::function<std::optional<std::string>(const std::string&)> TargetColumn(CQVTableInfo* table) {
  // Keeps the bare table pointer, so the returned function must not outlive the description.
  return [table](const std::string& word) -> std::optional<std::string> {
    for (int i = 0; i < table->GetFieldCount(); ++i)
      if (qv::EqualsNoCase(table->GetField(i)->GetSrcName(), qv::Utf8ToUtf16(word)))
        return qv::Utf16ToUtf8(table->GetField(i)->GetName());
    return std::nullopt;
  };
}

std::vector<Source::Check> SqliteSource::GetChecks() {
  std::vector<Check> checks;
  if (!database_) return checks;
  std::map<std::u16string, int> counts;
  for (const auto& [id, expression] : checks_) {
    CQVTableInfo* table = database_->GetTableByID(id);
    if (!table) continue;
    const std::optional<std::string> condition = SqliteExpression::ToMySQL(expression, TargetColumn(table));
    // Skipped before the number is drawn, so the names of the remaining checks run on without
    // gaps.
    if (!condition) continue;
    const std::u16string number = qv::Utf8ToUtf16(std::to_string(++counts[id]));
    std::u16string name = table->GetName() + u"_chk_" + number;
    // MySQL allows 64 characters in a name. A table name of 60 plus "_chk_1" makes 66, so that
    // check is called chk_1.
    if (name.size() > 64) name = u"chk_" + number;
    checks.push_back({table->GetName(), name, qv::Utf8ToUtf16(*condition)});
  }
  return checks;
}

// Gives up to two ALTER statements for each table, first the one for generated columns and then
// the one for defaults. They are meant for after the rows, because a generated column replaces the
// plain one that took the copied values.
std::vector<std::u16string> SqliteSource::GetFinalStatements() {
  std::vector<std::u16string> statements;
  if (!database_) return statements;
  for (int t = 0; t < database_->GetTableCount(); ++t) {
    CQVTableInfo* table = database_->GetTable(t);
    const std::u16string name = qv::QuoteName(table->GetName());
    std::u16string generated;
    for (const Generated& g : generated_) {
      if (g.table != table->GetID()) continue;
      auto* field = dynamic_cast<CQVSqliteFieldInfo*>(table->GetFieldByID(g.column));
      const std::optional<std::string> expression = SqliteExpression::ToMySQL(g.expression, TargetColumn(table));
      if (!field || !expression) continue;
      // Finds the column's place, because a column dropped and added again would move to the end
      // of the table. With columns a, b, c and b generated, b is added back AFTER `a`; position 0
      // becomes FIRST.
      int position = 0;
      while (position < table->GetFieldCount() && table->GetField(position) != field) ++position;
      const auto& choice = field->GetMySQLChoice();
      std::u16string type = choice.type;
      // Length 10 with scale 2 gives DECIMAL(10,2), length 3 with scale -1 gives DATETIME(3), and
      // length 0 leaves the bare type.
      if (choice.length > 0 && choice.scale >= 0)
        type += qv::Utf8ToUtf16("(" + std::to_string(choice.length) + "," + std::to_string(choice.scale) + ")");
      else if (choice.length > 0)
        type += qv::Utf8ToUtf16("(" + std::to_string(choice.length) + ")");
      if (!choice.collation.empty()) type += u" COLLATE " + choice.collation;
      const std::u16string column = qv::QuoteName(field->GetName());
      const std::u16string place = position == 0
                                       ? std::u16string(u" FIRST")
                                       : u" AFTER `" + qv::QuoteName(table->GetField(position - 1)->GetName()) + u"`";
      if (!generated.empty()) generated += u", ";
      generated +=
          qv::Format(kReplaceGenerated, column.c_str(), column.c_str(), type.c_str(),
                     qv::Utf8ToUtf16(*expression).c_str(), g.stored ? u"PERSISTENT" : u"VIRTUAL", place.c_str());
    }
    if (!generated.empty()) statements.push_back(qv::Format(kAlterTable, name.c_str()) + generated);
    std::u16string defaults;
    for (int i = 0; i < table->GetFieldCount(); ++i) {
      auto* field = dynamic_cast<CQVSqliteFieldInfo*>(table->GetField(i));
      // MySQL accepts no DEFAULT on an AUTO_INCREMENT column, so such a column is passed over.
      if (!field || field->GetMySQLDefault().empty() || field->GetAutoIncrement()) continue;
      if (!defaults.empty()) defaults += u", ";
      defaults += qv::Format(kSetDefault, qv::QuoteName(field->GetName()).c_str(), field->GetMySQLDefault().c_str());
    }
    if (!defaults.empty()) statements.push_back(qv::Format(kAlterTable, name.c_str()) + defaults);
  }
  return statements;
}

// A stored sequence of 41 gives 42 as the next number. A negative one is raised to 0 first, which
// gives 1 and keeps the unsigned conversion from wrapping round.
std::vector<Source::AutoIncrement> SqliteSource::GetAutoIncrements() {
  std::vector<AutoIncrement> next;
  if (!database_) return next;
  for (const auto& [id, sequence] : sequences_)
    if (CQVTableInfo* table = database_->GetTableByID(id))
      next.push_back({table->GetName(), static_cast<unsigned long long>(std::max(sequence, 0LL)) + 1});
  return next;
}
