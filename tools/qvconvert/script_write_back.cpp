/*
 * Follows a growing file through a read-only descriptor of its own and starts write-back of its
 * new bytes, from a thread that looks at the size at short intervals. The destructor joins that
 * thread before the last start, so started_ needs no lock.
 */
#include "tools/qvconvert/script_write_back.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace {

constexpr off_t kSlice = off_t{8} << 20;
constexpr auto kLook = std::chrono::milliseconds(10);

}  // namespace

ScriptWriteBack::ScriptWriteBack(const std::string& path) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return;
  struct stat info {};
  if (::fstat(fd_, &info) == 0) started_ = info.st_size;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (...) {
    ::close(fd_);
    // Without a thread the destructor must do nothing, and a negative fd_ tells it so.
    fd_ = -1;
  }
}

ScriptWriteBack::~ScriptWriteBack() {
  if (fd_ < 0) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    running_ = false;
  }
  stopped_.notify_all();
  thread_.join();
  Start(1);
  ::close(fd_);
}

void ScriptWriteBack::Run() {
  std::unique_lock<std::mutex> guard(lock_);
  while (running_) {
    stopped_.wait_for(guard, kLook, [&] { return !running_; });
    if (!running_) break;
    // Released during the system calls, so that the destructor can clear running_ meanwhile.
    guard.unlock();
    Start(kSlice);
    guard.lock();
  }
}

void ScriptWriteBack::Start(off_t least) {
  struct stat info {};
  // With 15 MB started and a size of 20 MB, the 5 MB wait for a later look.
  if (::fstat(fd_, &info) != 0 || info.st_size - started_ < least) return;
  ::sync_file_range(fd_, started_, info.st_size - started_, SYNC_FILE_RANGE_WRITE);
  started_ = info.st_size;
}
