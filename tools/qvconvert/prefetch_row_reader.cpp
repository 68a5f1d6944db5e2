#include "tools/qvconvert/prefetch_row_reader.h"

#include <algorithm>

namespace {

// A batch ends after this many rows or once it holds this many bytes: large enough that the
// lock is taken rarely, small enough that the caller starts soon.
constexpr size_t kBatchRows = 1024;
constexpr size_t kBatchBytes = size_t{1} << 20;
// However many rows are asked for, no more than this many batches wait.
constexpr size_t kMostBatches = 64;

}  // namespace

void PrefetchRowReader::Batch::Clear() {
  bytes.clear();
  cells.clear();
  widths.clear();
}

PrefetchRowReader::PrefetchRowReader(std::unique_ptr<RowReader> source, size_t rowsAhead)
    : source_(std::move(source)),
      maxBatches_(std::clamp<size_t>((rowsAhead + kBatchRows - 1) / kBatchRows, 2, kMostBatches)),
      reader_([this] { Read(); }) {}

PrefetchRowReader::~PrefetchRowReader() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  reader_.join();
}

void PrefetchRowReader::Appender::Take(const CQVVariant& value) {
  Cell cell{};
  unsigned length = 0;
  unsigned auxLength = 0;
  const char* data = value.GetData(length);
  const char* aux = value.GetAuxData(auxLength);
  cell.null = data == nullptr;
  cell.offset = batch_.bytes.size();
  cell.length = data ? length : 0;
  cell.auxLength = aux ? auxLength : 0;
  cell.charSet = value.GetCharSet();
  cell.type = value.GetType();
  if (cell.length) batch_.bytes.append(data, cell.length);
  if (cell.auxLength) batch_.bytes.append(aux, cell.auxLength);
  batch_.cells.push_back(cell);
  ++width_;
}

void PrefetchRowReader::Appender::EndRow() {
  batch_.widths.push_back(width_);
  width_ = 0;
}

void PrefetchRowReader::Read() {
  try {
    for (;;) {
      Batch batch;
      {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return stop_ || ready_.size() < maxBatches_; });
        if (stop_) return;
        if (!spare_.empty()) {
          batch = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      batch.Clear();
      Appender appender(batch);
      bool end = false;
      while (batch.widths.size() < kBatchRows && batch.bytes.size() < kBatchBytes) {
        if (!source_->NextValues(appender)) {
          end = true;
          break;
        }
        appender.EndRow();
      }
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (!batch.widths.empty()) ready_.push_back(std::move(batch));
        finished_ = end;
      }
      changed_.notify_all();
      if (end) return;
    }
  } catch (...) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      failure_ = std::current_exception();
      finished_ = true;
    }
    changed_.notify_all();
  }
}

bool PrefetchRowReader::Next(std::vector<CQVVariant>& row) {
  if (row_ >= current_.widths.size()) {
    std::unique_lock<std::mutex> guard(lock_);
    spare_.push_back(std::move(current_));
    current_ = Batch();
    row_ = 0;
    cell_ = 0;
    changed_.wait(guard, [&] { return !ready_.empty() || finished_; });
    if (ready_.empty()) {
      if (failure_) std::rethrow_exception(failure_);
      return false;
    }
    current_ = std::move(ready_.front());
    ready_.pop_front();
    guard.unlock();
    changed_.notify_all();
  }
  // Each value is written into the caller's value of the same place, whose buffer takes the
  // bytes when they fit.
  row.resize(current_.widths[row_++]);
  const char* bytes = current_.bytes.data();
  for (CQVVariant& value : row) {
    const Cell& cell = current_.cells[cell_++];
    value.SetString(cell.null ? nullptr : bytes + cell.offset, cell.length, cell.charSet, cell.type);
    unsigned auxLength = 0;
    if (cell.auxLength)
      value.SetAuxData(bytes + cell.offset + cell.length, cell.auxLength);
    else if (value.GetAuxData(auxLength))
      value.SetAuxData(nullptr, 0);
  }
  return true;
}
