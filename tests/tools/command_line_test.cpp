// The command line: where passwords and connection parts come from, the per-subcommand help,
// --version, and the errors with their exit codes.
#include "tools/qvconvert/command_line.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/scoped_environment.h"
#include "tests/support/temp_folder.h"
#include "tools/qvconvert/tool_error.h"

namespace {

// Holds either the parsed options or the text and exit code of the ToolError that ended parsing.
// After an error the options are just defaults, so a test should look at exitCode before trusting
// them.
struct Outcome {
  Options options;
  std::string message;
  int exitCode = -1;  // -1: parsed
};

// Runs the parser as main would, with a program name in front. Help and version texts also arrive
// as a ToolError, so they end up in message with exit code 0.
Outcome Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "qvconvert");
  std::vector<char*> argv;
  // The pointers are taken only after the insert above, which may move the strings, and stay valid
  // because args is not changed again.
  for (std::string& a : args) argv.push_back(a.data());
  Outcome outcome;
  try {
    outcome.options = CommandLine::Parse(static_cast<int>(argv.size()), argv.data());
  } catch (const ToolError& e) {
    outcome.message = e.what();
    outcome.exitCode = e.GetExitCode();
  }
  return outcome;
}

// Gives each test a home folder of its own and no password variables, so that the developer's
// ~/.my.cnf and environment cannot change the results.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("HOME", home_.path());
    env_.Unset("QV_SOURCE_PASSWORD");
    env_.Unset("QV_TARGET_PASSWORD");
  }
  // The default mode is private because a password file that others may read is refused. The
  // stream is a temporary, so the text is written and the file closed before chmod runs.
  std::string File(const std::string& name, const std::string& text, mode_t mode = 0600) {
    const std::string path = home_ / name;
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
  }

  qvtest::TempFolder home_;
  qvtest::ScopedEnvironment env_;
};

// The sources are added from weakest to strongest, each one beating those already in place: option
// file, environment, URL, password file.
TEST_F(CommandLineTest, PasswordsComeFromTheFileTheUrlTheEnvironmentThenTheOptionFile) {
  File(".my.cnf", "[client]\npassword=from-cnf\n");
  EXPECT_EQ(Parse({"describe", "mysql://u@h/db"}).options.source.GetPassword(), "from-cnf");
  env_.Set("QV_SOURCE_PASSWORD", "from-env");
  EXPECT_EQ(Parse({"describe", "mysql://u@h/db"}).options.source.GetPassword(), "from-env");
  EXPECT_EQ(Parse({"describe", "mysql://u:from-url@h/db"}).options.source.GetPassword(), "from-url");
  // Only the first line counts, and its carriage return is dropped as well as the line feed.
  const std::string file = File("pw", "from-file\r\nsecond line\n");
  const Outcome withFile = Parse({"describe", "mysql://u:from-url@h/db", "--source-password-file", file});
  EXPECT_EQ(withFile.options.source.GetPassword(), "from-file");
  EXPECT_EQ(withFile.options.source.GetPasswordOrigin(), "the password file " + file);
  // --no-defaults switches off the option file but not the environment. Once the variable is gone
  // too, no password is left, although .my.cnf still holds one.
  EXPECT_EQ(Parse({"describe", "mysql://u@h/db", "--no-defaults"}).options.source.GetPassword(), "from-env");
  env_.Unset("QV_SOURCE_PASSWORD");
  EXPECT_FALSE(Parse({"describe", "mysql://u@h/db", "--no-defaults"}).options.source.HasPassword());
  // The target has its own variable and file.
  env_.Set("QV_TARGET_PASSWORD", "target-env");
  const Outcome copy = Parse({"copy", "sqlite:a", "mysql://u@h/db", "--no-defaults"});
  EXPECT_EQ(copy.options.target.GetPassword(), "target-env");
  EXPECT_EQ(copy.options.target.GetPasswordOrigin(), "QV_TARGET_PASSWORD");
}

