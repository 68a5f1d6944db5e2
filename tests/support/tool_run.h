// Running the built qvconvert and the client programs from the tool tests: the program beside
// the test program, a folder of the process for scripts and outputs, shell command lines with
// their outputs captured, and the URLs and client command lines of the test server.
#pragma once

#include <string>
#include <vector>

namespace qvtest {

// qvconvert as built beside the running test program.
std::string QvconvertBinary();

// A folder of this process's own for scripts and outputs (some of them megabytes), made on
// first use and removed with its contents when the process ends.
std::string TempDir();

struct RunResult {
  int exitCode = -1;  // -1 when the command did not exit normally
  std::string out;
  std::string err;
  double seconds = 0;  // wall time of the command
  long peakKb = 0;     // peak resident memory of the command (its largest process)
};

// Runs a shell command line (arguments already quoted) with stdout and stderr captured.
// `environment` holds NAME=VALUE settings for the command alone.
RunResult Shell(const std::string& command, const std::vector<std::string>& environment = {});

// Runs qvconvert with the arguments (already quoted).
RunResult Qvconvert(const std::string& arguments);

// The text between single quotes for the shell, each quote inside written '\''.
std::string ShellQuote(const std::string& text);

// mysql://USER@HOST:PORT/DATABASE of the test server: the test user unless `user` is given, the
// server's port unless `port` is.
std::string Url(const std::string& database, const std::string& user = "", unsigned port = 0);

// The mariadb client on a database of the test server as a user loads a script: no option
// files, utf8mb4, the test user (the password comes from MYSQL_PWD); `options` go before the
// connection settings.
std::string Client(const std::string& database, const std::string& options = "");

// True when the only warnings in a run's error output are that the copy's snapshot barrier
// waited too long. Other tests of the shared server hold table locks with DDL waiting on them,
// so a copy's barrier may not be had in time; the copy then reads over one connection, still
// of one moment, and says so. That warning is the only one the copy checks let pass.
bool NoWarningButTheBarrierWait(const std::string& err);

}  // namespace qvtest
