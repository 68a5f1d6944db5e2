// Hands a growing file's new bytes to the disk's write-back on a thread of its own, so that the
// thread that writes the file does not wait for it: every few milliseconds, what was written
// since the last look (once that is 8 MB or more) is started (sync_file_range, a start only:
// the flush that makes the file durable reports any failure).
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <sys/types.h>

class ScriptWriteBack {
 public:
  // Does nothing where `path` cannot be opened (the file's own flush still waits for all).
  explicit ScriptWriteBack(const std::string& path);
  // Starts what is left and stops the thread.
  ~ScriptWriteBack();
  ScriptWriteBack(const ScriptWriteBack&) = delete;
  ScriptWriteBack& operator=(const ScriptWriteBack&) = delete;

 private:
  void Run();
  // Starts the bytes written since the last start, once there are at least `least`.
  void Start(off_t least);

  int fd_ = -1;
  off_t started_ = 0;  // the bytes handed to the write-back so far
  std::mutex lock_;
  std::condition_variable stopped_;
  bool running_ = true;
  std::thread thread_;
};
