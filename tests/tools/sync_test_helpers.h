// What the sync tests share: the built qvconvert run as a user runs it, URLs of the test
// server's databases, and single values read back from it.
#pragma once

#include <mysql.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_server.h"
#include "tests/support/tool_run.h"

namespace synctest {

using qvtest::Checksums;
using qvtest::Scalar;

inline std::string Binary() { return qvtest::QvconvertBinary(); }

inline std::string Url(const std::string& database, unsigned port = 0, const std::string& user = "") {
  return qvtest::Url(database, user, port);
}

// Runs qvconvert with the arguments; its output (stdout and stderr) goes to `out`.
inline int Qv(const std::string& arguments, std::string* out = nullptr) {
  const qvtest::RunResult run = qvtest::Qvconvert(arguments + " 2>&1");
  if (out) *out = run.out;
  return run.exitCode;
}

// qvconvert in a process of its own (to be killed), its output thrown away.
inline pid_t Start(const std::string& arguments) {
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", ("exec " + Binary() + " " + arguments + " >/dev/null 2>&1").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

}  // namespace synctest
