// Reads the rows of another reader on a thread of its own, ahead of the caller, so that
// fetching rows from the source overlaps with writing the rows already fetched. The rows
// travel in batches of plain bytes: each thread keeps its own values (and their buffers,
// which are refilled rather than reallocated), and only the bytes cross from one to the
// other. At most about `rowsAhead` rows wait at a time. A failure of the source reaches the
// caller from Next after the rows read before it.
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
  // `source` is used only by the reading thread from here on.
  PrefetchRowReader(std::unique_ptr<RowReader> source, size_t rowsAhead);
  // Stops the reading thread (after the row it is reading) and waits for it.
  ~PrefetchRowReader() override;

  PrefetchRowReader(const PrefetchRowReader&) = delete;
  PrefetchRowReader& operator=(const PrefetchRowReader&) = delete;

  bool Next(std::vector<CQVVariant>& row) override;

 private:
  // The values of a batch, one after the other in `bytes`: a flag byte, then the code and
  // kind (only where they differ from the value before in the same column of this batch),
  // the lengths of data and aux block (unless NULL), then the data and the aux bytes. Small
  // headers keep the bytes that pass from one thread to the other few.
  struct Batch {
    std::string bytes;
    std::vector<uint32_t> widths;  // values per row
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

  void Read();

  std::unique_ptr<RowReader> source_;
  size_t maxBatches_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<Batch> ready_;   // filled batches, oldest first
  std::vector<Batch> spare_;  // batches the caller has emptied, kept for their room
  bool finished_ = false;     // the source has no more rows, or failed
  bool stop_ = false;
  std::exception_ptr failure_;
  Batch current_;  // the batch the caller takes rows from
  std::vector<Kind> kinds_;  // of current_, as far as read
  size_t row_ = 0;
  size_t at_ = 0;  // read position in current_.bytes
  std::thread reader_;  // last: it starts once everything above is made
};
