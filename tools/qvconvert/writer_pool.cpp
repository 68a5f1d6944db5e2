/*
 * Lends sessions last in, first out under one mutex, blocking in Take() until Give() returns one.
 */
#include "tools/qvconvert/writer_pool.h"

// size_ reads free_, not the moved-from parameter; this relies on free_ being declared first.
WriterPool::WriterPool(std::vector<TargetSession*> sessions) : free_(std::move(sessions)), size_(free_.size()) {}

TargetSession* WriterPool::Take() {
  std::unique_lock<std::mutex> guard(lock_);
  // Counted before sleeping, so TryTake() cannot grab a session returned before this thread wakes.
  ++waiting_;
  returned_.wait(guard, [&] { return !free_.empty(); });
  --waiting_;
  TargetSession* session = free_.back();
  free_.pop_back();
  return session;
}

TargetSession* WriterPool::TryTake() {
  std::lock_guard<std::mutex> guard(lock_);
  if (free_.empty() || waiting_ > 0) return nullptr;
  TargetSession* session = free_.back();
  free_.pop_back();
  return session;
}

void WriterPool::Give(TargetSession* session) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    free_.push_back(session);
  }
  returned_.notify_one();
}
