// qvconvert and the mariadb client run as a user scripts them: passwords in the environment
// (QV_SOURCE_PASSWORD, QV_TARGET_PASSWORD, MYSQL_PWD), HOME in the tests' own folder so that no
// option file of the user's is read, and the client's answers read back as text. Built on
// tool_run.h; a test file takes these names with `using namespace qvtest::script;`.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_server.h"
#include "tests/support/tool_run.h"

namespace qvtest::script {

using qvtest::RunResult;
using qvtest::Shell;
using qvtest::TempDir;

inline std::string Binary() { return QvconvertBinary(); }
inline std::string Quote(const std::string& text) { return ShellQuote(text); }
inline std::string MysqlUrl(const std::string& database) { return Url(database); }

// The settings in front of a tool command line; the source's password is the test server's
// unless given.
inline std::string Env(const std::string& sourcePassword = "") {
  const auto& s = Server();
  return "HOME=" + TempDir() + " QV_SOURCE_PASSWORD=" + Quote(sourcePassword.empty() ? s.password : sourcePassword) +
         " QV_TARGET_PASSWORD=" + Quote(s.password) + " ";
}

inline RunResult Qvconvert(const std::string& arguments) { return Shell(Env() + Binary() + " " + arguments); }

// The client on a database of the test server, answers without column names, tab-separated.
inline std::string Mariadb(const std::string& database) {
  return "MYSQL_PWD=" + Quote(Server().password) + " " + Client(database, "-N -B");
}

// The answer of a query, without its last line ends.
inline std::string Ask(const std::string& database, const std::string& query) {
  const RunResult r = Shell(Mariadb(database) + " -e " + Quote(query));
  EXPECT_EQ(r.exitCode, 0) << query << ": " << r.err;
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

inline void Exec(const std::string& database, const std::string& sql) {
  const RunResult r = Shell(Mariadb(database) + " -e " + Quote(sql));
  ASSERT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace qvtest::script
