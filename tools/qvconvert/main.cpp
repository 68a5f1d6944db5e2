// qvconvert: converts SQLite, MySQL and PostgreSQL databases into MySQL or a MySQL dump script, as a
// host of the engine. Exit 0 done, 1 failed (one line "qvconvert: ..." on stderr), 2 usage.
#include <malloc.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "engine/QVCoreMySQL"
#include "tools/qvconvert/command_line.h"
#include "tools/qvconvert/description_json.h"
#include "tools/qvconvert/dump_target.h"
#include "tools/qvconvert/interrupt.h"
#include "tools/qvconvert/live_target.h"
#include "tools/qvconvert/mysql_source.h"
#include "tools/qvconvert/side_error.h"
#include "tools/qvconvert/table_choice.h"
#include "tools/qvconvert/postgres_source.h"
#include "tools/qvconvert/row_conditions.h"
#include "tools/qvconvert/running_queries.h"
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

// The message on one line. No message holds a password: URLs are shown without theirs and the
// engine never puts one into its texts.
std::string OneLine(std::string message) {
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  while (!message.empty() && message.back() == ' ') message.pop_back();
  return message;
}

// Where the passwords of a side can come from, for the message of a refused login.
std::string PasswordHint(const DatabaseUrl& url, const char* side) {
  const std::string upper = side[0] == 's' ? "SOURCE" : "TARGET";
  if (!url.HasPassword())
    return std::string("; no password was given: set QV_") + upper + "_PASSWORD, use --" + side +
           "-password-file, a password= line in the [client] group of ~/.my.cnf, or -p to be asked";
  return "; the password came from " + url.GetPasswordOrigin();
}

// Connecting to one side: a failure there names the side, and a refused login says where
// passwords come from, a missing database that it is missing.
template <class Make>
auto OnSide(const DatabaseUrl& url, const char* side, int timeout, Make make) -> decltype(make()) {
  try {
    return make();
  } catch (const CQVException& e) {
    std::string text = std::string(side) + " " + url.Display() + ": " + ServerErrorText(e, timeout);
    if (IsRefusedLogin(e)) text += PasswordHint(url, side);
    if (IsMissingDatabase(e))
      text += side[0] == 't' ? "; the database does not exist (--create-database makes it)"
                             : "; the database does not exist";
    throw ToolError(text);
  }
}

std::unique_ptr<Source> OpenSource(const DatabaseUrl& url, int chunk, int timeout) {
  if (url.IsMySQL())
    return OnSide(url, "source", timeout,
                  [&]() -> std::unique_ptr<Source> { return std::make_unique<MySqlSource>(url, chunk); });
  if (url.IsPostgres()) return std::make_unique<PostgresSource>(url, chunk);
  return std::make_unique<SqliteSource>(url.GetPath());
}

// One line each for what weakens the run's security without stopping it.
void WarnAboutSecrets(const Options& options) {
  for (auto [url, side] : {std::pair{&options.source, "source"}, std::pair{&options.target, "target"}}) {
    if (!url->IsMySQL()) continue;
    if (url->PasswordInUrl())
      std::fprintf(stderr,
                   "qvconvert: warning: the %s URL holds a password, which other users may see while the run starts; "
                   "prefer QV_%s_PASSWORD, --%s-password-file or ~/.my.cnf\n",
                   side, side[0] == 's' ? "SOURCE" : "TARGET", side);
    if ((!url->GetSslCert().empty() || !url->GetSslKey().empty()) && url->GetSslCa().empty() &&
        url->GetSslMode() != "DISABLED")
      std::fprintf(stderr,
                   "qvconvert: warning: the %s connection sends a client certificate but names no CA (ssl-ca): the "
                   "server's certificate is not verified\n",
                   side);
  }
}

int Run(const Options& given) {
  if (given.command == Options::Command::Track) return TrackCommand(given).Track();
  if (given.command == Options::Command::Untrack) return TrackCommand(given).Untrack();
  if (given.command == Options::Command::Sync) return SyncCommand(given).Run();
  // The commands above work on MySQL databases only; the rest read the source below.
  Interrupt::Cooperative cooperative;
  const RowConditions conditions(given.where, given.source.IsMySQL()      ? RowConditions::Dialect::MySQL
                                              : given.source.IsPostgres() ? RowConditions::Dialect::PostgreSQL
                                                                          : RowConditions::Dialect::SQLite);
  std::unique_ptr<Source> source = OpenSource(given.source, given.chunk, given.timeout);
  source->SetRowConditions(conditions);
  Options options = given;
  options.tables = TableChoice::Choose(*source, given.tables, given.excludeTables);
  // A condition of a table left out is a usage error before the target is reached.
  conditions.RequireTables(options.tables);
  switch (options.command) {
    case Options::Command::Describe: {
      CQVDatabaseInfo* database = source->Describe(options.tables);
      // Names MySQL cannot hold are warnings here: describe shows what a copy would refuse.
      TargetNames(options.renames).Apply(database);
      std::cout << DescriptionJson::Write(*source, database, options.source.GetDatabase());
      std::cout.flush();
      if (!std::cout) throw ToolError("cannot write the description to stdout");
      return 0;
    }
    case Options::Command::Dump: {
      DumpTarget target(options.outputFile, options.unixLineFeed, !options.noQuoteNames, !options.noComments,
                        options.source.Display(), options.compression);
      Transfer(options, *source, target).Run();
      return 0;
    }
    case Options::Command::Copy: {
      auto* mysql = dynamic_cast<MySqlSource*>(source.get());
      // A database made for a MySQL source's copy gets the source's default collation: the
      // character set of its routines' parameters and of tables made in it later.
      const std::u16string collation = mysql && options.createDatabase ? mysql->DatabaseCollation() : std::u16string();
      LiveTarget target = OnSide(options.target, "target", options.timeout,
                                 [&] { return LiveTarget(options.target, options.createDatabase, collation); });
      if (mysql) RefuseSameDatabase(mysql->GetConnection(), target.GetConnection());
      Transfer(options, *source, target).Run();
      return 0;
    }
    default: break;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  int code = 1;
  // Buffers of large values (BLOBs of many megabytes) come from the system and go back to it
  // when freed; left to itself the allocator raises this bound after such a free and keeps
  // the freed room of every thread's arena, so the peak grows with the rows' sizes. A few
  // arenas serve the reader and writer threads: each one keeps what its threads freed.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_ARENA_MAX, 4);
  QVSetMessageBoxHandler(QuietMessageBox);
  QVMySQLInit(u"");
  Interrupt::Install();
  // A file at its size limit and a reader that went away are write errors to report, not
  // reasons to die without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  try {
    Options options = CommandLine::Parse(argc, argv);
    CommandLine::HidePasswords(argc, argv);
    WarnAboutSecrets(options);
    code = Run(options);
  } catch (const ToolError& e) {
    code = e.GetExitCode();
    if (code == 0)
      std::cout << e.what() << "\n";
    else
      std::fprintf(stderr, "qvconvert: %s\n", OneLine(e.what()).c_str());
  } catch (const CQVException& e) {
    std::fprintf(stderr, "qvconvert: %s\n", OneLine(qv::Utf16ToUtf8(e.GetErrMessage())).c_str());
    code = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qvconvert: %s\n", OneLine(e.what()).c_str());
    code = 1;
  }
  // A failed or stopped run leaves no statement of its own running on a server.
  if (code != 0) RunningQueries::StopAll();
  QVMySQLDestroy();
  return code;
}
