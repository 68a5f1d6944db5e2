#include "tools/qvconvert/ordered_row_reads.h"

#include <algorithm>
#include <stdexcept>

namespace {

// A batch ends after this many rows or once it holds this many bytes: large enough that the
// lock is taken rarely, small enough that the writer starts soon.
constexpr size_t kBatchRows = 4096;
constexpr size_t kBatchBytes = size_t{1} << 20;
// The ready bytes of one part, and of all parts but the writer's, at most.
constexpr size_t kSlotBytes = size_t{8} << 20;
constexpr size_t kMostWaiting = size_t{32} << 20;
// Parts taken beyond the writer's: as many again as there are readers.
constexpr size_t kLookaheadPerReader = 2;
// Emptied batches kept for their room, and how large one may have grown to be kept.
constexpr size_t kSpareBatches = 64;
constexpr size_t kSpareBytes = 4 * kBatchBytes;

// Appends the text of the rows it takes to a batch's bytes, after a "," where a row comes before
// it, each value weighed.
class TextSink : public RowReader::Sink {
 public:
  TextSink(std::string& out, RowText& text) : out_(out), text_(text) {}
  void Take(const CQVVariant& value) override {
    Begin();
    weight_ += static_cast<long long>(value.GetLength()) + 16;
    text_.Take(value, out_);
  }
  // Ends the row; its weight.
  long long EndRow() {
    Begin();
    text_.EndRow(out_);
    begun_ = false;
    const long long weight = weight_;
    weight_ = 0;
    return weight;
  }

 private:
  void Begin() {
    if (begun_) return;
    if (!out_.empty()) out_ += ',';
    begun_ = true;
  }

  std::string& out_;
  RowText& text_;
  long long weight_ = 0;
  bool begun_ = false;
};

}  // namespace

void OrderedRowReads::Batch::Clear() {
  bytes.clear();
  ends.clear();
  weights.clear();
  firsts.clear();
}

OrderedRowReads::OrderedRowReads(std::unique_ptr<PartedRows> parts, std::vector<RowTextMaker> makers)
    : parts_(std::move(parts)),
      makers_(std::move(makers)),
      readerCount_(std::max<size_t>(1, parts_->Readers())),
      lookahead_(kLookaheadPerReader * readerCount_),
      tables_(makers_.size()),
      rows_(*this) {
  try {
    for (size_t r = 0; r < readerCount_; ++r) readers_.emplace_back([this, r] { Read(r); });
  } catch (...) {
    // A thread that could not be started: the ones started stop again.
    {
      std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
    }
    readersChanged_.notify_all();
    for (auto& thread : readers_) thread.join();
    throw;
  }
}

OrderedRowReads::~OrderedRowReads() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  readersChanged_.notify_all();
  for (auto& thread : readers_) thread.join();
}

bool OrderedRowReads::MayFill(size_t number) {
  const Slot& slot = SlotOf(number);
  if (slot.ready.empty()) return true;
  return slot.bytes < kSlotBytes && (number == writerNumber_ || waiting_ < kMostWaiting);
}

void OrderedRowReads::Read(size_t reader) {
  for (;;) {
    size_t table = 0, part = 0, number = 0;
    {
      std::unique_lock<std::mutex> guard(lock_);
      for (;;) {
        if (stop_ || failed_ || nextTable_ >= tables_.size()) return;
        TableState& state = tables_[nextTable_];
        if (!state.known) {
          if (state.planning) {
            readersChanged_.wait(guard);
            continue;
          }
          // This reader plans the table, on its own connection; the others wait for the plan.
          state.planning = true;
          const size_t planned = nextTable_;
          guard.unlock();
          PartedRows::Plan plan;
          std::exception_ptr failure;
          try {
            plan = parts_->PlanTable(reader, planned);
          } catch (...) {
            failure = std::current_exception();
          }
          guard.lock();
          state.plan = failure ? PartedRows::Plan{} : plan;
          state.failure = failure;
          state.first = nextNumber_;
          state.known = true;
          if (failure) failed_ = true;
          readersChanged_.notify_all();
          writerChanged_.notify_one();
          continue;
        }
        if (nextPart_ >= state.plan.parts) {
          ++nextTable_;
          nextPart_ = 0;
          continue;
        }
        // Within the bounds ahead of the writer; a table of few large rows to a part is read
        // one part at a time, the writer's own.
        const bool lone = state.plan.sideBySide == 1;
        const bool may = nextNumber_ < writerNumber_ + lookahead_ &&
                         (state.plan.sideBySide == 0 || state.reading < state.plan.sideBySide) &&
                         (lone ? nextNumber_ == writerNumber_ && (state.owner == kNoOwner || state.owner == reader)
                               : nextNumber_ == writerNumber_ || waiting_ < kMostWaiting);
        if (may) {
          if (lone) state.owner = reader;
          break;
        }
        readersChanged_.wait(guard);
      }
      table = nextTable_;
      part = nextPart_++;
      number = nextNumber_++;
      ++tables_[table].reading;
      while (slots_.size() <= number - writerNumber_) slots_.emplace_back();
    }
    ReadPart(reader, table, part, number);
  }
}

