// The rows of one MySQL table over a connection it holds while it reads (a session of the
// run's snapshot): the engine's row cursor reads a chunk, the reader hands its rows out one by
// one and asks for the next chunk after the last. A reader reads the whole table, or one range
// of an integer key; it may read again, another range, on the same connection.
#pragma once

#include <optional>
#include <string>

#include "tools/qvconvert/live_target.h"
#include "tools/qvconvert/row_reader.h"
#include "tools/qvconvert/snapshot_sessions.h"

class CQVFilterInfo;

class MySqlRowReader : public RowReader {
 public:
  // Opens the table on the session; no rows are read before Open or OpenRange. A chunk holds
  // at most `chunk` rows and about `chunkBytes` bytes (0: the engine's bound).
  MySqlRowReader(SnapshotSessions::Lease session, const std::u16string& table, int chunk, size_t chunkBytes = 0);

  // Reads every row of the table.
  void Open();
  // Reads the rows whose integer `key` is at least `from` and below `below` (a missing bound:
  // no limit on that side), in key order.
  void OpenRange(const std::u16string& key, const std::optional<std::u16string>& from,
                 const std::optional<std::u16string>& below);

  bool Next(std::vector<CQVVariant>& row) override;
  // The values go out straight from the cursor's slots, which it fills row after row.
  bool NextValues(Sink& sink) override;

  // Rows per chunk from the next read on.
  void SetChunk(int chunk);
  // From the next read on only the rows that match `condition` (--where; empty: every row).
  void SetCondition(std::u16string condition) { condition_ = std::move(condition); }

  CQVDatabaseConnection* Connection() { return session_->GetConnection(); }

 private:
  void Start();
  // A new filter holding the row condition, if there is one.
  void NewFilter();
  // Moves the cursor onto the next row, across chunks; false after the last one.
  bool NextRow();

  const CQVVariant null_;
  SnapshotSessions::Lease session_;  // the connection and its table set
  EngineObject<CQVTable> table_;
  EngineObject<CQVRecordset> cursor_;
  EngineObject<CQVFilterInfo> filter_;  // the row condition and the range read, or none
  std::u16string condition_;
  bool inChunk_ = false;
  bool onRow_ = false;
  bool done_ = true;
};