TEST_F(CommandLineTest, OptionFileFillsWhatTheUrlLeavesOut) {
  // Both groups are read. The mode is given in lower case to show that it is stored in upper case,
  // and compress has no value because its presence alone turns it on.
  File(".my.cnf",
       "[client]\nuser=cnf-user\nhost=cnf-host\nport=3399\nssl-ca=/ca.pem\nssl-mode=required\ncompress\n"
       "[qvconvert]\nsocket=/run/q.sock\n");
  const Outcome bare = Parse({"describe", "mysql:///db"});
  // Stops here on a failure, since the checks below would otherwise compare default options.
  ASSERT_EQ(bare.exitCode, -1) << bare.message;
  const DatabaseUrl& url = bare.options.source;
  EXPECT_EQ(url.GetUser(), "cnf-user");
  EXPECT_EQ(url.GetHost(), "cnf-host");
  EXPECT_EQ(url.GetPort(), 3399);
  EXPECT_EQ(url.GetSslCa(), "/ca.pem");
  EXPECT_EQ(url.GetSslMode(), "REQUIRED");
  EXPECT_TRUE(url.GetCompress());
  EXPECT_EQ(url.GetSocket(), "") << "a socket only for the local host";
  // Each part given in the URL beats the option file. The socket is kept even with host db, so the
  // local-host condition applies to a socket from an option file, not to one from the URL.
  const DatabaseUrl given = Parse({"describe", "mysql://me@db:3000/x?ssl-mode=disabled&socket=/s"}).options.source;
  EXPECT_EQ(given.GetUser(), "me");
  EXPECT_EQ(given.GetHost(), "db");
  EXPECT_EQ(given.GetPort(), 3000);
  EXPECT_EQ(given.GetSslMode(), "DISABLED");
  EXPECT_EQ(given.GetSocket(), "/s");
  // The extra file is read in addition to .my.cnf and wins over it: its empty host cancels
  // cnf-host, the host falls back to localhost, and so the socket now applies.
  const std::string extra = File("extra.cnf", "[client]\nhost=\nsocket=/run/e.sock\n");
  const DatabaseUrl local = Parse({"describe", "mysql://me@/x", "--defaults-extra-file", extra}).options.source;
  EXPECT_EQ(local.GetSocket(), "/run/e.sock");
  EXPECT_EQ(local.GetHost(), "localhost");
  // --defaults-file replaces .my.cnf instead of adding to it, which is why the host is localhost
  // here and not cnf-host.
  const std::string only = File("only.cnf", "[client]\nuser=only\n");
  const DatabaseUrl onlyUrl = Parse({"describe", "mysql:///x", "--defaults-file", only}).options.source;
  EXPECT_EQ(onlyUrl.GetUser(), "only");
  EXPECT_EQ(onlyUrl.GetHost(), "localhost");
}

TEST_F(CommandLineTest, ErrorsAndTheirExitCodes) {
  const std::string open = File("open-pw", "pw\n", 0644);
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the start of it
    int exitCode;
  };
  // Exit code 2 is for a command line that is wrong in itself, 1 for one that is well formed but
  // fails on what it needs, such as a missing user name or an unreadable file. The last row
  // carries a password in its URL for the check that messages do not reveal it.
  const std::vector<Case> cases = {
      {{"describe", "just-a-name"}, "not a database URL", 2},
      {{"copy", "sqlite:a", "b.sqlite"}, "not a database URL", 2},
      {{"copy", "sqlite:a", "sqlite:b"}, "the target must be a mysql:// URL", 2},
      {{"track", "sqlite:a"}, "change tracking needs a mysql:// database", 2},
      {{"describe", "mysql:///db", "--no-defaults"},
       "no user name for the source: give mysql://USER@HOST/DB or user= in the [client] group of ~/.my.cnf",
       1},
      {{"describe", "mysql://u@h/db", "--source-password-file", home_ / "none"},
       "cannot read the password file " + home_ / "none" + ": No such file or directory",
       1},
      {{"describe", "mysql://u@h/db", "--source-password-file", open},
       "the password file " + open + " may be read by other users; make it private (chmod 600 " + open + ")",
       1},
      {{"describe", "mysql://u@h/db", "--defaults-file", home_ / "none.cnf"}, "cannot read the option file", 1},
      {{"describe", "sqlite:a", "--rename", "x"}, "--rename takes OLD=NEW, not \"x\"", 2},
      {{"describe", "sqlite:a", "--timeout", "-1"}, "--timeout", 2},
      {{"dump", "sqlite:a", "-o", "x", "--compress", "lz4"}, "--compress", 2},
      {{"describe", "sqlite:a", "--bogus"}, "The following argument was not expected: --bogus", 2},
      {{"copy", "sqlite:a", "mysql://u:Sekr3t@h/db", "extra"}, "The following argument was not expected: extra", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    const Outcome outcome = Parse(c.args);
    EXPECT_EQ(outcome.exitCode, c.exitCode);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the rest of the message free.
    EXPECT_EQ(outcome.message.rfind(c.message, 0), 0u) << outcome.message;
    EXPECT_EQ(outcome.message.find("Sekr3t"), std::string::npos);
  }
  File(".my.cnf", "[client]\nport=99999\n");
  EXPECT_EQ(Parse({"describe", "mysql://u@h/db"}).message,
            "option file " + home_ / ".my.cnf" + " line 2: port must be 1-65535");
}

