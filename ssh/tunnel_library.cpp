#include "ssh/tunnel_library.h"

#include <libssh/libssh.h>

#include <atomic>

namespace {
// Starts matched by stops, so a stop without a start leaves libssh alone.
std::atomic<int> startCount{0};
}  // namespace

extern "C" int QVSSHTunnelInit(const char16_t*) {
  // The folder is not needed: libssh and its crypto come from the system.
  if (ssh_init() != SSH_OK) return 0;
  ++startCount;
  return 1;
}

extern "C" void QVSSHTunnelDestroy() {
  int count = startCount.load();
  while (count > 0 && !startCount.compare_exchange_weak(count, count - 1)) {
  }
  if (count > 0) ssh_finalize();
}
