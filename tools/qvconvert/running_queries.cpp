/*
 * Remembers which server threads belong to the tool's MySQL connections, so that their running
 * statements can be stopped from outside. Register files a connection's thread id under its
 * server, together with a copy of the connection settings. StopAll then opens a fresh connection
 * per server, reads the process list and sends a kill for registered threads that are still busy.
 * One mutex guards the shared list, and a connection has to be registered before StopAll to be
 * reached.
 */
#include "tools/qvconvert/running_queries.h"

#include <mysql.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/database_connection.h"
#include "core/database_connection_info.h"
#include "base/format.h"
#include "base/text.h"
#include "engine/QVCoreMySQL"
#include "mysql/connection_functions.h"
#include "mysql/database_connection_info.h"
#include "tools/qvconvert/sql_session.h"

namespace {

// Lists the sessions the user may see (its own without the PROCESS privilege): Id, User, Host,
// db, Command, Time, State, Info. Every server version has it.
constexpr char16_t kProcessList[] = u"SHOW PROCESSLIST";
// KILL QUERY ends the running statement but leaves the session connected.
constexpr char16_t kKillQuery[] = u"KILL QUERY %u";
constexpr unsigned kStopTimeout = 3;

// One entry per distinct key. It owns its cloned settings, freed through the library's own
// function.
struct Server {
  std::u16string key;
  std::u16string user;
  std::unique_ptr<CQVDatabaseConnectionInfo, void (*)(CQVDatabaseConnectionInfo*)> settings{
      nullptr, [](CQVDatabaseConnectionInfo* p) { FreeDBConnectInfo(&p); }};
  std::vector<unsigned long> threads;
};

std::mutex lock;
std::vector<Server>& Servers() {
  static std::vector<Server> servers;
  return servers;
}

// What tells two servers apart as the settings reach them.
std::u16string KeyOf(CQVMySQLDatabaseConnectionInfo& settings) {
  // Host, port, socket and user alone would merge two servers both reached as localhost through
  // different SSH tunnels, so the SSH host and port join the key.
  std::u16string key = settings.GetHostName() + u"|" + qv::Utf8ToUtf16(std::to_string(settings.GetHostPort())) + u"|" +
                       settings.GetSocketPath() + u"|" + settings.GetUserName();
  if (settings.GetUseSSH())
    key += u"|" + settings.GetSSHInfo().GetSSHHost() + u"|" +
           qv::Utf8ToUtf16(std::to_string(settings.GetSSHInfo().GetSSHPort()));
  return key;
}

// Needs a connection of its own, since the registered ones are occupied by the statements to be
// stopped. Failures are swallowed, so the remaining servers still get their turn.
void StopOn(Server& server) {
  CQVDatabaseConnection* made = nullptr;
  if (GetDBConnect(&made) != 0 || !made) return;
  std::unique_ptr<CQVDatabaseConnection, void (*)(CQVDatabaseConnection*)> connection(
      made, [](CQVDatabaseConnection* p) { FreeDBConnect(&p); });
  try {
    connection->Create(server.settings.get());
    MYSQL* handle = QVMySQLGetHandle(connection.get());
    const unsigned long own = handle ? mysql_thread_id(handle) : 0;
    SqlSession session(connection.get());
    for (const auto& row : session.Query(kProcessList)) {
      if (row.size() < 5) continue;
      const unsigned long id = std::stoul(qv::Utf16ToUtf8(TextOf(row[0])));
      const std::u16string command = TextOf(row[4]);
      if (id == own || command == u"Sleep" || !qv::EqualsNoCase(TextOf(row[1]), server.user)) continue;
      // The user may have sessions from other programs on this server; only ids that were
      // registered are killed.
      if (std::find(server.threads.begin(), server.threads.end(), id) == server.threads.end()) continue;
      try {
        session.Execute(qv::Format(kKillQuery, static_cast<unsigned>(id)));
      } catch (...) {
        // Ended meanwhile.
      }
    }
  } catch (...) {
  }
}

}  // namespace

void RunningQueries::Register(CQVDatabaseConnection* connection) {
  MYSQL* handle = nullptr;
  try {
    if (connection) handle = QVMySQLGetHandle(connection);
  } catch (...) {
    // Not a live MySQL connection: it runs no statement a KILL QUERY could stop.
  }
  if (!handle) return;
  auto* settings =
      handle ? dynamic_cast<CQVMySQLDatabaseConnectionInfo*>(connection->GetDatabaseConnectionInfo()) : nullptr;
  if (!settings) return;
  const unsigned long thread = mysql_thread_id(handle);
  const std::u16string key = KeyOf(*settings);
  std::lock_guard<std::mutex> guard(lock);
  std::vector<Server>& servers = Servers();
  auto found = std::find_if(servers.begin(), servers.end(), [&](const Server& s) { return s.key == key; });
  if (found == servers.end()) {
    Server server;
    server.key = key;
    server.user = settings->GetUserName();
    // The clone lets StopAll connect even if the registered connection is gone by then, and the
    // short timeouts below leave the original settings untouched.
    server.settings.reset(settings->Clone());
    auto* own = dynamic_cast<CQVMySQLDatabaseConnectionInfo*>(server.settings.get());
    if (!own) return;
    // A server that does not answer holds up the end of the run a few seconds at most.
    own->SetConnectTimeout(kStopTimeout);
    own->SetReadWriteTimeout(kStopTimeout);
    servers.push_back(std::move(server));
    found = servers.end() - 1;
  }
  found->threads.push_back(thread);
}

// Holds the lock throughout, so a concurrent Register waits until the servers have been dealt
// with.
void RunningQueries::StopAll() noexcept {
  try {
    std::lock_guard<std::mutex> guard(lock);
    for (Server& server : Servers())
      if (!server.threads.empty()) StopOn(server);
  } catch (...) {
  }
}
