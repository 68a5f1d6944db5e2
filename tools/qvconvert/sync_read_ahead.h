// The threads of qvconvert sync that work beside a table's batches: a side task run while the
// caller does its own (Beside), reads that warm the servers' buffer pools for the next batch
// (ReadAhead), and the widening of the next batches' entries on a connection of its own
// (WideningAhead).
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/sync_entry_groups.h"

namespace qvsync {

// Runs `side` on a thread of its own while `main` runs here; both end before it returns, and a
// failure of either is thrown then (main's first).
template <class Side, class Main>
void Beside(Side side, Main main) {
  std::exception_ptr sideFailure, mainFailure;
  std::thread thread([&] {
    try {
      side();
    } catch (...) {
      sideFailure = std::current_exception();
    }
  });
  try {
    main();
  } catch (...) {
    mainFailure = std::current_exception();
  }
  thread.join();
  if (mainFailure) std::rethrow_exception(mainFailure);
  if (sideFailure) std::rethrow_exception(sideFailure);
}

// Threads reading ahead; joined before they are replaced and when they go.
class ReadAhead {
 public:
  ReadAhead() = default;
  ReadAhead(ReadAhead&& other) : threads_(std::move(other.threads_)) {}
  ReadAhead& operator=(ReadAhead&& other) {
    Join();
    threads_ = std::move(other.threads_);
    return *this;
  }
  ~ReadAhead() { Join(); }
  void Join();

  // Runs `work` on a thread of its own (which must not throw), joined with the others.
  void Start(std::function<void()> work) { threads_.emplace_back(std::move(work)); }

  // Reads the rows of `table` at the keys over the sessions side by side, a share of the keys
  // each, selecting `selectList` (a count is enough where the key's index holds the rows): the pages the statements that follow need are then in the server's buffer pool,
  // fetched in parallel rather than one by one by each statement. Only a cache is warmed: a
  // failure here is left to the statements that follow.
  void Warm(std::vector<SqlSession>& sessions, const std::u16string& table, const std::u16string& selectList,
            const std::vector<std::u16string>& keyColumns, const std::vector<KeyGroup>& groups);

 private:
  std::vector<std::thread> threads_;
};

// Widens the batches of a pass in order on a thread of its own, ahead of their turn. A batch
// is applied only once the one after it is widened, the first batch excepted (waiting for the
// second held the first write back): the entries the widening of a batch adds go into gaps
// between the entries of the batches around it, and wait there for the locks a batch being
// applied holds on those gaps. A batch whose widening found a lock held (or that is not
// widened ahead at all) is widened in its turn.
class WideningAhead {
 public:
  // Widens one batch: the batch as it is now (`left` receives its groups that changed), or
  // nothing when a lock it did not wait for is held.
  using Widen = std::function<std::optional<std::vector<Entry>>(const std::vector<Entry>&, std::vector<Entry>& left)>;
  WideningAhead(const std::vector<std::vector<Entry>>& batches, bool on, Widen widen);
  ~WideningAhead();
  // The widened batch `b`, or nothing.
  std::optional<Widened> Take(size_t b);

 private:
  void Run();

  const std::vector<std::vector<Entry>>& batches_;
  Widen widen_;
  std::vector<std::optional<Widened>> results_;
  std::mutex lock_;
  std::condition_variable changed_;
  size_t done_ = 0;
  bool stop_ = false;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace qvsync
