// Loading a dump script into the test server with the real mariadb client.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/dump/mixed_rows.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_server.h"

namespace qvtest {

// Runs `mariadb` on the script (into `database` when not empty) with the script's own
// statements; the password goes through the environment, never on the command line. Returns
// the client's exit status; its error output is appended to `errors`.
inline int LoadWithClient(const std::string& script, const std::string& database, std::string* errors) {
  const ServerParams& s = Server();
  ScopedEnvironment env;
  env.Set("MYSQL_PWD", s.password);
  const std::string errFile = script + ".err";
  std::string command = "mariadb --no-defaults -h" + s.host + " -P" + std::to_string(s.port) + " -u" + s.user +
                        " --default-character-set=utf8mb4 " + database + " < '" + script + "' 2> '" + errFile + "'";
  const int status = std::system(command.c_str());
  if (errors) {
    if (FILE* f = std::fopen(errFile.c_str(), "rb")) {
      char buffer[4096];
      size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) errors->append(buffer, n);
      std::fclose(f);
    }
  }
  std::remove(errFile.c_str());
  return status;
}

}  // namespace qvtest
