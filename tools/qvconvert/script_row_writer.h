// The rows of one table into a script, as text made by the threads that read them: the
// script's row cursor opens the table (and writes its data comment) and says how each column's
// values are written; each reading thread turns its rows into groups of values by those rules,
// and the caller joins the groups into bulk statements. The statements are the ones the row
// cursor writes from the same rows, so a script is the same whichever way it was written.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/qvconvert/row_text.h"
#include "tools/qvconvert/target.h"

class ScriptRowWriter {
 public:
  // The writer of table `table` on `session`; null where the session is no script's. Nothing
  // is written before Start.
  static std::unique_ptr<ScriptRowWriter> Open(TargetSession& session, const std::u16string& table);

  // Makes the RowText of a reading thread: "(1,'a',NULL)" for each row. Its instances are
  // used only after Start, and not after this writer is gone.
  RowTextMaker TextMaker() const;
  // The places of the ENUM columns (in the rows' order) whose '' is the error value (index 0),
  // which the script's strict mode refuses: the text of a row holding it begins with
  // kAloneMark, and such a row goes through WriteAlone. Set before TextMaker.
  void SetErrorValueColumns(const std::vector<size_t>& columns, const std::vector<std::u16string>& names);
  static constexpr char kAloneMark = '\x01';
  // Writes one row's text (without its mark) as a statement of its own, between statements that
  // take strict mode off for it and put the script's sql_mode back.
  void WriteAlone(std::string_view row);
  // One warning per such column that held the error value, naming the rows.
  void WarnErrorValues() const;
  // Takes the rules of the table's values without writing anything, so that TextMaker's
  // instances may work before Start (rows read ahead of the script). Start does it too.
  void Prepare();
  // Opens the table's rows in the script (its data comment).
  void Start();
  // Writes the bulk statement of `groups`, the texts of its rows joined by ",".
  void Write(std::string_view groups);
  // The same with the groups appended by `groups` straight into the script's buffer (at least
  // one), so that large rows are not held twice.
  void Write(const std::function<void(std::string&)>& groups);

 private:
  ScriptRowWriter(TargetSession& session, const std::u16string& table, EngineObject<CQVRecordset> cursor);

  TargetSession& session_;
  std::u16string name_;
  EngineObject<CQVTable> table_;
  EngineObject<CQVRecordset> cursor_;
  // The cursor's rules for each column's values, taken at Start.
  std::vector<std::u16string> computed_;
  std::vector<unsigned char> flags_;
  bool prepared_ = false;
  std::vector<size_t> errorColumns_;
  std::vector<std::u16string> errorNames_;
  // Rows holding the error value, per such column (counted by the reading threads).
  std::unique_ptr<std::atomic<long long>[]> errorCounts_;
};
