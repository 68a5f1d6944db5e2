/*
 * Turns SIGINT and SIGTERM into a flag the work can poll, with a thread that ends the process when
 * the work does not stop in time. The handler and the thread share the atomic signal number and a
 * pipe, while the reporter and the file list are shared under a mutex the handler does not touch.
 * Install must run before these signals can be caught.
 */
#include "tools/qvconvert/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/qvconvert/running_queries.h"

namespace {

// How long the work has to stop by itself before the watchdog ends the process.
constexpr auto kGrace = std::chrono::milliseconds(2500);

std::atomic<int> received{0};
std::atomic<int> cooperative{0};
// -1 means no pipe: a signal is then still recorded, but no watchdog is woken.
int wakeFd = -1;
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

std::mutex registryLock;
std::function<std::string()> reporter;
std::vector<std::string> files;

void OnSignal(int number) {
  if (received.load() != 0 || cooperative.load() == 0) _exit(128 + number);
  received.store(number);
  if (wakeFd >= 0) {
    const char byte = 1;
    ssize_t ignored = write(wakeFd, &byte, 1);
    (void)ignored;
  }
}

void Watchdog(int fd) {
  char byte = 0;
  // A read cut short by a signal returns -1 and is tried again.
  while (read(fd, &byte, 1) < 0) {
  }
  std::this_thread::sleep_for(kGrace);
  // Taken after the sleep, so the work can still drop its files during the grace period. It is
  // held until the process ends, so the reporter must not call SetReporter, AddFile or RemoveFile:
  // the mutex is not recursive and would block.
  std::lock_guard<std::mutex> guard(registryLock);
  const std::string report = reporter ? reporter() : std::string("interrupted");
  std::fprintf(stderr, "qvconvert: %s\n", report.c_str());
  for (const std::string& path : files) unlink(path.c_str());
  std::fflush(stderr);
  // What the work waits for on a server would go on there without it.
  RunningQueries::StopAll();
  _exit(128 + received.load());
}

}  // namespace

void Interrupt::Install() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) == 0) {
    // Set before the handlers are installed, so that the first signal already finds the pipe.
    wakeFd = fds[1];
    std::thread(Watchdog, fds[0]).detach();
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Blocking calls (a read from a server) are restarted; the work sees the flag between steps.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int Interrupt::Signal() { return received.load(); }

void Interrupt::Reset() { received.store(0); }

void Interrupt::SetReporter(std::function<std::string()> report) {
  std::lock_guard<std::mutex> guard(registryLock);
  reporter = std::move(report);
}

void Interrupt::AddFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(registryLock);
  files.push_back(path);
}

void Interrupt::RemoveFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(registryLock);
  files.erase(std::remove(files.begin(), files.end(), path), files.end());
}

// A count rather than a flag, so that scopes may nest or overlap between threads.
Interrupt::Cooperative::Cooperative() { ++cooperative; }

Interrupt::Cooperative::~Cooperative() { --cooperative; }
