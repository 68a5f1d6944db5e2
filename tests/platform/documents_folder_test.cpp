/*
 * Checks where the user's documents folder is looked up. XDG_DOCUMENTS_DIR in the environment
 * comes first, then the entry in user-dirs.dirs, and last the Documents folder under HOME. Each
 * table case rewrites the settings files and sets the three variables for its own pass, so it does
 * not see what an earlier one left.
 */
#include "platform/documents_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>

#include "base/text.h"
#include "tests/support/temp_folder.h"

namespace {

// Sets or clears an environment variable for the length of a test.
class ScopedEnv {
 public:
  // A null value clears the variable, which lets a case run as if the user had never set it.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_.c_str(), old_->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  // Holds no value if the variable was not set, so the destructor removes it; an old value that
  // was an empty string is put back as one.
  std::optional<std::string> old_;
};

std::string Documents() { return qv::Utf16ToUtf8(qv::DocumentsFolder()); }

}  // namespace

TEST(DocumentsFolder, Resolution) {
  qvtest::TempFolder home;
  ::mkdir((home / ".config").c_str(), 0755);
  qvtest::TempFolder config;
  const std::string homeDirs = home / ".config/user-dirs.dirs";
  const std::string configDirs = config / "user-dirs.dirs";

  struct Case {
    const char* what;
    const char* env;         // XDG_DOCUMENTS_DIR
    bool useConfigHome;      // XDG_CONFIG_HOME points at `config`
    const char* homeFile;    // contents of ~/.config/user-dirs.dirs (null: no file)
    const char* configFile;  // contents of $XDG_CONFIG_HOME/user-dirs.dirs
    std::string expected;
  };
  // In the escapes case the value keeps its inner quotes once the backslashes are taken off, and
  // blanks around the name and the equals sign are allowed.
  const Case cases[] = {
      {"environment wins", "/data/docs", false, "XDG_DOCUMENTS_DIR=\"$HOME/Other\"\n", nullptr, "/data/docs"},
      {"environment with $HOME", "$HOME/Papers", false, nullptr, nullptr, home / "Papers"},
      {"user-dirs in ~/.config", nullptr, false,
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
       nullptr, home / "Dokumente"},
      {"absolute path and escapes", nullptr, false, "  XDG_DOCUMENTS_DIR = \"/srv/my \\\"docs\\\"\"\n", nullptr,
       "/srv/my \"docs\""},
      {"commented entry is ignored", nullptr, false, "#XDG_DOCUMENTS_DIR=\"$HOME/Old\"\n", nullptr, home / "Documents"},
      {"XDG_CONFIG_HOME is preferred", nullptr, true, "XDG_DOCUMENTS_DIR=\"$HOME/FromHome\"\n",
       "XDG_DOCUMENTS_DIR=\"$HOME/FromConfig\"\n", home / "FromConfig"},
      {"no file", nullptr, false, nullptr, nullptr, home / "Documents"},
      {"empty environment value is unset", "", false, nullptr, nullptr, home / "Documents"},
  };
  for (const auto& c : cases) {
    // Both files go first, as a case with null contents needs the file to be absent.
    std::remove(homeDirs.c_str());
    std::remove(configDirs.c_str());
    if (c.homeFile) std::ofstream(homeDirs) << c.homeFile;
    if (c.configFile) std::ofstream(configDirs) << c.configFile;
    ScopedEnv h("HOME", home.path().c_str());
    ScopedEnv e("XDG_DOCUMENTS_DIR", c.env);
    ScopedEnv x("XDG_CONFIG_HOME", c.useConfigHome ? config.path().c_str() : nullptr);
    EXPECT_EQ(Documents(), c.expected) << c.what;
  }
}

TEST(DocumentsFolder, NonAsciiPathsComeBackAsUtf16) {
  qvtest::TempFolder home;
  ScopedEnv h("HOME", home.path().c_str());
  // The path is UTF-8 on the system side and must not be widened byte by byte.
  ScopedEnv e("XDG_DOCUMENTS_DIR", "/home/j\xc3\xb6rg/Dokumente");
  EXPECT_EQ(qv::DocumentsFolder(), u"/home/j\u00f6rg/Dokumente");
}
