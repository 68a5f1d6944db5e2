// The module functions a host calls to start, identify and stop the engine.
#include <dlfcn.h>

#include <string>

#include "base/text.h"
#include "engine/QVCoreMySQL"
#include "engine/messages.h"
#include "ssh/tunnel_library.h"

namespace {

constexpr const char* kResourceLibraryName = "/libQVCoreMySQL_Res.so";

// The resource module to load. It survives from one QVMySQLInit to the next; until a folder
// is given it is the engine's own file, which carries the same message table.
std::string g_resourcePath;
// Result of the last QVMySQLGetVer, kept so the returned pointer stays valid.
std::u16string g_version;

std::string OwnModulePath() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&QVMySQLInit), &info) && info.dli_fname) return info.dli_fname;
  return {};
}

}  // namespace

extern "C" int QVMySQLInit(const char16_t* dir) {
  if (!QVSSHTunnelInit(dir ? dir : u"")) return 0;
  if (dir && *dir)
    g_resourcePath = qv::Utf16ToUtf8(dir) + kResourceLibraryName;
  else if (g_resourcePath.empty())
    g_resourcePath = OwnModulePath();
  qv::FreeResourceModule();
  if (g_resourcePath.empty()) return 0;
  return qv::LoadResourceModule(g_resourcePath) ? 1 : 0;
}

extern "C" void QVMySQLDestroy() {
  QVSSHTunnelDestroy();
  qv::FreeResourceModule();
}

extern "C" const char16_t* QVMySQLGetVer() {
  g_version = qv::LoadMessage(qv::kMsgVersion);
  return g_version.c_str();
}

extern "C" const char16_t* QVEngineName() { return u"MySQL"; }
