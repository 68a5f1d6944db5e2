// The module functions as a host sees them through libQVCoreMySQL.so.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "engine/QVCoreMySQL"
#include "tests/support/temp_folder.h"

namespace {

const std::u16string kVersion = u"Quivera. MySQL library 1.6 (UniCode).";

// A null return becomes a visible "(null)", so it fails as a readable mismatch and isn't confused
// with an empty text.
std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : u"(null)"; }

// Each byte becomes one UTF-16 unit, which is right only for ASCII; a folder path with other
// characters would come out garbled.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

class Module : public ::testing::Test {
 protected:
  // The loaded module outlives a test, so it is unloaded even when an assertion ended the test
  // early. The folder given to Init is still remembered after this.
  void TearDown() override { QVMySQLDestroy(); }
};

}  // namespace

TEST_F(Module, EngineNameNeedsNoStartUp) {
  EXPECT_EQ(Text(QVEngineName()), u"MySQL");
  // The version is a resource text and stays empty until Init, while the engine name is available
  // without it.
  EXPECT_EQ(Text(QVMySQLGetVer()), u"");
}

TEST_F(Module, InitWithTheLibraryFolderLoadsTheResourceLibrary) {
  EXPECT_EQ(QVMySQLInit(Wide(QV_LIB_DIR).c_str()), 1);
  EXPECT_EQ(Text(QVMySQLGetVer()), kVersion);
  EXPECT_EQ(Text(QVEngineName()), u"MySQL");
}

TEST_F(Module, InitWithAnEmptyFolderUsesTheEngineItself) {
  // Run where no folder has been given yet, so the engine's own file is the resource module.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs this test in a freshly started process, where no earlier test has
  // left a remembered folder that an empty one would reuse. The parent sees only the exit code, so
  // all four results are folded into it: 0 if all hold, otherwise 1.
  EXPECT_EXIT(
      {
        const int initNull = QVMySQLInit(nullptr);
        const std::u16string afterNull = Text(QVMySQLGetVer());
        QVMySQLDestroy();
        const int initEmpty = QVMySQLInit(u"");
        const std::u16string afterEmpty = Text(QVMySQLGetVer());
        QVMySQLDestroy();
        std::exit(initNull == 1 && afterNull == kVersion && initEmpty == 1 && afterEmpty == kVersion ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Module, InitWithAFolderLackingTheResourceLibraryFails) {
  qvtest::TempFolder folder;  // exists but holds no resource library
  ASSERT_FALSE(folder.path().empty());
  // Starting from a successful load shows that the failing Init below also discards the resources
  // already loaded.
  ASSERT_EQ(QVMySQLInit(Wide(QV_LIB_DIR).c_str()), 1);
  EXPECT_EQ(QVMySQLInit(Wide(folder.path()).c_str()), 0);
  EXPECT_EQ(Text(QVMySQLGetVer()), u"");
  // An empty folder keeps the path that failed.
  EXPECT_EQ(QVMySQLInit(u""), 0);
  EXPECT_EQ(Text(QVMySQLGetVer()), u"");
  // A good folder recovers.
  EXPECT_EQ(QVMySQLInit(Wide(QV_LIB_DIR).c_str()), 1);
  EXPECT_EQ(Text(QVMySQLGetVer()), kVersion);
}

TEST_F(Module, DestroyThenInitLoadsTheResourcesAgain) {
  ASSERT_EQ(QVMySQLInit(Wide(QV_LIB_DIR).c_str()), 1);
  QVMySQLDestroy();
  EXPECT_EQ(Text(QVMySQLGetVer()), u"");
  // The message text comes from the resources, so after Destroy an exception for number 7 can
  // still be built but its message is empty.
  EXPECT_EQ(CQVMySQLException(7).GetErrMessage(), u"");
  // An empty folder after a good one reuses the good one.
  EXPECT_EQ(QVMySQLInit(u""), 1);
  EXPECT_EQ(Text(QVMySQLGetVer()), kVersion);
  EXPECT_EQ(CQVMySQLException(7).GetErrMessage(), u"Error: Invalid argument");
  // Init again while loaded reloads.
  EXPECT_EQ(QVMySQLInit(Wide(QV_LIB_DIR).c_str()), 1);
  EXPECT_EQ(Text(QVMySQLGetVer()), kVersion);
}

TEST_F(Module, EngineExceptionsReachTheHostWithTheirTexts) {
  ASSERT_EQ(QVMySQLInit(Wide(QV_LIB_DIR).c_str()), 1);
  try {
    throw CQVMySQLException(u"Unknown database 'nowhere'", 1049);
  } catch (const CQVException& e) {
    // The exception is caught by its base class, as a host may do. The number -6 gives the kind of
    // error, and 1049 is the code passed in. That code also appears in the message, unlike the
    // plain "Error: " prefix for number 7 above.
    EXPECT_EQ(e.GetErrNumber(), -6);
    EXPECT_EQ(e.GetErrCode(), 1049);
    EXPECT_EQ(e.GetErrMessage(), u"Error 1049: Unknown database 'nowhere'");
  }
}

TEST(ModuleExports, TheModuleFunctionsAreExportedByName) {
  // The options list only dynamic symbols that the library itself defines, so functions it merely
  // imports can't satisfy the check.
  const std::string command = std::string("nm -D --defined-only ") + QV_LIB_DIR + "/libQVCoreMySQL.so 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> names;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    // The name follows the last space of an nm line, so "0000 T QVMySQLInit" yields "QVMySQLInit".
    // The exact match also means that a C++ mangled name would count as not exported.
    const size_t space = s.rfind(' ');
    if (space != std::string::npos) names.insert(s.substr(space + 1));
  }
  // The command's error output is discarded, so a missing tool or library shows up only in this
  // exit status.
  ASSERT_EQ(::pclose(pipe), 0) << "nm failed";
  for (const char* name :
       {"QVMySQLInit", "QVMySQLDestroy", "QVMySQLGetVer", "QVEngineName", "QVSetMessageBoxHandler", "QVResourceString"})
    EXPECT_TRUE(names.count(name)) << name << " is not exported";
}
