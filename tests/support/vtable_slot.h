// Reads the virtual-table slot of a virtual member function, so tests can check that the
// operations keep the order hosts rely on.
#pragma once

#include <cstdint>
#include <cstring>

namespace qvtest {

// Itanium C++ ABI: a pointer to a virtual member holds 1 + the byte offset of its slot;
// -1 for a member that is not virtual.
template <typename C, typename R, typename... A>
long SlotOf(R (C::*member)(A...)) {
  static_assert(sizeof(member) == 2 * sizeof(std::intptr_t));
  std::intptr_t raw[2];
  std::memcpy(raw, &member, sizeof raw);
  if ((raw[0] & 1) == 0) return -1;
  return static_cast<long>((raw[0] - 1) / static_cast<std::intptr_t>(sizeof(void*)));
}

template <typename C, typename R, typename... A>
long SlotOf(R (C::*member)(A...) const) {
  static_assert(sizeof(member) == 2 * sizeof(std::intptr_t));
  std::intptr_t raw[2];
  std::memcpy(raw, &member, sizeof raw);
  if ((raw[0] & 1) == 0) return -1;
  return static_cast<long>((raw[0] - 1) / static_cast<std::intptr_t>(sizeof(void*)));
}

}  // namespace qvtest
