#include "tools/qvconvert/command_line.h"

#include <CLI/CLI.hpp>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/QVCoreMySQL"
#include "base/text.h"
#include "tools/qvconvert/option_file.h"
#include "tools/qvconvert/password_prompt.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/tool_version.h"

namespace {

constexpr char kUsage[] =
    "SOURCE  sqlite:PATH | mysql://[USER[:PASSWORD]@][HOST[:PORT]]/DB[?PARAMETERS]\n"
    "        parameters: charset=NAME socket=PATH ssl-mode=DISABLED|PREFERRED|REQUIRED|VERIFY_CA|VERIFY_IDENTITY\n"
    "        ssl-ca=F ssl-cert=F ssl-key=F compress=1 ssh=USER@HOST[:PORT] ssh-key=F ssh-known-hosts=F\n"
    "        ssh-password-file=F (else QV_SSH_PASSWORD, else the ssh-agent)\n"
    "        | postgresql://USER[:PASSWORD]@HOST[:PORT]/DB[?schema=A,B&sslmode=MODE]\n"
    "TARGET  mysql://...  (same form)\n"
    "        what a URL leaves out comes from the [client] and [qvconvert] groups of ~/.my.cnf\n"
    "passwords  --source-password-file / --target-password-file, the URL, QV_SOURCE_PASSWORD /\n"
    "        QV_TARGET_PASSWORD, password= in an option file, or -p to be asked\n"
    "exit    0 done, 1 failed, 2 usage error, 130/143 interrupted";

// The first line of a password file, without its line break. A file that other users may
// read is refused, as ssh refuses such a key: its password is no secret any more.
std::string ReadPasswordFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    throw ToolError("cannot read the password file " + path + ": " + std::strerror(errno));
  if (info.st_mode & (S_IRWXG | S_IRWXO))
    throw ToolError("the password file " + path + " may be read by other users; make it private (chmod 600 " + path +
                    ")");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("cannot read the password file " + path + ": " + std::strerror(errno));
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Fills what the URL leaves out from the option files: the URL's own parts win.
void ApplyOptionFile(DatabaseUrl& url, const OptionFile& file) {
  if (!url.IsMySQL()) return;
  if (const std::string* user = file.Get("user"); user && !url.HasUser()) url.SetUser(*user);
  if (const std::string* host = file.Get("host"); host && !url.HasHost()) url.SetHost(*host);
  if (const std::string* port = file.Get("port"); port && !url.HasPort()) {
    char* end = nullptr;
    const long value = std::strtol(port->c_str(), &end, 10);
    if (port->empty() || *end || value < 1 || value > 65535)
      throw ToolError("option file " + file.OriginOf("port") + ": port must be 1-65535");
    url.SetPort(static_cast<int>(value));
  }
  // As with the client, a socket serves the local host only.
  if (const std::string* socket = file.Get("socket"); socket && url.GetSocket().empty() && !url.HasHost())
    url.SetSocket(*socket);
  if (const std::string* value = file.Get("ssl-ca"); value && url.GetSslCa().empty()) url.SetSslCa(*value);
  if (const std::string* value = file.Get("ssl-cert"); value && url.GetSslCert().empty()) url.SetSslCert(*value);
  if (const std::string* value = file.Get("ssl-key"); value && url.GetSslKey().empty()) url.SetSslKey(*value);
  if (url.GetSslMode().empty()) {
    if (const std::string* mode = file.Get("ssl-mode")) {
      std::string upper = *mode;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (const char* known : {"DISABLED", "PREFERRED", "REQUIRED", "VERIFY_CA", "VERIFY_IDENTITY"})
        if (upper == known) url.SetSslMode(upper);
      if (url.GetSslMode().empty())
        throw ToolError("option file " + file.OriginOf("ssl-mode") +
                        ": ssl-mode takes DISABLED, PREFERRED, REQUIRED, VERIFY_CA or VERIFY_IDENTITY");
    } else if (const std::string* verify = file.Get("ssl-verify-server-cert"); verify && *verify != "0") {
      url.SetSslMode("VERIFY_IDENTITY");
    } else if (file.Get("skip-ssl")) {
      url.SetSslMode("DISABLED");
    }
  }
  if (const std::string* compress = file.Get("compress"); compress && *compress != "0") url.SetCompress(true);
}

void ResolvePassword(DatabaseUrl& url, const std::string& file, const char* variable, const OptionFile& options) {
  if (!url.IsMySQL() && !url.IsPostgres()) return;
  if (!file.empty()) {
    url.SetPassword(ReadPasswordFile(file), "the password file " + file);
  } else if (url.HasPassword()) {
    return;  // the URL's own password is the more specific choice
  } else if (const char* value = std::getenv(variable)) {
    url.SetPassword(value, variable);
  } else if (const std::string* password = options.Get("password"); password && url.IsMySQL()) {
    url.SetPassword(*password, "option file " + options.OriginOf("password"));
  }
}

// The list of --tables and --exclude-tables: names separated by commas, blanks around them
// dropped.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    const size_t first = item.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    const size_t last = item.find_last_not_of(" \t");
    items.push_back(item.substr(first, last - first + 1));
  }
  return items;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string CommandLine::VersionText() {
  return std::string(kToolName) + " " + kToolVersion + " (" + qv::Utf16ToUtf8(QVMySQLGetVer()) + ")";
}

