// The slot rules shared by every factory and free function of the engine.
//
// A factory takes the address of the host's object-pointer slot. A slot that already holds
// an object is refused with E_FAIL and nothing is created; otherwise the new object goes into
// the slot and the result is 0. A free function refuses an empty slot with E_FAIL; otherwise
// it destroys the object through its virtual destructor, nulls the slot and returns 0.
// Running out of memory is the only failure a factory throws: CQVMySQLException -3.
#pragma once

#include <new>
#include <string>
#include <type_traits>
#include <utility>

#include "base/qv_defs.h"
#include "engine/mysql_exception.h"

namespace qv {

// Creates an object with new; std::bad_alloc, from the allocation or from the constructor,
// becomes CQVMySQLException -3 (message 126).
template <class Object, class... Args>
Object* NewObject(Args&&... args) {
  try {
    return new Object(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    ThrowOutOfMemory();
  }
}

// A text argument of a factory; null counts as empty.
inline std::u16string FactoryText(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

template <class Object, class Base, class... Args>
HRESULT CreateInSlot(Base** slot, Args&&... args) {
  static_assert(std::is_base_of_v<Base, Object>, "the slot must hold a base of the object");
  static_assert(std::has_virtual_destructor_v<Base>,
                "objects are freed through the slot's type, which needs a virtual destructor");
  if (!slot || *slot) return E_FAIL;
  *slot = NewObject<Object>(std::forward<Args>(args)...);
  return S_OK;
}

template <class Base>
HRESULT FreeInSlot(Base** slot) {
  static_assert(std::has_virtual_destructor_v<Base>,
                "objects are freed through the slot's type, which needs a virtual destructor");
  if (!slot || !*slot) return E_FAIL;
  Base* object = *slot;
  *slot = nullptr;
  delete object;
  return S_OK;
}

}  // namespace qv
