/*
 * Finds the charsets folder beside the running program through the /proc/self/exe link; a failed
 * lookup or a missing folder gives an empty text.
 */
#include "platform/charsets_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "base/text.h"

namespace qv {

std::u16string CharsetsFolderNextTo(const std::string& executable) {
  const size_t slash = executable.rfind('/');
  if (slash == std::string::npos) return {};
  const std::string folder = executable.substr(0, slash) + "/charsets";
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return Utf8ToUtf16(folder);
}

std::u16string CharsetsFolder() {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path without reporting an error, so a completely filled buffer counts as
  // failure.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return {};
  return CharsetsFolderNextTo(std::string(buffer.data(), static_cast<size_t>(n)));
}

}  // namespace qv