void OrderedRowReads::ReadPart(size_t reader, size_t table, size_t part, size_t number) {
  std::exception_ptr failed;
  try {
    RowReader& source = parts_->Open(reader, table, part);
    std::unique_ptr<RowText> text = makers_[table]();
    for (bool end = false; !end;) {
      Batch batch;
      {
        std::unique_lock<std::mutex> guard(lock_);
        readersChanged_.wait(guard, [&] { return stop_ || MayFill(number); });
        if (stop_) return;
        if (!spare_.empty()) {
          batch = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      batch.Clear();
      try {
        TextSink sink(batch.bytes, *text);
        while (batch.ends.size() < kBatchRows && batch.bytes.size() < kBatchBytes) {
          if (!source.NextValues(sink)) {
            end = true;
            break;
          }
          const long long weight = sink.EndRow();
          batch.firsts.push_back(batch.bytes[batch.Start(batch.ends.size())]);
          batch.ends.push_back(batch.bytes.size());
          batch.weights.push_back(weight);
        }
      } catch (...) {
        // The rows read before the failure still go out; a row read in part does not.
        failed = std::current_exception();
        end = true;
        batch.bytes.resize(batch.ends.empty() ? 0 : batch.ends.back());
      }
      if (batch.Rows() > 0) {
        bool forWriter = false;
        {
          std::lock_guard<std::mutex> guard(lock_);
          Slot& slot = SlotOf(number);
          slot.bytes += batch.bytes.size();
          waiting_ += batch.bytes.size();
          slot.ready.push_back(std::move(batch));
          forWriter = number == writerNumber_;
        }
        if (forWriter) writerChanged_.notify_one();
      }
    }
  } catch (...) {
    failed = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    Slot& slot = SlotOf(number);
    slot.done = true;
    slot.failure = failed;
    --tables_[table].reading;
    if (failed) failed_ = true;
  }
  writerChanged_.notify_one();
  readersChanged_.notify_all();
}

OrderedRowReads::TableRows& OrderedRowReads::Table(size_t table) {
  std::lock_guard<std::mutex> guard(lock_);
  if (table >= tables_.size()) throw std::logic_error("no such table among the ordered reads");
  if (writerBegun_ && table != writerTable_ && !(table == writerTable_ + 1 && writerDone_))
    throw std::logic_error("the tables of ordered reads are taken in order, each read out");
  if (!writerBegun_ && table != 0) throw std::logic_error("the tables of ordered reads are taken in order");
  if (!writerBegun_ || table != writerTable_) {
    writerTable_ = table;
    writerPart_ = 0;
    writerDone_ = false;
    writerBegun_ = true;
  }
  return rows_;
}

bool OrderedRowReads::Advance() {
  while (row_ >= current_.Rows()) {
    std::unique_lock<std::mutex> guard(lock_);
    if (current_.bytes.capacity() > 0 && current_.bytes.capacity() <= kSpareBytes && spare_.size() < kSpareBatches)
      spare_.push_back(std::move(current_));
    current_ = Batch();
    row_ = 0;
    if (writerDone_) return false;
    TableState& state = tables_[writerTable_];
    writerChanged_.wait(guard, [&] { return state.known; });
    if (state.failure) std::rethrow_exception(state.failure);
    if (writerPart_ >= state.plan.parts) {
      writerDone_ = true;
      return false;
    }
    writerChanged_.wait(guard,
                        [&] { return !slots_.empty() && (!slots_.front().ready.empty() || slots_.front().done); });
    Slot& slot = slots_.front();
    bool wake = false;
    if (!slot.ready.empty()) {
      current_ = std::move(slot.ready.front());
      slot.ready.pop_front();
      const size_t bytes = current_.bytes.size();
      // The readers held back are woken once there is room for several batches, not for each.
      wake = (slot.bytes >= kSlotBytes / 2 && slot.bytes - bytes < kSlotBytes / 2) ||
             (waiting_ >= kMostWaiting / 4 * 3 && waiting_ - bytes < kMostWaiting / 4 * 3);
      slot.bytes -= bytes;
      waiting_ -= bytes;
    } else {
      // The part is read out: its failure, or on to the next part.
      if (slot.failure) std::rethrow_exception(slot.failure);
      slots_.pop_front();
      ++writerNumber_;
      ++writerPart_;
      wake = true;
    }
    guard.unlock();
    if (wake) readersChanged_.notify_all();
  }
  return true;
}

bool OrderedRowReads::TableRows::Next(std::vector<CQVVariant>&) {
  throw std::logic_error("the rows of ordered reads come as text");
}

bool OrderedRowReads::TableRows::NextText(std::string_view& text, long long& weight) {
  if (!Peek(text, weight)) return false;
  ++reads_.row_;
  return true;
}

bool OrderedRowReads::TableRows::Peek(std::string_view& text, long long& weight) {
  OrderedRowReads& reads = reads_;
  if (!reads.Advance()) return false;
  const Batch& batch = reads.current_;
  const size_t from = batch.Start(reads.row_);
  text = std::string_view(batch.bytes.data() + from, batch.ends[reads.row_] - from);
  weight = batch.weights[reads.row_];
  return true;
}

size_t OrderedRowReads::TableRows::Run(size_t most, long long room, bool first, char alone, long long& weight) {
  const Batch& batch = reads_.current_;
  size_t rows = 0;
  weight = 0;
  for (size_t r = reads_.row_; r < batch.Rows() && rows < most; ++r, ++rows) {
    if (batch.firsts[r] == alone) break;
    if (!(first && rows == 0) && weight + batch.weights[r] > room) break;
    weight += batch.weights[r];
  }
  return rows;
}

std::string_view OrderedRowReads::TableRows::Take(size_t rows) {
  const Batch& batch = reads_.current_;
  if (rows == 0) return {};
  const size_t from = batch.Start(reads_.row_);
  reads_.row_ += rows;
  return std::string_view(batch.bytes.data() + from, batch.ends[reads_.row_ - 1] - from);
}
