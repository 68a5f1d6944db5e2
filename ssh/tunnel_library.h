// Start-up and shut-down of the SSH-tunnel library, called by the engine's module functions.
#pragma once

#include "base/qv_defs.h"

extern "C" {
// Readies the library (starts libssh); dir is the folder of the product's libraries, which
// it does not need (may be empty or null). Returns non-zero when tunnels can be used. Each
// start is matched by one QVSSHTunnelDestroy.
QV_EXPORT int QVSSHTunnelInit(const char16_t* dir);
// Releases the library; no tunnel is used afterwards.
QV_EXPORT void QVSSHTunnelDestroy();
}