Options CommandLine::Parse(int argc, char** argv) {
  CLI::App app{"qvconvert: converts SQLite and MySQL databases into MySQL or a MySQL dump script"};
  app.footer(kUsage);
  app.require_subcommand(1, 1);
  bool version = false;
  app.add_flag("--version", version, "print the tool's and the library's version and exit");

  std::string source, target, tables, lineFeed = "unix", sourcePasswordFile, targetPasswordFile;
  std::string defaultsFile, defaultsExtraFile, compression, excludeTables, onError = "stop";
  bool noDefaults = false, askPassword = false;
  std::vector<std::string> renames, where;
  Options options;

  CLI::App* describe = app.add_subcommand("describe", "the database description as JSON on stdout");
  CLI::App* dump = app.add_subcommand("dump", "write a MySQL script (the dump writer)");
  CLI::App* copy = app.add_subcommand("copy", "create the tables in a MySQL database and copy the rows");
  CLI::App* track = app.add_subcommand("track", "record the changes of MySQL tables in history_store");
  CLI::App* untrack = app.add_subcommand("untrack", "stop recording the changes of MySQL tables");
  CLI::App* sync = app.add_subcommand("sync", "apply the changes recorded since the last sync to the target");
  for (CLI::App* sub : {describe, dump, copy, track, untrack, sync}) {
    sub->footer(kUsage);
    sub->add_option("SOURCE", source, "sqlite:PATH or mysql://[USER[:PASSWORD]@][HOST[:PORT]]/DB")->required();
    sub->add_option("--tables", tables, "only these tables (comma-separated; default: all)");
    sub->add_option("--source-password-file", sourcePasswordFile,
                    "file (mode 600) whose first line is the source password");
    sub->add_flag("--quiet", options.quiet, "print nothing but errors and warnings");
    sub->add_flag("--progress", options.progress, "progress even when stderr is not a terminal");
    sub->add_option("--defaults-file", defaultsFile, "read only this option file instead of ~/.my.cnf");
    sub->add_option("--defaults-extra-file", defaultsExtraFile, "read this option file after ~/.my.cnf");
    sub->add_flag("--no-defaults", noDefaults, "read no option file");
    sub->add_flag("-p,--ask-password", askPassword, "ask on the terminal for each password not given otherwise");
    sub->add_option("--timeout", options.timeout,
                    "seconds to wait for a server's answer or a lock before failing (0: no limit)")
        ->capture_default_str()
        ->check(CLI::Range(0, 86400));
  }
  for (CLI::App* sub : {copy, sync}) {
    sub->add_option("TARGET", target, "mysql://[USER[:PASSWORD]@][HOST[:PORT]]/DB")->required();
    sub->add_option("--target-password-file", targetPasswordFile,
                    "file (mode 600) whose first line is the target password");
  }
  sync->add_flag("--dry-run", options.dryRun, "print the statements, change nothing");
  sync->add_option("--batch", options.batch, "changes applied together")
      ->capture_default_str()
      ->check(CLI::Range(1, 100000));
  copy->add_option("--jobs", options.jobs, "tables in parallel over N connections")
      ->capture_default_str()
      ->check(CLI::Range(1, 64));
  dump->add_option("--jobs", options.jobs, "tables read in parallel over N connections (the same script)")
      ->capture_default_str()
      ->check(CLI::Range(1, 64));
  copy->add_flag("--create-database", options.createDatabase, "create the target database when it is missing");
  copy->add_option("--on-error", onError, "a row the target refuses: stop the copy, or skip it into --reject-file")
      ->capture_default_str()
      ->check(CLI::IsMember({"stop", "skip"}));
  copy->add_option("--reject-file", options.rejectFile,
                   "with --on-error skip: the refused rows as INSERT statements, each after the server's message");
  dump->add_option("-o,--output", options.outputFile,
                   "the script file to write (- for stdout; a name ending in .gz or .zst compresses)")
      ->required();
  dump->add_option("--compress", compression, "compress the script: gzip or zstd (default: by the file name)")
      ->check(CLI::IsMember({"gzip", "zstd"}));
  dump->add_flag("--no-comments", options.noComments, "no comment blocks in the script");
  dump->add_flag("--no-quote-names", options.noQuoteNames, "names between backquotes only where needed");
  dump->add_option("--lf", lineFeed, "line feed after every statement: unix or windows")
      ->capture_default_str()
      ->check(CLI::IsMember({"unix", "windows"}));
  for (CLI::App* sub : {dump, copy}) {
    sub->add_option("--bulk", options.bulk, "rows per statement (LOAD DATA takes many bulks unless it is given)")
        ->capture_default_str()
        ->check(CLI::Range(1, 100000));
    sub->add_option("--chunk", options.chunk, "rows per read chunk")
        ->capture_default_str()
        ->check(CLI::Range(1, 10000000));
    sub->add_flag("--overwrite", options.overwrite, "drop and re-create existing target tables");
    auto* noData = sub->add_flag("--no-data", options.noData, "structure only");
    sub->add_flag("--no-structure", options.noStructure, "rows only, into existing tables")->excludes(noData);
    sub->add_flag("--strict", options.strict, "fail before the target is touched when anything would be left out");
    sub->add_flag("--skip-triggers", options.skipTriggers, "leave a MySQL source's triggers out");
    sub->add_flag("--skip-routines", options.skipRoutines, "leave a MySQL source's functions and procedures out");
    sub->add_flag("--skip-events", options.skipEvents, "leave a MySQL source's events out");
    sub->add_option("--where", where,
                    "TABLE:CONDITION: only the rows of TABLE that match CONDITION, in the source's SQL (repeatable)")
        ->allow_extra_args(false);
  }
  for (CLI::App* sub : {describe, dump, copy})
    sub->add_option("--exclude-tables", excludeTables,
                    "leave out the tables that match these shell patterns (comma-separated, * ? [...])");
  for (CLI::App* sub : {describe, dump, copy})
    sub->add_option("--rename", renames, "OLD=NEW: give a table (or TABLE.COLUMN) another name (repeatable)")
        ->allow_extra_args(false);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    throw ToolError(app.help(), 0);
  } catch (const CLI::CallForAllHelp&) {
    throw ToolError(app.help(), 0);
  } catch (const CLI::ParseError& e) {
    if (version) throw ToolError(VersionText(), 0);
    std::string message = e.what();
    if (message.empty()) message = "bad command line";
    throw ToolError(DatabaseUrl::WithoutPassword(message) + " (see qvconvert --help)", 2);
  }
  if (version) throw ToolError(VersionText(), 0);
  options.bulkGiven = dump->count("--bulk") + copy->count("--bulk") > 0;

  if (describe->parsed())
    options.command = Options::Command::Describe;
  else if (dump->parsed())
    options.command = Options::Command::Dump;
  else if (copy->parsed())
    options.command = Options::Command::Copy;
  else if (track->parsed())
    options.command = Options::Command::Track;
  else if (untrack->parsed())
    options.command = Options::Command::Untrack;
  else
    options.command = Options::Command::Sync;

  const OptionFile optionFile = OptionFile::Load(defaultsFile, defaultsExtraFile, noDefaults);
  options.source = DatabaseUrl::Parse(source);
  ApplyOptionFile(options.source, optionFile);
  ResolvePassword(options.source, sourcePasswordFile, "QV_SOURCE_PASSWORD", optionFile);
  bool tracking = options.command == Options::Command::Track || options.command == Options::Command::Untrack ||
                  options.command == Options::Command::Sync;
  if (tracking && !options.source.IsMySQL()) throw ToolError("change tracking needs a mysql:// database", 2);
  if (options.command == Options::Command::Copy || options.command == Options::Command::Sync) {
    options.target = DatabaseUrl::Parse(target);
    if (!options.target.IsMySQL()) throw ToolError("the target must be a mysql:// URL", 2);
    ApplyOptionFile(options.target, optionFile);
    ResolvePassword(options.target, targetPasswordFile, "QV_TARGET_PASSWORD", optionFile);
  }
  for (auto [url, side] : {std::pair{&options.source, "source"}, std::pair{&options.target, "target"}}) {
    if (!url->IsMySQL()) continue;
    if (!url->HasUser())
      throw ToolError(std::string("no user name for the ") + side +
                      ": give mysql://USER@HOST/DB or user= in the [client] group of ~/.my.cnf");
    if (askPassword && !url->HasPassword())
      url->SetPassword(
          PasswordPrompt::Ask("Enter the password of the " + std::string(side) + " " + url->Display() + ": "),
          "the terminal");
  }

  options.source.SetTimeout(options.timeout);
  options.target.SetTimeout(options.timeout);
  options.tables = SplitList(tables);
  options.excludeTables = SplitList(excludeTables);
  for (const std::string& rename : renames) {
    const size_t equals = rename.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == rename.size())
      throw ToolError("--rename takes OLD=NEW, not \"" + rename + "\"", 2);
    options.renames.emplace_back(rename.substr(0, equals), rename.substr(equals + 1));
  }
  for (const std::string& item : where) {
    const size_t colon = item.find(':');
    const size_t first = colon == std::string::npos ? colon : item.find_first_not_of(" \t", colon + 1);
    if (colon == std::string::npos || colon == 0 || first == std::string::npos)
      throw ToolError("--where takes TABLE:CONDITION, not \"" + item + "\"", 2);
    options.where.emplace_back(item.substr(0, colon), item.substr(colon + 1));
  }
  options.skipRefusedRows = onError == "skip";
  if (options.skipRefusedRows && options.rejectFile.empty())
    throw ToolError("--on-error skip needs --reject-file FILE for the refused rows", 2);
  options.unixLineFeed = lineFeed == "unix";
  options.toStdout = options.outputFile == "-";
  if (compression == "gzip" || (compression.empty() && EndsWith(options.outputFile, ".gz")))
    options.compression = Options::Compression::Gzip;
  else if (compression == "zstd" || (compression.empty() && EndsWith(options.outputFile, ".zst")))
    options.compression = Options::Compression::Zstd;
  return options;
}

void CommandLine::HidePasswords(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    size_t begin = 0, end = 0;
    if (!DatabaseUrl::FindPassword(argv[i], begin, end)) continue;
    for (size_t p = begin; p < end; ++p) argv[i][p] = 'x';
  }
}
