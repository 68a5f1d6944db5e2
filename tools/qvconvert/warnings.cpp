/*
 * Prints each warning and appends it to one process-wide list under a single mutex, so stderr and
 * List() keep the same order.
 */
#include "tools/qvconvert/warnings.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::atomic<int> count{0};
std::mutex printing;
std::vector<std::string> given;  // guarded by printing

}  // namespace

void Warnings::Add(const std::string& object, const std::string& what) {
  std::lock_guard<std::mutex> guard(printing);
  std::fprintf(stderr, "qvconvert: warning: %s: %s\n", object.c_str(), what.c_str());
  given.push_back(object + ": " + what);
  ++count;
}

std::vector<std::string> Warnings::List() {
  std::lock_guard<std::mutex> guard(printing);
  return given;
}

// Reads the atomic without the mutex, so it may briefly lag behind a line already printed.
int Warnings::Count() { return count; }

void Warnings::Reset() {
  std::lock_guard<std::mutex> guard(printing);
  given.clear();
  count = 0;
}
