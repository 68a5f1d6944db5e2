// Access to the OpenSSH server that scripts/test.sh starts in front of the MariaDB test
// server (qv_start_sshd in scripts/test-env.sh), for the tunnel tests.
#pragma once

#include <dirent.h>
#include <mysql.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.h"
#include "ssh/ssh_tunnel_info.h"
#include "tests/support/files.h"
#include "tests/support/test_server.h"
#include "tests/support/wide_text.h"

namespace qvtest {

struct SshParams {
  std::string host;
  long port = 0;
  std::string user;
  std::string password;  // empty when the run has no account with a password
  std::string key;
  std::string keyWithPassphrase;
  std::string passphrase;
  std::string wrongKey;
  std::string knownHosts;
  std::string knownHostsChanged;
  std::string knownHostsOtherType;
  std::string knownHostsUnknown;
  std::string agentSocket;
  std::string log;
};

inline bool SshAvailable() { return !EnvText("QV_TEST_SSH_PORT").empty() && ServerAvailable(); }

inline const SshParams& Ssh() {
  static const SshParams params = [] {
    SshParams p;
    p.host = EnvText("QV_TEST_SSH_HOST");
    p.port = std::atol(EnvText("QV_TEST_SSH_PORT").c_str());
    p.user = EnvText("QV_TEST_SSH_USER");
    p.password = EnvText("QV_TEST_SSH_PASSWORD");
    p.key = EnvText("QV_TEST_SSH_KEY");
    p.keyWithPassphrase = EnvText("QV_TEST_SSH_KEY_PASS");
    p.passphrase = ReadBytes(EnvText("QV_TEST_SSH_KEY_PASSPHRASE_FILE"));
    p.wrongKey = EnvText("QV_TEST_SSH_WRONG_KEY");
    p.knownHosts = EnvText("QV_TEST_SSH_KNOWN_HOSTS");
    p.knownHostsChanged = EnvText("QV_TEST_SSH_KNOWN_HOSTS_CHANGED");
    p.knownHostsOtherType = EnvText("QV_TEST_SSH_KNOWN_HOSTS_OTHER_TYPE");
    p.knownHostsUnknown = EnvText("QV_TEST_SSH_KNOWN_HOSTS_UNKNOWN");
    p.agentSocket = EnvText("QV_TEST_SSH_AGENT_SOCK");
    p.log = EnvText("QV_TEST_SSH_LOG");
    return p;
  }();
  return params;
}

// Settings that log in with the plain test key and forward to the MariaDB test server.
inline CQVSSHTunnelInfo KeyTunnelInfo() {
  const SshParams& s = Ssh();
  CQVSSHTunnelInfo info;
  info.SetSSHHost(W(s.host));
  info.SetSSHPort(s.port);
  info.SetSSHUser(W(s.user));
  info.SetAuthKind(SSHAuthPrivateKey);
  info.SetKeyFile(W(s.key));
  info.SetKnownHostsFile(W(s.knownHosts));
  info.SetRemoteHost(W(Server().host));
  info.SetRemotePort(static_cast<long>(Server().port));
  return info;
}

// A raw client session to the test server through a tunnel's local port, or null with the
// client's error in *error. A read timeout keeps a broken tunnel from hanging the test.
inline MYSQL* ConnectThrough(long localPort, std::string* error = nullptr, unsigned readTimeoutSeconds = 60) {
  const ServerParams& s = Server();
  MYSQL* db = mysql_init(nullptr);
  if (!db) return nullptr;
  const unsigned connectTimeout = 20;
  mysql_options(db, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
  mysql_options(db, MYSQL_OPT_READ_TIMEOUT, &readTimeoutSeconds);
  mysql_options(db, MYSQL_OPT_WRITE_TIMEOUT, &readTimeoutSeconds);
  mysql_options(db, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (!mysql_real_connect(db, "127.0.0.1", s.user.c_str(), s.password.c_str(), nullptr,
                          static_cast<unsigned>(localPort), nullptr, 0)) {
    if (error) *error = mysql_error(db);
    mysql_close(db);
    return nullptr;
  }
  return db;
}

// The first column of the first row of a query, or "" with a test failure.
inline std::string QueryValue(MYSQL* db, const std::string& sql) {
  if (mysql_query(db, sql.c_str()) != 0) {
    ADD_FAILURE() << sql << ": " << mysql_error(db);
    return {};
  }
  MYSQL_RES* result = mysql_store_result(db);
  if (!result) {
    ADD_FAILURE() << sql << ": no result";
    return {};
  }
  MYSQL_ROW row = mysql_fetch_row(result);
  std::string value = row && row[0] ? row[0] : "";
  mysql_free_result(result);
  return value;
}

// Whether the SSH server's log, from byte `offset` on, holds a connection and has come to an
// end of the login phase of every connection it logged as begun there: the connection's end,
// or an authentication line for it. The server logs a connection's lines in their order, so
// whatever a client did before its connection ended (a login attempt, say) is in the log by
// then. Connections are told apart by their client port.
inline bool SshConnectionsPastLogin(const std::string& log, size_t offset) {
  static const char* const kLoginDone[] = {"Connection closed by ",
                                           "Connection reset by ",
                                           "Disconnected from ",
                                           "Received disconnect from ",
                                           "Accepted ",
                                           "Invalid user ",
                                           "Failed "};
  if (offset > log.size()) return false;
  std::vector<std::string> lines;
  std::istringstream in(log.substr(offset));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string begun = "Connection from 127.0.0.1 port ";
  bool any = false;
  for (const std::string& line : lines) {
    if (line.rfind(begun, 0) != 0) continue;
    any = true;
    const std::string port = line.substr(begun.size(), line.find(' ', begun.size()) - begun.size());
    bool done = false;
    for (const std::string& other : lines) {
      const size_t at = other.find("port " + port);
      const size_t after = at + 5 + port.size();
      if (at == std::string::npos || (after < other.size() && std::isdigit(static_cast<unsigned char>(other[after]))))
        continue;
      for (const char* marker : kLoginDone) done = done || other.find(marker) != std::string::npos;
    }
    if (!done) return false;
  }
  return any;
}

// Open file descriptors of this process: a refused or freed tunnel leaves none behind.
inline int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

}  // namespace qvtest

#define QV_REQUIRE_SSH()                                                                 \
  do {                                                                                   \
    if (!::qvtest::SshAvailable()) {                                                     \
      if (::qvtest::ServerRequired()) FAIL() << "QV_TEST_SSH_PORT is not set";           \
      GTEST_SKIP() << "no SSH test server: run through scripts/test.sh (qv_start_sshd)"; \
    }                                                                                    \
  } while (0)

// Password logins need the account scripts/test.sh makes when it runs as root.
#define QV_REQUIRE_SSH_PASSWORD()                                                           \
  do {                                                                                      \
    QV_REQUIRE_SSH();                                                                       \
    if (::qvtest::Ssh().password.empty())                                                   \
      GTEST_SKIP() << "no SSH account with a password (scripts/test.sh runs without root)"; \
  } while (0)
