// A temporary folder removed with its contents at the end of a test.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace qvtest {

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/qvtest-folder.XXXXXX";
    if (const char* made = ::mkdtemp(pattern)) path_ = made;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace qvtest
