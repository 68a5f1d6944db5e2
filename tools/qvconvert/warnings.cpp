#include "tools/qvconvert/warnings.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::atomic<int> count{0};
std::mutex printing;

}  // namespace

void Warnings::Add(const std::string& object, const std::string& what) {
  std::lock_guard<std::mutex> guard(printing);
  std::fprintf(stderr, "qvconvert: warning: %s: %s\n", object.c_str(), what.c_str());
  ++count;
}

int Warnings::Count() { return count; }

void Warnings::Reset() { count = 0; }
