// The tables a run takes: --tables as named, less those that match a shell pattern of
// --exclude-tables (`*`, `?`, `[...]`, compared without regard to case, as names are).
#pragma once

#include <string>
#include <vector>

class Source;

class TableChoice {
 public:
  // Without patterns the named tables as they are (empty: every table). With patterns the
  // source lists its tables (without describing them), and those left are named in its order;
  // none left is an error.
  static std::vector<std::string> Choose(Source& source, const std::vector<std::string>& tables,
                                         const std::vector<std::string>& exclude);
  static bool Matches(const std::string& name, const std::vector<std::string>& patterns);
};
