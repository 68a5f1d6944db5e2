/*
 * Reads option files into a map from key to value, with a second map that remembers where each
 * value was set. Load picks the files and their order, ReadFile checks and opens one, and ReadText
 * parses it line by line, going back to ReadFile for includes. Everything lands in the same maps
 * as it is met, so the reading order decides which value wins.
 */
#include "tools/qvconvert/option_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/qvconvert/tool_error.h"

namespace {

constexpr const char* kGroups[] = {"client", "qvconvert"};
// Includes that include themselves end here.
constexpr int kMaxIncludeDepth = 10;

// The carriage return is cut as well, so files with Windows line ends read the same.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A value as the client reads it: quoted ('...' or "...") with backslash escapes inside, or
// bare up to a '#' that starts a comment; escapes \n \t \r \b \s \\ \" \' in both forms.
std::string ParseValue(const std::string& raw) {
  std::string text = Trim(raw);
  char quote = 0;
  if (!text.empty() && (text[0] == '\'' || text[0] == '"')) {
    // The last quote of the same kind closes the value and what follows is dropped: "a#b" # note
    // gives a#b. A lone opening quote has no partner, so close is 0 and the text is read as a bare
    // value.
    const size_t close = text.find_last_of(text[0]);
    if (close > 0) {
      quote = text[0];
      text = text.substr(1, close - 1);
    }
  }
  if (!quote) {
    const size_t hash = text.find('#');
    if (hash != std::string::npos) text = Trim(text.substr(0, hash));
  }
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end has nothing to escape and stays as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    switch (next) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'b': out += '\b'; break;
      case 's': out += ' '; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case '\'': out += '\''; break;
      default:
        // An unknown escape keeps its backslash, so C:\dir comes out unchanged.
        out += '\\';
        out += next;
        break;
    }
  }
  return out;
}

// Underscores are replaced first so that the prefix is found in either spelling: loose_ssl_ca
// becomes loose-ssl-ca and then ssl-ca.
std::string NormaliseKey(std::string key) {
  std::replace(key.begin(), key.end(), '_', '-');
  if (key.rfind("loose-", 0) == 0) key = key.substr(6);
  return key;
}

// For a file directly under the root the result is empty, and the caller's "/" then still makes an
// absolute path.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

// The extra file is read last so that its values replace those of the defaults file. With
// noDefaults set, both file arguments are ignored too.
OptionFile OptionFile::Load(const std::string& defaultsFile, const std::string& extraFile, bool noDefaults) {
  OptionFile options;
  if (noDefaults) return options;
  if (!defaultsFile.empty()) {
    options.Read(defaultsFile, true);
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    options.Read(std::string(home) + "/.my.cnf", false);
  }
  if (!extraFile.empty()) options.Read(extraFile, true);
  return options;
}

void OptionFile::Read(const std::string& path, bool mustExist) { ReadFile(path, mustExist, 0); }

void OptionFile::ReadFile(const std::string& path, bool mustExist, int depth) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    // Only a file that does not exist is excused; any other failure, such as a denied permission,
    // throws even for an optional file.
    if (!mustExist && errno == ENOENT) return;
    throw ToolError("cannot read the option file " + path + ": " + std::strerror(errno));
  }
  // This holds for included files and for files that must exist as well. Returning here also keeps
  // the file out of GetFiles.
  if (info.st_mode & S_IWOTH) {
    std::fprintf(stderr, "qvconvert: warning: %s: others may write this option file; it is ignored\n", path.c_str());
    return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("cannot read the option file " + path + ": " + std::strerror(errno));
  std::stringstream text;
  text << in.rdbuf();
  ReadText(text.str(), path, depth);
}

void OptionFile::ReadText(const std::string& text, const std::string& path, int depth) {
  // The outermost file has depth 0, so depth 10 is still read and depth 11 throws.
  if (depth > kMaxIncludeDepth) throw ToolError("option file " + path + ": includes nested too deeply");
  files_.push_back(path);
  std::stringstream in(text);
  std::string line;
  // The group belongs to this text alone: an included file has to open its own group, and the
  // including file carries on in the group it was in.
  bool inGroup = false;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = path + " line " + std::to_string(number);
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    // Directives are handled before the group check, so they work outside the known groups too.
    if (line[0] == '!') {
      const size_t space = line.find_first_of(" \t");
      const std::string directive = line.substr(0, space);
      std::string target = space == std::string::npos ? std::string() : Trim(line.substr(space));
      if (target.empty()) throw ToolError("option file " + where + ": " + directive + " without a path");
      // A relative path counts from the folder of the including file, not from the working
      // directory.
      if (target[0] != '/') target = FolderOf(path) + "/" + target;
      if (directive == "!include") {
        ReadFile(target, true, depth + 1);
      } else if (directive == "!includedir") {
        std::vector<std::string> names;
        if (DIR* dir = opendir(target.c_str())) {
          while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && (name.compare(name.size() - 4, 4, ".cnf") == 0)) names.push_back(name);
          }
          closedir(dir);
        }
        // readdir gives no fixed order; sorting makes it predictable which file's value comes last
        // and wins.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) ReadFile(target + "/" + name, true, depth + 1);
      } else {
        throw ToolError("option file " + where + ": unknown directive " + directive);
      }
      continue;
    }
    if (line[0] == '[') {
      const size_t close = line.find(']');
      if (close == std::string::npos) throw ToolError("option file " + where + ": a group without its ]");
      const std::string group = Trim(line.substr(1, close - 1));
      inGroup = std::find_if(std::begin(kGroups), std::end(kGroups), [&](const char* g) { return group == g; }) !=
                std::end(kGroups);
      continue;
    }
    if (!inGroup) continue;
    // Only the first '=' splits the line, so key=a=b has the value a=b. Without one, the whole
    // line is the key.
    const size_t eq = line.find('=');
    const std::string key = NormaliseKey(Trim(line.substr(0, eq)));
    if (key.empty()) throw ToolError("option file " + where + ": a value without a key");
    values_[key] = eq == std::string::npos ? std::string() : ParseValue(line.substr(eq + 1));
    origins_[key] = where;
  }
}

// The key is looked up as given, so it must be spelled with '-' and without the loose- prefix, the
// way NormaliseKey stores it.
const std::string* OptionFile::Get(const std::string& key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

std::string OptionFile::OriginOf(const std::string& key) const {
  const auto it = origins_.find(key);
  return it == origins_.end() ? std::string() : it->second;
}
