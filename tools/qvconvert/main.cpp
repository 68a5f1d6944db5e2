// qvconvert: converts SQLite, MySQL and PostgreSQL databases into MySQL or a MySQL dump script, as a
// host of the engine. Exit 0 done, 1 failed (one line "qvconvert: ..." on stderr), 2 usage.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "core/text.h"
#include "engine/QVCoreMySQL"
#include "tools/qvconvert/command_line.h"
#include "tools/qvconvert/description_json.h"
#include "tools/qvconvert/dump_target.h"
#include "tools/qvconvert/live_target.h"
#include "tools/qvconvert/mysql_source.h"
#include "tools/qvconvert/postgres_source.h"
#include "tools/qvconvert/same_database.h"
#include "tools/qvconvert/sqlite_source.h"
#include "tools/qvconvert/sync_command.h"
#include "tools/qvconvert/target_names.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/track_command.h"
#include "tools/qvconvert/transfer.h"

namespace {

// Collected instead of shown: the dump writer reports a failure while it closes through the
// message box, and the tool reports every failure itself, once.
void QuietMessageBox(HWND, const char16_t*, const char16_t*) {}

// One line, with every password of the run replaced by "***".
std::string OneLine(std::string message, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = message.find(secret); at != std::string::npos; at = message.find(secret, at + 3))
      message.replace(at, secret.size(), "***");
  }
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  while (!message.empty() && message.back() == ' ') message.pop_back();
  return message;
}

std::unique_ptr<Source> OpenSource(const DatabaseUrl& url, int chunk) {
  if (url.IsMySQL()) return std::make_unique<MySqlSource>(url, chunk);
  if (url.IsPostgres()) return std::make_unique<PostgresSource>(url, chunk);
  return std::make_unique<SqliteSource>(url.GetPath());
}

int Run(const Options& options) {
  if (options.command == Options::Command::Track) return TrackCommand(options).Track();
  if (options.command == Options::Command::Untrack) return TrackCommand(options).Untrack();
  if (options.command == Options::Command::Sync) return SyncCommand(options).Run();
  // The commands above work on MySQL databases only; the rest read the source below.
  std::unique_ptr<Source> source = OpenSource(options.source, options.chunk);
  switch (options.command) {
    case Options::Command::Describe: {
      CQVDatabaseInfo* database = source->Describe(options.tables);
      // Names MySQL cannot hold are warnings here: describe shows what a copy would refuse.
      TargetNames(options.renames).Apply(database);
      std::cout << DescriptionJson::Write(*source, database);
      std::cout.flush();
      if (!std::cout) throw ToolError("cannot write the description to stdout");
      return 0;
    }
    case Options::Command::Dump: {
      DumpTarget target(options.outputFile, options.unixLineFeed, !options.noQuoteNames, !options.noComments);
      Transfer(options, *source, target).Run();
      return 0;
    }
    case Options::Command::Copy: {
      LiveTarget target(options.target);
      if (auto* mysql = dynamic_cast<MySqlSource*>(source.get())) RefuseSameDatabase(mysql->GetConnection(), target.GetConnection());
      Transfer(options, *source, target).Run();
      return 0;
    }
    default:
      break;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> secrets;
  int code = 1;
  QVSetMessageBoxHandler(QuietMessageBox);
  QVMySQLInit(u"");
  try {
    Options options = CommandLine::Parse(argc, argv);
    CommandLine::HidePasswords(argc, argv);
    secrets = {options.source.GetPassword(), options.target.GetPassword()};
    code = Run(options);
  } catch (const ToolError& e) {
    code = e.GetExitCode();
    if (code == 0)
      std::cout << e.what() << "\n";
    else
      std::fprintf(stderr, "qvconvert: %s\n", OneLine(e.what(), secrets).c_str());
  } catch (const CQVException& e) {
    std::fprintf(stderr, "qvconvert: %s\n", OneLine(qv::Utf16ToUtf8(e.GetErrMessage()), secrets).c_str());
    code = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvconvert: %s\n", OneLine(e.what(), secrets).c_str());
    code = 1;
  }
  QVMySQLDestroy();
  return code;
}
