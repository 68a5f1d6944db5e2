/*
 * Reads one table through a chunked cursor, whole or one key range at a time. Open and OpenRange
 * build the filter and both end in Start, which readies the cursor and resets the position flags.
 * Next and NextValues then share NextRow, which steps within a chunk and fetches the following one
 * when it runs out. The filter stays with the reader because every fetch passes it again.
 */
#include "tools/qvconvert/mysql_row_reader.h"

#include "core/enums.h"
#include "core/filter_info.h"
#include "core/filter_item_info.h"
#include "core/recordset.h"
#include "core/table.h"
#include "engine/QVCoreMySQL"
#include "mysql/connection_functions.h"
#include "mysql/description_functions.h"
#include "tools/qvconvert/tool_error.h"

namespace {

constexpr int kAtLeast = 5;
constexpr int kBelow = 2;

}  // namespace

MySqlRowReader::MySqlRowReader(SnapshotSessions::Lease session, const std::u16string& table, int chunk,
                               size_t chunkBytes)
    : session_(std::move(session)),
      table_(session_->NewTable()),
      cursor_(session_->NewRecordset()),
      filter_(nullptr, [](CQVFilterInfo* p) { FreeDBFilterInfo(&p); }) {
  name_ = table;
  cursor_->SetQuantizationParameters(static_cast<unsigned>(chunk));
  SetChunkBytes(chunkBytes);
}

void MySqlRowReader::SetChunkBytes(size_t chunkBytes) {
  // Zero leaves the bound set before in place; it does not bring back the engine's own.
  if (chunkBytes) QVMySQLSetChunkBytes(cursor_.get(), chunkBytes);
}

void MySqlRowReader::SetChunk(int chunk) { cursor_->SetQuantizationParameters(static_cast<unsigned>(chunk)); }

void MySqlRowReader::NewFilter() {
  // Dropped first, so that a reader used again does not keep the bounds of its last range.
  filter_.reset();
  if (condition_.empty()) return;
  CQVFilterInfo* filter = nullptr;
  filter_.reset(Require(GetDBFilterInfo(&filter), &filter));
  filter_->AddCondition(QVMySQLCreateConditionText(condition_));
}

void MySqlRowReader::Open() {
  NewFilter();
  Start();
}

void MySqlRowReader::OpenRange(const std::u16string& key, const std::optional<std::u16string>& from,
                               const std::optional<std::u16string>& below) {
  NewFilter();
  // Without a row condition NewFilter leaves no filter, and the bounds need one to go into.
  if (!filter_) {
    CQVFilterInfo* filter = nullptr;
    filter_.reset(Require(GetDBFilterInfo(&filter), &filter));
  }
  // The upper bound is exclusive: from 100 below 200 reads keys 100 to 199, and a range starting
  // at 200 repeats no row.
  for (const auto& [bound, condition] : {std::pair{&from, kAtLeast}, std::pair{&below, kBelow}}) {
    if (!*bound) continue;
    CQVFilterItemInfo* item = nullptr;
    Require(GetDBFilterItemInfo(&item), &item);
    item->SetFieldID(key);
    item->SetCondition(condition);
    item->GetValue()->SetWideString(**bound, DataTypeNumber);
    filter_->AddCondition(item);
  }
  Start();
}

void MySqlRowReader::Start() {
  // The table is read from the server on the first read, on the thread that reads: the readers
  // of one table do so side by side.
  if (!opened_) {
    table_->Create(session_->GetTableSet(), name_, u"", 0);
    // Set only after Create returns, so a Create that throws is tried again by the next Start.
    opened_ = true;
  }
  // An empty window opens the read without the row count of the counting form, which costs
  // the server a pass over the table and is not needed here; the chunks follow as after it.
  cursor_->Create(table_.get(), nullptr, 0, 0, u"");
  inChunk_ = false;
  onRow_ = false;
  done_ = false;
}

bool MySqlRowReader::Next(std::vector<CQVVariant>& row) {
  if (!NextRow()) return false;
  const int columns = cursor_->GetFieldCount();
  row.resize(static_cast<size_t>(columns));
  for (int i = 0; i < columns; ++i) {
    CQVVariant* value = cursor_->GetFieldValue(i);
    row[static_cast<size_t>(i)] = value ? *value : CQVVariant();
  }
  return true;
}

bool MySqlRowReader::NextValues(Sink& sink) {
  if (!NextRow()) return false;
  const int columns = cursor_->GetFieldCount();
  for (int i = 0; i < columns; ++i) {
    const CQVVariant* value = cursor_->GetFieldValue(i);
    // A column without a value goes out as the shared null_, with no variant built for it.
    sink.Take(value ? *value : null_);
  }
  return true;
}

bool MySqlRowReader::NextRow() {
  // Right after Start onRow_ is false, so the first row is not skipped.
  if (onRow_) cursor_->MoveNext();
  // A loop, since a fetched chunk may itself be empty.
  while (!inChunk_ || cursor_->GetEOF()) {
    // Once done_ is set, further calls return false without asking the server, until Start clears
    // it.
    if (done_ || !cursor_->GetNextRecordset(table_.get(), filter_.get(), 1)) {
      done_ = true;
      onRow_ = false;
      return false;
    }
    inChunk_ = true;
  }
  onRow_ = true;
  return true;
}
