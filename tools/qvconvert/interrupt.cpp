#include "tools/qvconvert/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<int> received{0};
std::atomic<int> cooperative{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

void OnSignal(int number) {
  if (received.load() != 0 || cooperative.load() == 0) _exit(128 + number);
  received.store(number);
}

}  // namespace

void Interrupt::Install() {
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

Interrupt::Cooperative::Cooperative() { ++cooperative; }

Interrupt::Cooperative::~Cooperative() { --cooperative; }
