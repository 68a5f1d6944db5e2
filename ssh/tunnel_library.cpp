#include "ssh/tunnel_library.h"

extern "C" int QVSSHTunnelInit(const char16_t*) {
  // Nothing to prepare: tunnels report themselves unavailable when opened.
  return 1;
}

extern "C" void QVSSHTunnelDestroy() {}
