// Waiting for something another process or thread does, instead of sleeping a fixed time:
// the wait ends as soon as the condition holds, and a deadline bounds it when it never does.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace qvtest {

// Checks `condition` every `step` until it holds or `timeout` has passed; its last answer.
inline bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace qvtest
