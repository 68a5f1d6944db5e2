#include "tools/qvconvert/prefetch_row_reader.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

// A batch ends after this many rows or once it holds this many bytes: large enough that the
// lock is taken rarely, small enough that the caller starts soon.
constexpr size_t kBatchRows = 1024;
constexpr size_t kBatchBytes = size_t{1} << 20;
// However many rows are asked for, no more than this many batches wait, and no more bytes
// than this (large rows: a batch of one row can be far larger than kBatchBytes).
constexpr size_t kMostBatches = 64;
constexpr size_t kMostBytes = size_t{16} << 20;
// And all parts together no more than this: more readers than three share it.
constexpr size_t kMostBytesInAll = size_t{48} << 20;

}  // namespace

void PrefetchRowReader::Batch::Clear() {
  bytes.clear();
  widths.clear();
  ends.clear();
  weights.clear();
}

namespace {

constexpr unsigned char kNullFlag = 1;
constexpr unsigned char kAuxFlag = 2;
constexpr unsigned char kKindFlag = 4;

void PutNumber(std::string& out, uint64_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7f) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

uint64_t GetNumber(const char* bytes, size_t& at) {
  uint64_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = static_cast<unsigned char>(bytes[at++]);
    n |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (b < 0x80) return n;
  }
}

void PutInt(std::string& out, int n) { out.append(reinterpret_cast<const char*>(&n), sizeof n); }

int GetInt(const char* bytes, size_t& at) {
  int n;
  std::memcpy(&n, bytes + at, sizeof n);
  at += sizeof n;
  return n;
}

}  // namespace

namespace {

// A read of one part, the rows of one reader.
class OnePart : public PrefetchRowReader::Parts {
 public:
  explicit OnePart(std::unique_ptr<RowReader> source) : source_(std::move(source)) {}
  size_t Count() const override { return 1; }
  size_t Readers() const override { return 1; }
  RowReader& Open(size_t, size_t) override { return *source_; }

 private:
  std::unique_ptr<RowReader> source_;
};

}  // namespace

PrefetchRowReader::PrefetchRowReader(std::unique_ptr<RowReader> source, size_t rowsAhead)
    : PrefetchRowReader(std::make_unique<OnePart>(std::move(source)), rowsAhead) {}

PrefetchRowReader::PrefetchRowReader(std::unique_ptr<Parts> parts, size_t rowsAhead)
    : parts_(std::move(parts)),
      partCount_(parts_->Count()),
      readerCount_(std::max<size_t>(1, std::min(parts_->Readers(), partCount_))),
      maxBatches_(std::clamp<size_t>((rowsAhead + kBatchRows - 1) / kBatchRows, 2, kMostBatches)),
      slotBytes_(std::min(kMostBytes, kMostBytesInAll / readerCount_)) {
  try {
    for (size_t r = 0; r < readerCount_; ++r) readers_.emplace_back([this, r] { Read(r); });
  } catch (...) {
    // A thread that could not be started: the ones started stop again.
    {
      std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    for (auto& thread : readers_) thread.join();
    throw;
  }
}

PrefetchRowReader::~PrefetchRowReader() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  for (auto& thread : readers_) thread.join();
}

void PrefetchRowReader::Appender::Take(const CQVVariant& value) {
  unsigned length = 0;
  unsigned auxLength = 0;
  const char* data = value.GetData(length);
  const char* aux = value.GetAuxData(auxLength);
  if (!aux) auxLength = 0;
  const Kind kind{value.GetCharSet(), value.GetType()};
  if (width_ >= kinds_.size()) kinds_.push_back({kind.charSet, ~kind.type});
  Kind& last = kinds_[width_++];
  const bool newKind = last.charSet != kind.charSet || last.type != kind.type;
  std::string& out = batch_.bytes;
  out.push_back(static_cast<char>((data ? 0 : kNullFlag) | (auxLength ? kAuxFlag : 0) | (newKind ? kKindFlag : 0)));
  if (newKind) {
    PutInt(out, kind.charSet);
    PutInt(out, kind.type);
    last = kind;
  }
  if (data) PutNumber(out, length);
  if (auxLength) PutNumber(out, auxLength);
  if (data) out.append(data, length);
  if (auxLength) out.append(aux, auxLength);
}

void PrefetchRowReader::Appender::EndRow() {
  batch_.widths.push_back(width_);
  width_ = 0;
}

void PrefetchRowReader::TextAppender::Take(const CQVVariant& value) {
  weight_ += static_cast<long long>(value.GetLength()) + 16;
  text_.Take(value, batch_.bytes);
}

void PrefetchRowReader::TextAppender::EndRow() {
  text_.EndRow(batch_.bytes);
  batch_.ends.push_back(batch_.bytes.size());
  batch_.weights.push_back(weight_);
  weight_ = 0;
}

void PrefetchRowReader::Begin() {
  if (begun_) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    begun_ = true;
  }
  changed_.notify_all();
}

bool PrefetchRowReader::SetRowText(RowTextMaker make) {
  if (begun_) return false;
  text_ = std::move(make);
  return true;
}

