// Waiting in the sync tests: for a condition on the servers, or for a qvconvert process to end,
// each with a deadline, so that a test neither sleeps longer than it must nor waits for ever.
#pragma once

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace synctest {

using Clock = std::chrono::steady_clock;

// Asks `done` until it holds or `deadline` passes; true when it held. The server cannot tell
// the test when its state changes, so it is asked again after a pause that starts short (a
// kill meant for a moment of a run lands close to it) and grows to 20 ms, never past the
// deadline.
template <class Done>
bool WaitUntil(Clock::time_point deadline, Done done) {
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (done()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
}

// Waits for the child process to end, until `deadline`: true, with its wait status, when it
// ended (it is reaped then). Woken by the kernel when the child ends (a pidfd), or, on a kernel
// without pidfds, by asking after short pauses.
inline bool WaitForExit(pid_t child, Clock::time_point deadline, int& status) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (fd >= 0) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd wait{fd, POLLIN, 0};
      const int ready = poll(&wait, 1, static_cast<int>(std::max<long long>(0, left)));
      if (ready > 0 || Clock::now() >= deadline) break;
    }
    close(fd);
    return waitpid(child, &status, WNOHANG) == child;
  }
  return WaitUntil(deadline, [&] { return waitpid(child, &status, WNOHANG) == child; });
}

}  // namespace synctest
