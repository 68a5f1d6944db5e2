// Turns a fuzzer's bytes into the UTF-16 text the engine reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"

namespace qvfuzz {

// The first byte chooses the reading: even values decode the rest as UTF-8 (the way texts
// come from a server), odd values take the rest as raw UTF-16 units, so lone surrogates and
// characters no UTF-8 decoder produces reach the code too.
inline std::u16string TextFrom(const uint8_t* data, size_t size) {
  if (size == 0) return std::u16string();
  const bool raw = data[0] & 1;
  ++data;
  --size;
  if (!raw) return qv::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  return text;
}

// Stops the run with a finding when an invariant does not hold.
inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace qvfuzz
