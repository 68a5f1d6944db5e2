#include "platform/documents_folder.h"

#include <cstdlib>
#include <fstream>
#include <string>

#include "base/text.h"
#include "platform/home_folder.h"

namespace qv {

namespace {

// Replaces a leading "$HOME" by the home folder, as user-dirs.dirs writes its paths.
std::string ExpandHome(const std::string& value, const std::string& home) {
  if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) return home + value.substr(5);
  return value;
}

// The XDG_DOCUMENTS_DIR entry of a user-dirs.dirs file: a shell-style assignment whose
// value is double-quoted, with backslash escapes. Empty when the file has none.
std::string ReadUserDirsEntry(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  std::string result;
  while (std::getline(in, line)) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    static const std::string kKey = "XDG_DOCUMENTS_DIR";
    if (line.compare(i, kKey.size(), kKey) != 0) continue;
    i = line.find_first_not_of(" \t", i + kKey.size());
    if (i == std::string::npos || line[i] != '=') continue;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line[i] != '"') continue;
    std::string value;
    bool closed = false;
    for (++i; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        value.push_back(line[++i]);
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value.push_back(line[i]);
      }
    }
    // The last valid assignment wins, as when the shell sources the file.
    if (closed && !value.empty()) result = value;
  }
  return result;
}

}  // namespace

std::u16string DocumentsFolder() {
  const std::string home = HomeFolder();
  if (const char* env = std::getenv("XDG_DOCUMENTS_DIR"); env && *env) return Utf8ToUtf16(ExpandHome(env, home));

  std::string configDir;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    configDir = xdg;
  else if (!home.empty())
    configDir = home + "/.config";
  if (!configDir.empty()) {
    const std::string entry = ReadUserDirsEntry(configDir + "/user-dirs.dirs");
    if (!entry.empty()) return Utf8ToUtf16(ExpandHome(entry, home));
  }
  if (home.empty()) return {};
  return Utf8ToUtf16(home + "/Documents");
}

}  // namespace qv
