// Reads the rows of several tables ahead of the one thread that writes them, in the order it
// writes them: the readers of PartedRows take the parts of the tables strictly in order (the
// next part not yet taken, whichever table it is in, so that a reader done with the last
// parts of a table goes on with the first of the next), each turns its part's rows into text
// by the table's RowTextMaker, and the writer takes the rows table after table, part after
// part. Nothing waits on the disk: how far the readers run ahead is bounded by parts and bytes
// (at most a few readers' worth of parts beyond the writer's, about 32 MB of rows in all,
// and 8 MB of each part, besides one batch of rows however large its row; a table of few large
// rows to a part is read by one reader, part after part, where the writer is), and the part the
// writer is on may always go on. A failure of a reader reaches the writer from NextText after
// the rows read before it.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/qvconvert/parted_rows.h"
#include "tools/qvconvert/row_reader.h"
#include "tools/qvconvert/row_text.h"

class OrderedRowReads {
 public:
  // The tables of `parts`, the rows of table t made into text by `makers[t]` (used on the
  // readers' threads from here on, until this is gone). The readers begin at once.
  OrderedRowReads(std::unique_ptr<PartedRows> parts, std::vector<RowTextMaker> makers);
  // Stops the readers (after the row each is reading) and waits for them.
  ~OrderedRowReads();
  OrderedRowReads(const OrderedRowReads&) = delete;
  OrderedRowReads& operator=(const OrderedRowReads&) = delete;

  class TableRows;
  // The rows of table `table` as text, for the one writing thread: the tables are taken in
  // order, each after the one before is read out.
  TableRows& Table(size_t table);

 private:
  // Rows as text, joined by ",": where each row ends in `bytes`, and its weight (its values'
  // bytes plus 16 for each value, as the readers of rows as values weigh them).
  struct Batch {
    std::string bytes;
    std::vector<size_t> ends;
    std::vector<long long> weights;
    std::vector<char> firsts;  // the first byte of each row's text, at hand without the text
    size_t Rows() const { return ends.size(); }
    size_t Start(size_t row) const { return row == 0 ? 0 : ends[row - 1] + 1; }
    void Clear();
  };
  // The batches of one part, filled by its reader and emptied by the writer.
  struct Slot {
    std::deque<Batch> ready;
    size_t bytes = 0;
    bool done = false;
    std::exception_ptr failure;
  };
  struct TableState {
    bool planning = false;
    bool known = false;
    PartedRows::Plan plan;
    std::exception_ptr failure;
    size_t first = 0;    // the number of its first part among the parts of all tables
    size_t reading = 0;  // its parts being read now
    // The one reader of a table read one part at a time: the buffers its large rows grow (the
    // connection's, the chunk's) stay with one reader, not with each in turn.
    size_t owner = kNoOwner;
  };
  static constexpr size_t kNoOwner = ~size_t{0};

 public:
  // The writer's side of a table: its rows one by one (NextText), or runs of them as they lie
  // one after the other, joined by ",", so that the writer moves many rows at once.
  class TableRows : public RowReader {
   public:
    explicit TableRows(OrderedRowReads& reads) : reads_(reads) {}
    bool Next(std::vector<CQVVariant>&) override;
    bool NextText(std::string_view& text, long long& weight) override;
    // The next row without taking it; false after the table's last.
    bool Peek(std::string_view& text, long long& weight);
    // How many of the rows from the next on (read already, one after the other) go into a
    // statement with room for `most` rows and `room` weight: none beginning with `alone`, and
    // with `first` the first whatever its weight; their weight. Call after Peek.
    size_t Run(size_t most, long long room, bool first, char alone, long long& weight);
    // Takes the next `rows` rows of a Run: their texts joined by ",".
    std::string_view Take(size_t rows);

   private:
    OrderedRowReads& reads_;
  };

 private:
  void Read(size_t reader);
  // Reads part `part` of table `table`, the part numbered `number` among all, into its slot.
  void ReadPart(size_t reader, size_t table, size_t part, size_t number);
  // Makes current_ a batch with a row left to take; false after the table's last part.
  bool Advance();
  Slot& SlotOf(size_t number) { return slots_[number - writerNumber_]; }
  // Whether the part numbered `number` may take another batch (under the lock).
  bool MayFill(size_t number);

  std::unique_ptr<PartedRows> parts_;
  std::vector<RowTextMaker> makers_;
  size_t readerCount_;
  size_t lookahead_;  // parts taken beyond the writer's at most
  std::mutex lock_;
  // What the readers wait for (a part to take, room for a batch, a plan), and the writer (a
  // batch or the end of its part, a plan): each side wakes the other only when that changed.
  std::condition_variable readersChanged_;
  std::condition_variable writerChanged_;
  std::vector<TableState> tables_;
  std::deque<Slot> slots_;    // of the parts from the writer's on that readers have taken
  size_t writerNumber_ = 0;   // the part the writer takes rows from, numbered among all
  size_t writerTable_ = 0;    // its table
  size_t writerPart_ = 0;     // its number within the table
  bool writerBegun_ = false;  // Table was called for writerTable_
  bool writerDone_ = false;   // writerTable_ is read out
  size_t nextTable_ = 0;      // the next part a reader takes
  size_t nextPart_ = 0;
  size_t nextNumber_ = 0;
  size_t waiting_ = 0;   // bytes of all ready batches
  bool failed_ = false;  // a part or plan failed: no further part is taken
  bool stop_ = false;
  std::vector<Batch> spare_;  // batches the writer has emptied, kept for their room
  Batch current_;             // the batch the writer takes rows from
  size_t row_ = 0;
  TableRows rows_;
  std::vector<std::thread> readers_;
};