void PrefetchRowReader::Read(size_t reader) {
  for (;;) {
    size_t part;
    {
      // A part is taken once the caller has come near enough: no more parts are in hand than
      // there are readers.
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [&] {
        return stop_ || failed_ || nextPart_ >= partCount_ || (begun_ && nextPart_ < callerPart_ + readerCount_);
      });
      if (stop_ || failed_ || nextPart_ >= partCount_) return;
      part = nextPart_++;
      while (slots_.size() <= part - callerPart_) slots_.emplace_back();
    }
    if (!ReadPart(reader, part)) return;
  }
}

bool PrefetchRowReader::ReadPart(size_t reader, size_t part) {
  std::exception_ptr failed;
  try {
    RowReader& source = parts_->Open(reader, part);
    std::unique_ptr<RowText> text = text_ ? text_() : nullptr;
    for (bool end = false; !end;) {
      Batch batch;
      {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] {
          const Slot& slot = SlotOf(part);
          return stop_ || slot.ready.empty() || (slot.ready.size() < maxBatches_ && slot.bytes < slotBytes_);
        });
        if (stop_) return false;
        if (!spare_.empty()) {
          batch = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      batch.Clear();
      try {
        if (text) {
          TextAppender appender(batch, *text);
          while (batch.ends.size() < kBatchRows && batch.bytes.size() < kBatchBytes) {
            if (!source.NextValues(appender)) {
              end = true;
              break;
            }
            appender.EndRow();
          }
        } else {
          Appender appender(batch);
          while (batch.widths.size() < kBatchRows && batch.bytes.size() < kBatchBytes) {
            if (!source.NextValues(appender)) {
              end = true;
              break;
            }
            appender.EndRow();
          }
        }
      } catch (...) {
        // The rows read before the failure still go out; a row read in part does not.
        failed = std::current_exception();
        end = true;
      }
      if (batch.Rows() > 0) {
        {
          std::lock_guard<std::mutex> guard(lock_);
          Slot& slot = SlotOf(part);
          slot.bytes += batch.bytes.size();
          slot.ready.push_back(std::move(batch));
        }
        changed_.notify_all();
      }
    }
  } catch (...) {
    failed = std::current_exception();
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    Slot& slot = SlotOf(part);
    slot.done = true;
    slot.failure = failed;
    if (failed) failed_ = true;
  }
  changed_.notify_all();
  return true;
}

bool PrefetchRowReader::Advance() {
  Begin();
  while (row_ >= current_.Rows()) {
    std::unique_lock<std::mutex> guard(lock_);
    // A batch grown by a large row is not kept for its room.
    if ((!current_.bytes.empty() || current_.Rows() > 0) && current_.bytes.capacity() <= 4 * kBatchBytes)
      spare_.push_back(std::move(current_));
    current_ = Batch();
    row_ = 0;
    at_ = 0;
    kinds_.clear();
    if (callerPart_ >= partCount_) return false;
    changed_.wait(guard, [&] { return !slots_.empty() && (!slots_.front().ready.empty() || slots_.front().done); });
    Slot& slot = slots_.front();
    if (!slot.ready.empty()) {
      current_ = std::move(slot.ready.front());
      slot.ready.pop_front();
      slot.bytes -= current_.bytes.size();
    } else {
      // The part is read out: its failure, or on to the next part.
      if (slot.failure) std::rethrow_exception(slot.failure);
      slots_.pop_front();
      ++callerPart_;
    }
    guard.unlock();
    changed_.notify_all();
  }
  return true;
}

bool PrefetchRowReader::NextText(std::string_view& text, long long& weight) {
  if (!text_) throw std::logic_error("rows as text were not asked for");
  if (!Advance()) return false;
  const size_t from = row_ == 0 ? 0 : current_.ends[row_ - 1];
  text = std::string_view(current_.bytes.data() + from, current_.ends[row_] - from);
  weight = current_.weights[row_];
  ++row_;
  return true;
}

bool PrefetchRowReader::Next(std::vector<CQVVariant>& row) {
  if (text_) throw std::logic_error("the rows come as text");
  if (!Advance()) return false;
  // Each value is written into the caller's value of the same place, whose buffer takes the
  // bytes when they fit.
  row.resize(current_.widths[row_++]);
  const char* bytes = current_.bytes.data();
  if (kinds_.size() < row.size()) kinds_.resize(row.size());
  for (size_t i = 0; i < row.size(); ++i) {
    CQVVariant& value = row[i];
    const auto flags = static_cast<unsigned char>(bytes[at_++]);
    Kind& kind = kinds_[i];
    if (flags & kKindFlag) {
      kind.charSet = GetInt(bytes, at_);
      kind.type = GetInt(bytes, at_);
    }
    const bool null = flags & kNullFlag;
    const auto length = static_cast<unsigned>(null ? 0 : GetNumber(bytes, at_));
    const auto auxLength = static_cast<unsigned>(flags & kAuxFlag ? GetNumber(bytes, at_) : 0);
    value.SetString(null ? nullptr : bytes + at_, length, kind.charSet, kind.type);
    at_ += length;
    unsigned held = 0;
    if (auxLength)
      value.SetAuxData(bytes + at_, auxLength);
    else if (value.GetAuxData(held))
      value.SetAuxData(nullptr, 0);
    at_ += auxLength;
  }
  return true;
}
