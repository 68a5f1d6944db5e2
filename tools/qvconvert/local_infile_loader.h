// Loads rows into one table of a live session through LOAD DATA LOCAL INFILE, the rows fed from
// memory through the client library's local-infile handler (there is no file): the server's
// fastest way to take rows from a client. Each value goes as the text the bound value of the
// engine's row cursor stands for, escaped (backslash, tab, line feed and NUL escaped, NULL as
// \N), binary values as their bytes; generated columns are left out by the column list.
//
// Only tables whose columns the server reads from text exactly as the cursor would bind them
// take this path (no FLOAT or DOUBLE, whose text could round otherwise than the bound number,
// no BIT, no spatial column), only over a UTF-8 session, and only where the server allows
// local_infile. A value that cannot go as text (a binary value for a text column, text in
// another character set, a computed default, a decimal comma) makes Append refuse its rows.
//
// The server takes LOCAL rows it cannot store as warnings and skipped rows rather than as an
// error: each statement runs under a savepoint, and a statement the server did not take whole
// and without a warning is rolled back to it (Send returns false), so that the caller writes
// those rows through the cursor, which reports what is wrong as the server does for an INSERT.
// Outside a statement the connection refuses every file the server asks for.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/variant.h"
#include "mysql/row_layout.h"

class LiveSession;
class CQVTableInfo;

class LocalInfileLoader {
 public:
  // Null where the table, the session or the server does not allow the path. The rows go into
  // the target's table `name` (by default the description's own name).
  static std::unique_ptr<LocalInfileLoader> Make(LiveSession& session, CQVTableInfo& table,
                                                 const std::u16string& name = std::u16string());
  ~LocalInfileLoader();
  LocalInfileLoader(const LocalInfileLoader&) = delete;
  LocalInfileLoader& operator=(const LocalInfileLoader&) = delete;

  // Adds a row to the rows of the next statement; false (and nothing added) when a value of
  // it cannot go as text.
  bool Append(const std::vector<CQVVariant>& row);
  size_t Rows() const { return rows_; }
  size_t Bytes() const { return data_.size(); }
  // Sends the rows added since the last Send or Clear as one statement, inside the caller's
  // open transaction; true when the server took every row without a warning, false when the
  // statement was rolled back. Other failures (a lost session) throw. The rows are cleared.
  bool Send();
  void Clear();
  // Sends one statement whose rows are made while it runs: whenever the server has taken the
  // rows appended so far, `more` appends further rows (through Append) and returns false once
  // there are none. No savepoint: the caller commits the statement's transaction when this
  // returns true (the server took every row without a warning) and rolls it back otherwise,
  // also after any failure of the statement. An exception thrown by `more` ends the statement
  // and reaches the caller. The rows are cleared.
  bool SendStreamed(const std::function<bool()>& more);

  // The rows' text as it goes to the server (for tests): appended by Append.
  const std::string& Data() const { return data_; }
  // Appends one value's field text (unescaped bytes in, escaped out).
  static void AppendField(std::string& out, const char* bytes, size_t length);

  // Used by the client library's callbacks.
  struct Feed;

 private:
  LocalInfileLoader(LiveSession& session, qv::MySQLRowLayout layout, std::u16string statement);
  // Whether the server's summary of a statement ("Records: ...") says it took `rows` rows
  // whole: none skipped, none deleted, no warning.
  static bool TakenWhole(const std::string& info, size_t rows);

  LiveSession& session_;
  qv::MySQLRowLayout layout_;
  std::u16string statement_;
  std::string data_;
  size_t rows_ = 0;
  std::string scratch_;
};
