// qvconvert run in the background, for tests that stop it while it works (a signal, SIGKILL):
// spawned, not forked (a test may run threads), with the test server's password for both sides
// and HOME in the tests' own folder (no option file of the user's), its output in files.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/tool_run.h"

namespace qvtest {

class BackgroundRun {
 public:
  // Starts qvconvert with the arguments, one word each (not quoted for a shell).
  explicit BackgroundRun(const std::vector<std::string>& arguments);
  // Kills and reaps a run that still goes on.
  ~BackgroundRun();
  BackgroundRun(const BackgroundRun&) = delete;
  BackgroundRun& operator=(const BackgroundRun&) = delete;

  // Whether it still runs (false once it ended, or when it could not start).
  bool Running();
  // Sends `signal` when it still runs and waits up to `seconds` for its end (then kills it:
  // exit code -1); the exit code (-1 for an end by a signal) and its output. `seconds` of the
  // result is the time from the signal to the end.
  RunResult Stop(int signal, double seconds = 30);

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::string out_, err_;
};

}  // namespace qvtest
