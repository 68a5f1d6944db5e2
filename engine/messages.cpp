/*
 * Keeps at most one resource module loaded and answers message lookups through the function it
 * exports. The handle and the lookup pointer are set and cleared together, so a lookup never calls
 * into a library this code has closed.
 */
#include "engine/messages.h"

#include <dlfcn.h>

namespace qv {

namespace {

using ResourceStringFn = const char16_t* (*)(unsigned);

// Module-wide state; the module functions change it while no other thread uses the engine.
void* g_module = nullptr;
ResourceStringFn g_lookup = nullptr;

}  // namespace

std::u16string LoadMessage(unsigned id) {
  if (!g_lookup) return {};
  const char16_t* text = g_lookup(id);
  return text ? std::u16string(text) : std::u16string();
}

bool LoadResourceModule(const std::string& path) {
  FreeResourceModule();
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return false;
  auto lookup = reinterpret_cast<ResourceStringFn>(::dlsym(module, "QVResourceString"));
  if (!lookup) {
    ::dlclose(module);
    return false;
  }
  // Stored only once the symbol is found, so a failed load leaves both empty.
  g_module = module;
  g_lookup = lookup;
  return true;
}

void FreeResourceModule() {
  if (!g_module) return;
  // Cleared first because it points into the library about to be closed.
  g_lookup = nullptr;
  ::dlclose(g_module);
  g_module = nullptr;
}

bool IsResourceModuleLoaded() { return g_module != nullptr; }

}  // namespace qv
