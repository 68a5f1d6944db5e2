// The rows of a dump read on several threads: the part of the script that holds one table's
// rows (its data comment and row statements) is written by a dump writer of its own into a
// temporary file in a folder beside the script, and the parts are appended to the script in
// the order of the tables as each is complete. The script is thus byte for byte the one a
// single thread writes, and the rows wait on the disk, not in memory.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/qvconvert/target.h"

class DumpTarget;

class DumpPartSpooler {
 public:
  // `parts` parts for the script of `target`, written to `scriptPath` (the folder of the
  // temporary files is made beside it; where that cannot be, in TMPDIR).
  DumpPartSpooler(DumpTarget& target, const std::string& scriptPath, size_t parts);
  // Removes the temporary files and their folder.
  ~DumpPartSpooler();
  DumpPartSpooler(const DumpPartSpooler&) = delete;
  DumpPartSpooler& operator=(const DumpPartSpooler&) = delete;

  // The session that writes part `part`: the rows of the table `table` of the script (known by
  // the script's own description of it). Called on the thread that writes the part.
  TargetSession& Open(size_t part, const std::u16string& table);
  // Part `part` is complete: its file is closed (a write failure is thrown here).
  void Done(size_t part);
  // No more parts come (a failure elsewhere): AppendAll stops waiting.
  void Abandon();
  // Appends the parts to the script in order, each once it is complete; returns after the
  // last, or false at once when the parts were abandoned.
  bool AppendAll();

 private:
  class Part;

  DumpTarget& target_;
  std::string folder_;
  std::vector<std::unique_ptr<Part>> parts_;
  std::vector<char> done_;
  bool abandoned_ = false;
  std::mutex lock_;
  std::condition_variable changed_;
};
