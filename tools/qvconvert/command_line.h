// The command line of qvconvert:
//   qvconvert describe SOURCE
//   qvconvert dump SOURCE -o FILE [options]
//   qvconvert copy SOURCE TARGET [options]
//   qvconvert track MYSQL [--tables A,B] / untrack MYSQL [--tables A,B]
//   qvconvert sync SOURCE TARGET [--tables A,B] [--dry-run] [--batch N]
// Parse() turns it into Options; a usage error (a source or target that is no URL too) throws
// ToolError with exit code 2, a bad URL or an unreadable password file exit code 1. What a
// mysql:// URL leaves out (user, host, port, socket, TLS files) comes from the option files
// (OptionFile). Passwords come from the password files, else from the URL, else from
// QV_SOURCE_PASSWORD / QV_TARGET_PASSWORD, else from the option files, else, with
// --ask-password, from the terminal.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/qvconvert/database_url.h"

struct Options {
  enum class Command { Describe, Dump, Copy, Track, Untrack, Sync };
  Command command = Command::Describe;
  DatabaseUrl source;
  DatabaseUrl target;               // copy and sync only
  std::string outputFile;           // dump only
  std::vector<std::string> tables;  // empty: every table
  int jobs = 1;
  int bulk = 100;
  bool bulkGiven = false;  // --bulk was given: every statement holds at most that many rows
  int chunk = 30000;
  bool overwrite = false;
  bool noData = false;
  bool noStructure = false;
  bool noComments = false;
  bool noQuoteNames = false;
  bool unixLineFeed = true;
  bool quiet = false;
  bool progress = false;
  bool dryRun = false;  // sync only
  int batch = 1000;     // sync only: entries applied together
  // --rename OLD=NEW (repeatable): a source table or column name the target gets under another
  // name; a column is named TABLE.COLUMN.
  std::vector<std::pair<std::string, std::string>> renames;
  // A MySQL source's triggers, functions and procedures, events: copied unless left out here.
  bool skipTriggers = false, skipRoutines = false, skipEvents = false;
  bool strict = false;  // any warning of the description phase ends the run before the target is touched
  // Seconds a session waits for the server to answer a read or write, or for a lock (0: no
  // limit of the tool's own).
  int timeout = 300;
  bool toStdout = false;  // dump: -o -
  enum class Compression { None, Gzip, Zstd };
  Compression compression = Compression::None;  // dump: --compress, or from the name's .gz / .zst
  bool createDatabase = false;                  // copy: make a missing target database
  std::vector<std::string> excludeTables;       // shell patterns of tables left out
  bool skipRefusedRows = false;                 // copy: --on-error skip
  std::string rejectFile;                       // copy: where refused rows go
  // copy and dump: --where TABLE:CONDITION (repeatable), in the source's SQL, as given.
  std::vector<std::pair<std::string, std::string>> where;
};

class CommandLine {
 public:
  // Parses argv. --help prints the usage and throws ToolError with exit code 0.
  static Options Parse(int argc, char** argv);
  // Overwrites the password of every mysql:// and postgresql:// argument in place, so the process's command
  // line (as ps shows it) no longer holds it.
  static void HidePasswords(int argc, char** argv);
  // The tool's version line: tool and library version.
  static std::string VersionText();
};
