// Writes the rows of one table over one or more target sessions, each on a thread of its own,
// while the caller reads the next rows: the caller fills a bulk, hands it over and fills the
// next one, so the server never waits for the client to build a statement. Over a live
// session the statements run in transactions of a bounded size (one commit for several
// megabytes of rows, not one per statement); a transaction that the server rolls back for a
// deadlock or a lock wait is written again. Several sessions write the bulks of one table side
// by side where the table's rows may arrive in any order (a table with a unique key); a table
// without one keeps the order of its rows and is written over one session.
//
// Memory is bounded by bytes: the bulks handed over and not yet committed (waiting, being
// written, or kept to be written again) hold at most `queuedBytes` (or one bulk, however
// large its rows); while the caller waits for room the writers commit what they hold.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/variant.h"

class CQVException;
class CQVTableInfo;
class Progress;
class RowRejects;
class TargetSession;
class WriterPool;

class ParallelTableWriter {
 public:
  // The rows of one statement: the first `count` of `rows`, `bytes` about their size in the
  // statement; `weight` (set by Send) about the memory they take.
  struct Bulk {
    std::vector<std::vector<CQVVariant>> rows;
    size_t count = 0;
    long long bytes = 0;
    long long weight = 0;
    // The bulk is one row holding an ENUM's error value (index 0), which a live session writes
    // on its own (EnumErrorValues::WriteRow).
    bool enumErrorValue = false;
  };
  struct Limits {
    size_t bulkRows = 100;  // rows per statement at most
    size_t columns = 0;
    int chunk = 30000;  // the cursor's chunk (its reading side; the writers do not read)
    long long transactionBytes = 4LL << 20;
    long long queuedBytes = 16LL << 20;
    size_t writers = 1;  // sessions of the table at most (one when its order counts)
    // The table's description (for the messages of refused rows).
    CQVTableInfo* table = nullptr;
    // A live session loads the rows through LOAD DATA LOCAL INFILE where it can
    // (LocalInfileLoader), several bulks to a statement.
    bool loadData = true;
    // The table is new and its only unique key is its primary key, which the server checks
    // whatever the session says: its writers load it with the foreign-key and unique checks
    // off (the server then builds the indexes of an empty table in bulk), and back on after.
    bool uncheckedTable = false;
    // With --on-error skip: a bulk the target refuses is written row by row and the refused
    // rows go to the reject file (not through LOAD DATA, whose refusals are warnings).
    RowRejects* rejects = nullptr;
    // Whether one LOAD DATA statement may take several bulks (else one bulk each).
    bool gatherBulks = true;
    // The engine of a target table without transactions (MyISAM, Aria), empty for one with
    // them: a statement refused there leaves the rows before the refused one written, and
    // nothing rolls them back. Its rows go through INSERT statements only; with a reject file
    // one row each, so that the refused rows and the count are exact; without one a refused
    // statement is reported as it is, with the rows it left on the target.
    std::string engineWithoutTransactions;
    // Every row of the table goes in one LOAD DATA statement, fed while the rows are read, over
    // one session (the table is new, empty and loaded with the checks off: the server then
    // builds its index in bulk, and no other statement waits for the table's locks). A row that
    // cannot go as text or one the server does not take whole rolls the statement back and
    // ends the writer with StreamRefused; none of its rows are kept for writing again.
    bool streamed = false;
  };

  // The failure of a streamed table's statement: nothing of its rows stays written, and the
  // caller writes them again without the stream.
  class StreamRefused : public std::runtime_error {
   public:
    StreamRefused() : std::runtime_error("the rows did not go in one LOAD DATA statement") {}
  };

  // Takes one session from `pool` (waiting for it) and, up to `limits.writers`, those that are
  // free; each writer opens the table `table` on its session at once (a dump writes the table's
  // data comment there), and returns once every writer has.
  ParallelTableWriter(WriterPool& pool, const std::u16string& table, const Limits& limits, Progress& progress);
  // Stops the writers (an open transaction is rolled back) and gives their sessions back.
  ~ParallelTableWriter();
  ParallelTableWriter(const ParallelTableWriter&) = delete;
  ParallelTableWriter& operator=(const ParallelTableWriter&) = delete;

  // An empty bulk to fill: `rows` holds `bulkRows` rows of `columns` values (values a writer
  // wrote before: the caller may swap them with its own to reuse their buffers).
  Bulk& NextBulk();
  // Hands the bulk of NextBulk to the writers; waits while too many bytes wait. Throws the
  // failure of a writer.
  void Send();
  // Waits until every bulk is written and committed, gives the sessions back; throws the
  // first failure of a writer. With `dropWaiting` (the run stops) the bulks no writer has
  // taken yet are dropped.
  void Finish(bool dropWaiting = false);
  size_t Writers() const { return sessions_.size(); }

  // Whether the server rolled back the statement's transaction, or it may be sent again after
  // a rollback (a deadlock, a lock wait timeout).
  static bool IsRetryable(const CQVException& error);

 private:
  void Write(TargetSession* session);
  void Stop();
  // Wakes the writers, waits for their threads and gives their sessions back.
  void JoinWriters();

  WriterPool& pool_;
  std::u16string table_;
  Limits limits_;
  Progress& progress_;
  std::vector<TargetSession*> sessions_;
  std::vector<std::thread> threads_;

  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Bulk>> queue_;
  long long inFlight_ = 0;   // bytes of the bulks sent and not yet committed
  bool memoryWait_ = false;  // the caller waits for them to drop
  std::vector<std::unique_ptr<Bulk>> spare_;
  std::unique_ptr<Bulk> filling_;
  bool done_ = false;  // no more bulks come
  bool stop_ = false;  // a writer failed, or the caller gave up
  std::exception_ptr failure_;
  bool finished_ = false;
  size_t opened_ = 0;  // writers that opened their cursor (or failed before)
};
