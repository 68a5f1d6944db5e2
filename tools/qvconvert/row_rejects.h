// Rows the target refuses, with --on-error skip: a bulk that the server refuses is written
// again row by row, and each row it refuses then goes to the reject file as an INSERT that
// loads once the cause is fixed, after a comment with the table, the row's key and the
// server's message. Failures that are no refusal of a row (a lost session, a lock wait, a
// deadlock) still end the run. Safe to use from several threads.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/variant.h"

class CQVRecordset;
class CQVTableInfo;
class CQVException;

class RowRejects {
 public:
  // Opens (empties) the reject file; throws ToolError naming it when it cannot be written.
  explicit RowRejects(const std::string& path);
  ~RowRejects();
  RowRejects(const RowRejects&) = delete;
  RowRejects& operator=(const RowRejects&) = delete;

  // Writes the rows (bulk rows of `cursor`, `columns` values each, already handed to AddBulk) as
  // one statement; when the server refuses it, row by row, rejecting those it refuses.
  // Returns the rows written. `commit` ends the session's open transaction: it runs before the
  // bulk and after each row written on its own, since a refused statement may undo more than
  // itself (InnoDB's bulk load into an empty table with unique and foreign-key checks off
  // undoes the whole transaction), and what was written must stay written.
  size_t Write(CQVRecordset& cursor, CQVTableInfo* table, const std::vector<CQVVariant*>& rows, size_t columns,
               const std::function<void()>& commit);
  // Writes the rows (handed to AddBulk) as one statement: false when the server refuses a row
  // of it, `refusal` then holding the server's message on one line. Other failures are thrown.
  static bool WriteStatement(CQVRecordset& cursor, CQVTableInfo* table, const std::vector<CQVVariant*>& rows,
                             std::string& refusal);
  // Without --on-error skip: writes the rows as one statement; when the server refuses it,
  // row by row up to the refused one, and fails with a ToolError naming that row's key and
  // the server's message (the rows before it are written, as a copy that stops leaves them).
  static void WriteOrNameRefusedRow(CQVRecordset& cursor, CQVTableInfo* table, const std::vector<CQVVariant*>& rows,
                                    size_t columns);
  // For a table without transactions (`engine`), with --on-error skip: every row as a
  // statement of its own, the refused ones rejected, since a refused statement of several rows
  // leaves those before the refused one written. Returns the rows written.
  size_t WriteEach(CQVRecordset& cursor, CQVTableInfo* table, const std::vector<CQVVariant*>& rows, size_t columns);
  // For such a table without --on-error skip: writes the rows as one statement; when the
  // server refuses it, fails with a ToolError that says which of its rows are on the target:
  // those before the refused row, which the server's message names by its place ("at row 3"),
  // or `rowsWritten` (when given: how many rows of the statement the target holds now) tells;
  // else a range from the statement's first row to its last.
  static void WriteOrNameWrittenRows(CQVRecordset& cursor, CQVTableInfo* table, const std::vector<CQVVariant*>& rows,
                                     size_t columns, const std::string& engine,
                                     const std::function<long long()>& rowsWritten = nullptr);
  // The place (1 for the first) of the row a server's message names ("... at row 3"), 0 when it
  // names none.
  static size_t RowNamed(const std::string& message);
  // "(a=1, b='x')": the row's key (every column for a table without one).
  static std::string KeyOf(CQVTableInfo* table, const CQVVariant* row, size_t columns);
  // Whether the failure is the server refusing a row's values (as opposed to a failure of
  // the session or a wait).
  static bool IsRowRefusal(const CQVException& error);
  // "INSERT INTO `t` (`a`,`b`) VALUES (1,'x');" for the row's written columns; into the table
  // `name` where one is given (else the description's own name).
  static std::string InsertStatement(CQVTableInfo* table, const CQVVariant* row,
                                     const std::u16string& name = std::u16string());

  long long GetCount() const { return count_; }
  const std::string& GetPath() const { return path_; }
  // Puts the row into the reject file after a comment with the table and `message`.
  void Reject(CQVTableInfo* table, const CQVVariant* row, const std::string& message);

 private:
  // Writes one row of the bulk on its own; false when the server refuses it (`error` then
  // holds why). Other failures are thrown.
  static bool WriteSingle(CQVRecordset& cursor, CQVTableInfo* table, const CQVVariant* row, size_t columns,
                          std::vector<CQVVariant>& slots, std::string& error);

  std::string path_;
  std::FILE* file_ = nullptr;
  std::mutex lock_;
  long long count_ = 0;
};
