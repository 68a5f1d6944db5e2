// Reads the rows of another reader on a thread of its own, ahead of the caller, so that
// fetching rows from the source overlaps with writing the rows already fetched. A read may
// also come in consecutive parts (key ranges of a table, say), read by several readers side
// by side, each part on one of them; the caller still gets the rows part after part, in
// order. The rows travel in batches of plain bytes: each thread keeps its own values (and
// their buffers, which are refilled rather than reallocated), and only the bytes cross from
// one to the other; with SetRowText the readers turn the rows into text themselves and the
// batches carry that text. The readers begin with the caller's first call. At most about `rowsAhead` rows of each part being read wait at a time, and
// no more than about 16 MB of them (48 MB shared by all parts being read, where there are more
// than three readers; besides one batch, however large its row). A
// failure of the source reaches the caller from Next after the rows read before it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/qvconvert/row_reader.h"

class PrefetchRowReader : public RowReader {
 public:
  // The parts of one read and the readers that read them.
  class Parts {
   public:
    virtual ~Parts() = default;
    virtual size_t Count() const = 0;
    // How many readers there are; each reads one part at a time on a thread of its own.
    virtual size_t Readers() const = 0;
    // Starts part `part` on reader `reader` and returns it; the part's rows then come from its
    // Next or NextValues. Called on that reader's thread only.
    virtual RowReader& Open(size_t reader, size_t part) = 0;
  };

  // One part: the rows of `source`, which is used only by the reading thread from here on.
  PrefetchRowReader(std::unique_ptr<RowReader> source, size_t rowsAhead);
  // The parts of `parts`, at most as many of them read side by side as it has readers.
  PrefetchRowReader(std::unique_ptr<Parts> parts, size_t rowsAhead);
  // Stops the reading threads (after the row each is reading) and waits for them.
  ~PrefetchRowReader() override;

  PrefetchRowReader(const PrefetchRowReader&) = delete;
  PrefetchRowReader& operator=(const PrefetchRowReader&) = delete;

  bool Next(std::vector<CQVVariant>& row) override;
  bool SetRowText(RowTextMaker make) override;
  bool NextText(std::string_view& text, long long& weight) override;

 private:
  // The values of a batch, one after the other in `bytes`: a flag byte, then the code and
  // kind (only where they differ from the value before in the same column of this batch),
  // the lengths of data and aux block (unless NULL), then the data and the aux bytes. Small
  // headers keep the bytes that pass from one thread to the other few.
  struct Batch {
    std::string bytes;
    std::vector<uint32_t> widths;  // values per row
    // Rows as text instead: where each row's text ends in `bytes`, and its weight.
    std::vector<size_t> ends;
    std::vector<long long> weights;
    size_t Rows() const { return widths.size() + ends.size(); }
    void Clear();
  };
  // The code and kind of the last value of each column in a batch, as both sides track them.
  struct Kind {
    int charSet;
    int type;
  };

  // Appends the values it takes to a batch, then ends the batch's row.
  class Appender : public Sink {
   public:
    explicit Appender(Batch& batch) : batch_(batch) {}
    void Take(const CQVVariant& value) override;
    void EndRow();

   private:
    Batch& batch_;
    std::vector<Kind> kinds_;
    uint32_t width_ = 0;
  };

  // Appends the text of the rows it takes to a batch.
  class TextAppender : public Sink {
   public:
    TextAppender(Batch& batch, RowText& text) : batch_(batch), text_(text) {}
    void Take(const CQVVariant& value) override;
    void EndRow();

   private:
    Batch& batch_;
    RowText& text_;
    long long weight_ = 0;
  };

  // The batches of one part, filled by its reader and emptied by the caller.
  struct Slot {
    std::deque<Batch> ready;  // filled batches, oldest first
    size_t bytes = 0;         // of the batches in `ready`
    bool done = false;        // the part has no more rows, or failed
    std::exception_ptr failure;
  };

  // Lets the readers begin (the first call of the caller).
  void Begin();
  // Makes current_ a batch with a row left to take; false after the last part.
  bool Advance();
  // The loop of reader `reader`: takes the next part while there is one, and reads it.
  void Read(size_t reader);
  // Reads one part into its slot; false when the caller has gone.
  bool ReadPart(size_t reader, size_t part);
  // The slot of a part being read or waiting for the caller (under the lock).
  Slot& SlotOf(size_t part) { return slots_[part - callerPart_]; }

  std::unique_ptr<Parts> parts_;
  size_t partCount_;
  size_t readerCount_;
  size_t maxBatches_;
  size_t slotBytes_;  // bytes of the waiting batches of one part at most
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Slot> slots_;    // of the parts from callerPart_ on that a reader has taken
  size_t callerPart_ = 0;     // the part the caller takes rows from
  size_t nextPart_ = 0;       // the next part a reader takes
  bool failed_ = false;       // a part failed: no further part is taken
  std::vector<Batch> spare_;  // batches the caller has emptied, kept for their room
  bool stop_ = false;
  bool begun_ = false;       // the caller has called: the readers may begin
  RowTextMaker text_;        // rows as text, or none
  Batch current_;            // the batch the caller takes rows from
  std::vector<Kind> kinds_;  // of current_, as far as read
  size_t row_ = 0;
  size_t at_ = 0;  // read position in current_.bytes
  std::vector<std::thread> readers_;
};
