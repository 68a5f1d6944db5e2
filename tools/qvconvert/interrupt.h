// SIGINT and SIGTERM. While a Cooperative scope is open (a copy or a dump), a signal only
// records itself: the work checks Requested() between its steps, stops, says what it left
// behind and ends with 128 + the signal's number (130, 143). Outside such a scope, and on a
// second signal, the process ends at once with that code. Work that waits on a server does
// not see the flag: a watchdog thread, woken through a pipe by the handler, ends the process
// after a grace period, with the report the work registered and without the files it
// registered (a half-written script), after stopping the statements its sessions still run on
// their servers (RunningQueries). The handler only stores a number, writes one byte and
// calls _exit, all safe in a signal handler.
#pragma once

#include <functional>
#include <string>

#include "tools/qvconvert/tool_error.h"

class Interrupt {
 public:
  static void Install();
  // The signal received, 0 while none was.
  static int Signal();
  static bool Requested() { return Signal() != 0; }
  // Forgets a received signal (for tests).
  static void Reset();
  // What the watchdog prints when it ends the process (null: a plain "interrupted").
  static void SetReporter(std::function<std::string()> reporter);
  // Files the watchdog removes when it ends the process.
  static void AddFile(const std::string& path);
  static void RemoveFile(const std::string& path);

  class Cooperative {
   public:
    Cooperative();
    ~Cooperative();
    Cooperative(const Cooperative&) = delete;
    Cooperative& operator=(const Cooperative&) = delete;
  };
};

// The end of a run stopped by a signal: its message says what was left behind.
class Interrupted : public ToolError {
 public:
  explicit Interrupted(const std::string& message) : ToolError(message, 128 + Interrupt::Signal()) {}
};
