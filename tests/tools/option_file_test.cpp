// Option files read as the mariadb client reads them.
#include "tools/qvconvert/option_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <string>

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"
#include "tools/qvconvert/tool_error.h"

namespace {

// Checks first how option text is parsed, then which files a load takes in. ErrorOf turns a
// ToolError into its message, so file name, line and wording are compared in one string; a call
// that does not throw gives "no error", and another kind of exception fails the test. The files
// are real ones in temporary folders, written before the call that reads them.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ToolError& e) {
    return e.what();
  }
  return "no error";
}

TEST(OptionFile, GroupsKeysQuotesCommentsAndIncludes) {
  qvtest::TempFolder dir;
  std::ofstream(dir / "extra.cnf") << "[client]\nport=3310\n";
  mkdir((dir / "conf.d").c_str(), 0700);
  // Written before a.cnf, so that order of creation cannot pass for name order: a.sock is read
  // first and b.sock replaces it.
  std::ofstream(dir / "conf.d/b.cnf") << "[qvconvert]\nsocket = /run/b.sock\n";
  std::ofstream(dir / "conf.d/a.cnf") << "[qvconvert]\nsocket = /run/a.sock\n";
  OptionFile file;
  // The second argument names the file in messages and gives the folder in which extra.cnf and
  // conf.d are looked up. Values under [mysqld] and [mysqldump] must not count, or host would end
  // as other.
  file.ReadText(
      "# a comment\n"
      "; another\n"
      "[mysqld]\nuser=server-user\n"
      "[client]\n"
      "user = me   # the login\n"
      "password = \"p#w \\\"q\\\" \\\\ x\"\n"
      "host=db1\n"
      "ssl_ca=/etc/ca.pem\n"
      "loose-compress\n"
      "!include extra.cnf\n"
      "[qvconvert]\n"
      "host='db2'\n"
      "!includedir conf.d\n"
      "[mysqldump]\nhost=other\n",
      dir / "my.cnf");
  ASSERT_NE(file.Get("user"), nullptr);
  EXPECT_EQ(*file.Get("user"), "me");
  EXPECT_EQ(*file.Get("password"), "p#w \"q\" \\ x");
  EXPECT_EQ(*file.Get("host"), "db2") << "[qvconvert] after [client], later values win";
  EXPECT_EQ(*file.Get("ssl-ca"), "/etc/ca.pem") << "'_' and '-' alike";
  EXPECT_EQ(*file.Get("compress"), "") << "loose- dropped, no value";
  EXPECT_EQ(*file.Get("port"), "3310");
  EXPECT_EQ(*file.Get("socket"), "/run/b.sock") << "an included folder's files in name order";
  EXPECT_EQ(file.Get("nothing"), nullptr);
  EXPECT_EQ(file.OriginOf("host"), dir / "my.cnf" + " line 13");

  EXPECT_EQ(ErrorOf([&] { OptionFile().ReadText("[client\nuser=x\n", "f.cnf"); }),
            "option file f.cnf line 1: a group without its ]");
  EXPECT_EQ(ErrorOf([&] { OptionFile().ReadText("[client]\n=x\n", "f.cnf"); }),
            "option file f.cnf line 2: a value without a key");
  EXPECT_EQ(ErrorOf([&] { OptionFile().ReadText("!include\n", "f.cnf"); }),
            "option file f.cnf line 1: !include without a path");
  EXPECT_EQ(ErrorOf([&] { OptionFile().ReadText("!frob x\n", "f.cnf"); }),
            "option file f.cnf line 1: unknown directive !frob");
  // A file that includes itself must end in an error, not in endless recursion.
  std::ofstream(dir / "loop.cnf") << "!include loop.cnf\n";
  EXPECT_EQ(ErrorOf([&] { OptionFile().Read(dir / "loop.cnf", true); }),
            "option file " + dir / "loop.cnf" + ": includes nested too deeply");
}

TEST(OptionFile, WhichFilesAreRead) {
  qvtest::TempFolder home;
  qvtest::ScopedEnvironment env;
  env.Set("HOME", home.path());
  std::ofstream(home / ".my.cnf") << "[client]\nuser=home-user\nhost=home-host\n";
  std::ofstream(home / "only.cnf") << "[client]\nuser=only-user\n";
  std::ofstream(home / "extra.cnf") << "[client]\nhost=extra-host\n";
  // The extra file is read after the one in HOME: its host wins, and the user it lacks stays.
  OptionFile standard = OptionFile::Load("", home / "extra.cnf", false);
  EXPECT_EQ(*standard.Get("user"), "home-user");
  EXPECT_EQ(*standard.Get("host"), "extra-host");
  // A file given first replaces the standard ones: the host in .my.cnf is not seen.
  OptionFile only = OptionFile::Load(home / "only.cnf", "", false);
  EXPECT_EQ(*only.Get("user"), "only-user");
  EXPECT_EQ(only.Get("host"), nullptr);
  // With true not even .my.cnf is read, although it names a user.
  EXPECT_EQ(OptionFile::Load("", "", true).Get("user"), nullptr);
  EXPECT_EQ(ErrorOf([&] { OptionFile::Load(home / "missing.cnf", "", false); }),
            "cannot read the option file " + home / "missing.cnf" + ": No such file or directory");
  // A file anybody may write is ignored, as the client ignores it.
  chmod((home / ".my.cnf").c_str(), 0666);
  // Comes last, because the new mode puts .my.cnf out of use for the checks above. The file is
  // skipped without an error.
  EXPECT_EQ(OptionFile::Load("", "", false).Get("user"), nullptr);
}

}  // namespace
