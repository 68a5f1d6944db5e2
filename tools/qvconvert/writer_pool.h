// The target sessions the rows of a copy are written over (--jobs of them), shared by the
// tables being written: a table takes one to start with and, where it may be written in any
// order, a few more while they are free. A session is given back when its table is written.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

class TargetSession;

class WriterPool {
 public:
  explicit WriterPool(std::vector<TargetSession*> sessions);

  // Waits for a free session.
  TargetSession* Take();
  // A free session, or null when there is none or a table waits for one (that table comes
  // first: every table needs one session, more only speed one up).
  TargetSession* TryTake();
  void Give(TargetSession* session);
  size_t Size() const { return size_; }

 private:
  std::mutex lock_;
  std::condition_variable returned_;
  std::vector<TargetSession*> free_;
  size_t size_ = 0;
  int waiting_ = 0;
};
