/*
 * Runs database work on threads beside the caller. ReadAhead only collects threads to join, while
 * WideningAhead hands results from its single thread to Take through `results_`, with `done_`,
 * `stop_` and `failure_` guarded by one mutex.
 */
#include "tools/qvconvert/sync_read_ahead.h"

#include <algorithm>

#include "base/format.h"
#include "tools/qvconvert/sync_statements.h"

namespace qvsync {

void ReadAhead::Join() {
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
  threads_.clear();
}

// The threads hold references into `sessions`, so the vector must stay in place, and its sessions
// unused, until Join.
void ReadAhead::Warm(std::vector<SqlSession>& sessions, const std::u16string& table, const std::u16string& selectList,
                     const std::vector<std::u16string>& keyColumns, const std::vector<KeyGroup>& groups) {
  std::vector<const KeyValues*> keys;
  for (const KeyGroup& group : groups)
    for (const KeyValues& key : group.keys) keys.push_back(&key);
  const size_t parts = std::min(sessions.size(), keys.size());
  for (size_t w = 0; w < parts; ++w) {
    std::vector<KeyValues> slice;
    // Deals the keys out in turn: 5 keys over 2 sessions go as 0, 2, 4 and 1, 3.
    for (size_t k = w; k < keys.size(); k += parts) slice.push_back(*keys[k]);
    // The statement is built here, before the thread starts, because `slice` ends with this
    // iteration.
    threads_.emplace_back(
        [&session = sessions[w], select = qv::Format(kSelectRows, selectList.c_str(), Name(table).c_str(),
                                                     KeysCondition(keyColumns, slice).c_str())] {
          try {
            session.Query(select);
          } catch (...) {
          }
        });
  }
}

WideningAhead::WideningAhead(const std::vector<std::vector<Entry>>& batches, bool on, Widen widen)
    : batches_(batches), widen_(std::move(widen)), results_(batches.size()) {
  if (on && !batches.empty()) thread_ = std::thread([this] { Run(); });
}

// `stop_` is looked at between batches only, so this waits for a widening already under way.
WideningAhead::~WideningAhead() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  if (thread_.joinable()) thread_.join();
}

std::optional<Widened> WideningAhead::Take(size_t b) {
  if (!thread_.joinable()) return std::nullopt;
  std::unique_lock<std::mutex> guard(lock_);
  // Batch 1 of 5 waits until 3 are done; batch 4 would ask for 6 and is capped at 5.
  const size_t widened = b == 0 ? 1 : b + 2;
  changed_.wait(guard, [&] { return failure_ || done_ >= std::min(widened, batches_.size()); });
  if (failure_) std::rethrow_exception(failure_);
  // Moves the result out, so each batch can be taken once.
  return std::move(results_[b]);
}

void WideningAhead::Run() {
  try {
    for (size_t b = 0; b < batches_.size(); ++b) {
      {
        std::lock_guard<std::mutex> guard(lock_);
        if (stop_) return;
      }
      Widened widened;
      // Runs without the lock, so Take and the destructor can get it meanwhile.
      std::optional<std::vector<Entry>> entries = widen_(batches_[b], widened.left);
      std::lock_guard<std::mutex> guard(lock_);
      if (entries) {
        widened.entries = std::move(*entries);
        results_[b] = std::move(widened);
      }
      // Counts a batch that gave nothing too, or Take would wait for it forever.
      done_ = b + 1;
      changed_.notify_all();
    }
  } catch (...) {
    std::lock_guard<std::mutex> guard(lock_);
    failure_ = std::current_exception();
    changed_.notify_all();
  }
}

}  // namespace qvsync
