#include "tools/qvconvert/command_line.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/qvconvert/tool_error.h"

namespace {

constexpr char kUsage[] =
    "SOURCE  sqlite:PATH | mysql://USER[:PASSWORD]@HOST[:PORT]/DB[?charset=NAME&ssl-ca=F&ssl-cert=F&ssl-key=F]\n"
    "        | postgresql://USER[:PASSWORD]@HOST[:PORT]/DB[?schema=A,B&sslmode=MODE]\n"
    "TARGET  mysql://...  (same form)\n"
    "passwords  QV_SOURCE_PASSWORD / QV_TARGET_PASSWORD, --source-password-file / --target-password-file, "
    "or in the URL\n"
    "exit    0 done, 1 failed, 2 usage error";

// The first line of a password file, without its line break.
std::string ReadPasswordFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ToolError("cannot read the password file " + path + ": " + std::strerror(errno));
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void ResolvePassword(DatabaseUrl& url, const std::string& file, const char* variable) {
  if (!url.IsMySQL() && !url.IsPostgres()) return;
  if (!file.empty()) {
    url.SetPassword(ReadPasswordFile(file));
  } else if (url.HasPassword()) {
    return;  // the URL's own password is the more specific choice
  } else if (const char* value = std::getenv(variable)) {
    url.SetPassword(value);
  }
}

std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) items.push_back(item);
  return items;
}

}  // namespace

Options CommandLine::Parse(int argc, char** argv) {
  CLI::App app{"qvconvert: converts SQLite and MySQL databases into MySQL or a MySQL dump script"};
  app.footer(kUsage);
  app.require_subcommand(1, 1);

  std::string source, target, tables, lineFeed = "unix", sourcePasswordFile, targetPasswordFile;
  std::vector<std::string> renames;
  Options options;

  CLI::App* describe = app.add_subcommand("describe", "the database description as JSON on stdout");
  CLI::App* dump = app.add_subcommand("dump", "write a MySQL script (the dump writer)");
  CLI::App* copy = app.add_subcommand("copy", "create the tables in a MySQL database and copy the rows");
  CLI::App* track = app.add_subcommand("track", "record the changes of MySQL tables in history_store");
  CLI::App* untrack = app.add_subcommand("untrack", "stop recording the changes of MySQL tables");
  CLI::App* sync = app.add_subcommand("sync", "apply the changes recorded since the last sync to the target");
  for (CLI::App* sub : {describe, dump, copy, track, untrack, sync}) {
    sub->add_option("SOURCE", source, "sqlite:PATH or mysql://USER[:PASSWORD]@HOST[:PORT]/DB")->required();
    sub->add_option("--tables", tables, "only these tables (comma-separated)");
    sub->add_option("--source-password-file", sourcePasswordFile, "file whose first line is the source password");
    sub->add_flag("--quiet", options.quiet, "no progress");
    sub->add_flag("--progress", options.progress, "progress even when stderr is not a terminal");
  }
  for (CLI::App* sub : {copy, sync}) {
    sub->add_option("TARGET", target, "mysql://USER[:PASSWORD]@HOST[:PORT]/DB")->required();
    sub->add_option("--target-password-file", targetPasswordFile, "file whose first line is the target password");
  }
  sync->add_flag("--dry-run", options.dryRun, "print the statements, change nothing");
  sync->add_option("--batch", options.batch, "changes applied together (default 1000)")->check(CLI::Range(1, 100000));
  copy->add_option("--jobs", options.jobs, "tables in parallel over N connections")->check(CLI::Range(1, 64));
  dump->add_option("-o,--output", options.outputFile, "the script file to write")->required();
  dump->add_flag("--no-comments", options.noComments, "no comment blocks in the script");
  dump->add_flag("--no-quote-names", options.noQuoteNames, "names between backquotes only where needed");
  dump->add_option("--lf", lineFeed, "line feed after every statement: unix or windows")
      ->check(CLI::IsMember({"unix", "windows"}));
  for (CLI::App* sub : {dump, copy}) {
    sub->add_option("--bulk", options.bulk, "rows per INSERT")->check(CLI::Range(1, 100000));
    sub->add_option("--chunk", options.chunk, "rows per read chunk (default 30000)")->check(CLI::Range(1, 10000000));
    sub->add_flag("--overwrite", options.overwrite, "drop and re-create existing target tables");
    auto* noData = sub->add_flag("--no-data", options.noData, "structure only");
    sub->add_flag("--no-structure", options.noStructure, "rows only, into existing tables")->excludes(noData);
    sub->add_flag("--strict", options.strict, "fail before the target is touched when anything would be left out");
    sub->add_flag("--skip-triggers", options.skipTriggers, "leave a MySQL source's triggers out");
    sub->add_flag("--skip-routines", options.skipRoutines, "leave a MySQL source's functions and procedures out");
    sub->add_flag("--skip-events", options.skipEvents, "leave a MySQL source's events out");
  }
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
    std::string message = e.what();
    if (message.empty()) message = "bad command line";
    throw ToolError(message + " (see qvconvert --help)", 2);
  }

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

  options.source = DatabaseUrl::Parse(source);
  ResolvePassword(options.source, sourcePasswordFile, "QV_SOURCE_PASSWORD");
  bool tracking = options.command == Options::Command::Track || options.command == Options::Command::Untrack ||
                  options.command == Options::Command::Sync;
  if (tracking && !options.source.IsMySQL()) throw ToolError("change tracking needs a mysql:// database", 2);
  if (options.command == Options::Command::Copy || options.command == Options::Command::Sync) {
    options.target = DatabaseUrl::Parse(target);
    if (!options.target.IsMySQL()) throw ToolError("the target must be a mysql:// URL", 2);
    ResolvePassword(options.target, targetPasswordFile, "QV_TARGET_PASSWORD");
  }
  options.tables = SplitList(tables);
  for (const std::string& rename : renames) {
    const size_t equals = rename.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == rename.size())
      throw ToolError("--rename takes OLD=NEW, not \"" + rename + "\"", 2);
    options.renames.emplace_back(rename.substr(0, equals), rename.substr(equals + 1));
  }
  options.unixLineFeed = lineFeed == "unix";
  return options;
}

void CommandLine::HidePasswords(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    char* userInfo = nullptr;
    for (const char* scheme : {"mysql://", "postgresql://", "postgres://"})
      if (std::strncmp(arg, scheme, std::strlen(scheme)) == 0) userInfo = arg + std::strlen(scheme);
    if (!userInfo) continue;
    char* end = std::strpbrk(userInfo, "/?");
    char* at = nullptr;
    for (char* p = userInfo; *p && p != end; ++p)
      if (*p == '@') at = p;
    if (!at) continue;
    char* colon = static_cast<char*>(std::memchr(userInfo, ':', static_cast<size_t>(at - userInfo)));
    if (!colon) continue;
    for (char* p = colon + 1; p < at; ++p) *p = 'x';
  }
}
