// The rows of one table into a script, as text made by the threads that read them: the
// script's row cursor opens the table (and writes its data comment) and says how each column's
// values are written; each reading thread turns its rows into groups of values by those rules,
// and the caller joins the groups into bulk statements. The statements are the ones the row
// cursor writes from the same rows, so a script is the same whichever way it was written.
#pragma once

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
};
