// Basic types shared by every part of the engine and its hosts.
#pragma once

#include <cstdint>
#include <string>

// Marks a function or class as part of the library's exported interface. Everything else
// is hidden (-fvisibility=hidden), so only what the host may call is visible.
#define QV_EXPORT __attribute__((visibility("default")))

// Status codes of the factory and free functions, kept with the values hosts expect.
using HRESULT = int32_t;
constexpr HRESULT QV_S_OK = 0;
#ifndef S_OK
#define S_OK ((HRESULT)0)
#endif
#ifndef E_FAIL
#define E_FAIL ((HRESULT)0x80004005)
#endif

// Handle of the host's parent window for message boxes; opaque to the engine.
using HWND = void*;

// All text inside the engine is UTF-16.
using QVString = std::u16string;
