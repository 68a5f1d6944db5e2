// The rows of a dump read on several threads: the part of the script that holds one table's
// rows (its data comment and row statements) is written by a dump writer of its own into a
// temporary file in a folder beside the script, and the parts are appended to the script in
// the order of the tables as each is complete. A part begun once every part before it is in
// the script is written into the script itself, not spooled. The script is thus byte for
// byte the one a single thread writes, and the rows wait on the disk, not in memory.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <sys/types.h>
#include <vector>

#include "tools/qvconvert/target.h"

class DumpTarget;

class DumpPartSpooler {
 public:
  // `parts` parts for the script of `target`, written to `scriptPath` (the folder of the
  // temporary files is made beside it; where that cannot be, in TMPDIR).
  DumpPartSpooler(DumpTarget& target, const std::string& scriptPath, size_t parts);
  // Removes the temporary files and their folder (once the work handed to the spooler's own
  // thread is done: the spooler may outlive the script's last flush and rename).
  ~DumpPartSpooler();
  DumpPartSpooler(const DumpPartSpooler&) = delete;
  DumpPartSpooler& operator=(const DumpPartSpooler&) = delete;

  // The session that writes part `part`: the rows of the table `table` of the script (known by
  // the script's own description of it); the script's own session when every part before it
  // is in the script. Called on the thread that writes the part.
  TargetSession& Open(size_t part, const std::u16string& table);
  // Part `part` is complete: its file is closed (a write failure is thrown here).
  void Done(size_t part);
  // No more parts come (a failure elsewhere): AppendAll stops waiting.
  void Abandon();
  // Appends the parts to the script in order, each once it is complete; returns after the
  // last, or false at once when the parts were abandoned.
  bool AppendAll();

  // Whether part `part` went into the script itself (for tests).
  bool WasDirect(size_t part) const { return direct_[part] != 0; }

 private:
  class Part;

  // Appends the bytes of the file `fd` at the end of the script.
  void Append(int fd, const std::string& path, int script);
  // Work done on a thread of its own, beside the appending: the disk write-back of appended
  // bytes (which waits for the disk) comes first, then the removal of appended part files
  // (freeing a large file takes a while).
  struct Task {
    std::string path;  // a file to remove; empty for a write-back
    off_t from = 0;    // the bytes of the script to write back
    off_t bytes = 0;
  };
  void Queue(Task task);
  void RunTasks();

  DumpTarget& target_;
  std::string folder_;
  std::vector<std::unique_ptr<Part>> parts_;
  std::vector<char> done_;
  std::vector<char> direct_;  // 1 for a part written into the script itself
  size_t appended_ = 0;       // the parts before it are in the script
  bool abandoned_ = false;
  std::mutex lock_;
  std::condition_variable changed_;

  // The script as the appending writes it, kept open for the write-backs until the end.
  int scriptFd_ = -1;
  std::mutex taskLock_;
  std::condition_variable tasksChanged_;
  std::deque<Task> tasks_;
  bool running_ = true;
  std::thread worker_;
};