TEST_F(CommandLineTest, VersionHelpAndListsOfTables) {
  const Outcome version = Parse({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.message, CommandLine::VersionText());
  // Only the part up to the parenthesis is fixed here; what follows it may differ between builds.
  EXPECT_EQ(version.message.rfind("qvconvert 1.6 (", 0), 0u) << version.message;

  // Each subcommand's help lists its own options, with their defaults, and no others.
  const std::string dump = Parse({"dump", "--help"}).message;
  const std::string copy = Parse({"copy", "--help"}).message;
  const std::string describe = Parse({"describe", "--help"}).message;
  for (const char* option : {"--output", "--compress", "--lf", "--bulk", "--chunk", "--timeout", "--defaults-file",
                             "--ask-password", "--no-comments", "--jobs"})
    EXPECT_NE(dump.find(option), std::string::npos) << option;
  // Options of one subcommand must not leak into another's help: --create-database belongs to
  // copy, --lf to dump, and describe has no --bulk.
  EXPECT_EQ(dump.find("--create-database"), std::string::npos);
  EXPECT_NE(copy.find("--jobs"), std::string::npos);
  EXPECT_NE(copy.find("--create-database"), std::string::npos);
  EXPECT_EQ(copy.find("--lf"), std::string::npos);
  EXPECT_EQ(describe.find("--bulk"), std::string::npos);
  EXPECT_NE(dump.find("300"), std::string::npos) << "the timeout's default";
  EXPECT_NE(dump.find("30000"), std::string::npos) << "the chunk's default";

  // Spaces around the commas are trimmed from the table names, and an output of "-" means standard
  // output.
  const Options options = Parse({"dump", "sqlite:a", "-o", "-", "--tables", "a, b ,c", "--timeout", "9"}).options;
  EXPECT_EQ(options.tables, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(options.toStdout);
  EXPECT_EQ(options.timeout, 9);
  EXPECT_EQ(Parse({"dump", "sqlite:a", "-o", "x.sql.gz"}).options.compression, Options::Compression::Gzip);
  EXPECT_EQ(Parse({"dump", "sqlite:a", "-o", "x.sql.zst"}).options.compression, Options::Compression::Zstd);
  // Standard output has no file name whose ending could choose the compression, so the option has
  // to.
  EXPECT_EQ(Parse({"dump", "sqlite:a", "-o", "-", "--compress", "gzip"}).options.compression,
            Options::Compression::Gzip);
  EXPECT_EQ(Parse({"dump", "sqlite:a", "-o", "x.sql"}).options.compression, Options::Compression::None);
}

TEST(CommandLine, HidePasswordsOverwritesThemInPlace) {
  // The password p@ss/w itself contains @ and /, so it must be taken up to the @ before the host,
  // yet not as far as the @ in the query. The SQLite path looks similar, with a colon and an @,
  // but has no password to hide.
  std::string a = "mysql://u:p@ss/w@h/db?ssh=t@j", b = "sqlite:x:y@z/w", c = "mysql://u@h/db";
  // The first two entries share one buffer, so the result must be right even if the same text is
  // met twice.
  char* argv[] = {a.data(), a.data(), b.data(), c.data()};
  CommandLine::HidePasswords(4, argv);
  // Six characters are replaced by six x's: the text is overwritten where it stands, so its length
  // stays the same.
  EXPECT_EQ(a, "mysql://u:xxxxxx@h/db?ssh=t@j");
  EXPECT_EQ(b, "sqlite:x:y@z/w");
  EXPECT_EQ(c, "mysql://u@h/db");
}

}  // namespace
