// The tunnel against the real OpenSSH test server, forwarding to the real MariaDB test server.
// MySQL traffic goes through the raw client API so only the tunnel is under test.
#include <errmsg.h>
#include <gtest/gtest.h>
#include <mysql.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ssh/ssh_tunnel.h"
#include "tests/ssh/ssh_test_env.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

using namespace std::chrono_literals;
using qvtest::ConnectThrough;
using qvtest::QueryValue;
using qvtest::Ssh;
using qvtest::W;

namespace {

using Clock = std::chrono::steady_clock;

// Sets or clears SSH_AUTH_SOCK for one scope.
class AgentSocket {
 public:
  explicit AgentSocket(const std::string& socket) {
    if (const char* old = ::getenv("SSH_AUTH_SOCK")) saved_ = old, had_ = true;
    if (socket.empty())
      ::unsetenv("SSH_AUTH_SOCK");
    else
      ::setenv("SSH_AUTH_SOCK", socket.c_str(), 1);
  }
  ~AgentSocket() {
    if (had_)
      ::setenv("SSH_AUTH_SOCK", saved_.c_str(), 1);
    else
      ::unsetenv("SSH_AUTH_SOCK");
  }

 private:
  std::string saved_;
  bool had_ = false;
};

long ConnectionId(MYSQL* db) { return std::atol(QueryValue(db, "SELECT CONNECTION_ID()").c_str()); }

bool IsLostConnection(unsigned error) { return error == CR_SERVER_LOST || error == CR_SERVER_GONE_ERROR; }

// Opens the tunnel and checks that two connections after each other work through it.
void ExpectWorkingTunnel(const CQVSSHTunnelInfo& info) {
  CQVSSHTunnel tunnel;
  try {
    tunnel.Create(info);
  } catch (const CQVSSHTunnelException& e) {
    FAIL() << qv::Utf16ToUtf8(e.GetErrMessage());
  }
  EXPECT_TRUE(tunnel.IsOpen());
  const long port = info.GetLocalPort();
  ASSERT_GT(port, 0);
  for (int round = 0; round < 2; ++round) {
    std::string error;
    MYSQL* db = ConnectThrough(port, &error);
    ASSERT_NE(db, nullptr) << error;
    EXPECT_EQ(QueryValue(db, "SELECT 6 * 7"), "42");
    mysql_close(db);
  }
  tunnel.Free();
  EXPECT_FALSE(tunnel.IsOpen());
  std::string error;
  MYSQL* after = ConnectThrough(port, &error);
  EXPECT_EQ(after, nullptr) << "the local port still forwards after Free";
  if (after) mysql_close(after);
}

}  // namespace

TEST(SSHTunnelServer, KeyAgentAndPassphraseLoginsOpenWorkingTunnels) {
  QV_REQUIRE_SSH();
  const auto& s = Ssh();
  struct Case {
    const char* name;
    SSHAuthKinds kind;
    std::string keyFile;
    std::string passphrase;
    std::string agent;
  };
  const Case cases[] = {
      {"private key", SSHAuthPrivateKey, s.key, "", ""},
      {"private key with passphrase", SSHAuthPrivateKey, s.keyWithPassphrase, s.passphrase, ""},
      {"agent", SSHAuthAgent, "", "", s.agentSocket},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AgentSocket agent(c.agent);
    CQVSSHTunnelInfo info = qvtest::KeyTunnelInfo();
    info.SetAuthKind(c.kind);
    info.SetKeyFile(W(c.keyFile));
    info.SetPassphrase(W(c.passphrase));
    ExpectWorkingTunnel(info);
  }
}

TEST(SSHTunnelServer, PasswordLoginOpensAWorkingTunnel) {
  QV_REQUIRE_SSH_PASSWORD();
  CQVSSHTunnelInfo info = qvtest::KeyTunnelInfo();
  info.SetAuthKind(SSHAuthPassword);
  info.SetKeyFile(u"");
  info.SetPassword(W(Ssh().password));
  ExpectWorkingTunnel(info);
}

// Every refusal: a clear text and number, nothing listening, no descriptor left open, and
// neither the password nor the passphrase in the text or on standard error. Host-key
// refusals happen before any login, so the SSH server never even learns the user name.
TEST(SSHTunnelServer, RefusalsAreClearAndForwardNothing) {
  QV_REQUIRE_SSH();
  const auto& s = Ssh();
  const std::string password = s.password.empty() ? "qv-no-password-account" : s.password;
  struct Case {
    const char* name;
    std::function<void(CQVSSHTunnelInfo&)> setup;
    int number;
    const char16_t* text;
    bool needsPassword = false;
    bool beforeLogin = false;
  };
  const Case cases[] = {
      {"unknown host key", [&](CQVSSHTunnelInfo& i) { i.SetKnownHostsFile(W(s.knownHostsUnknown)); }, SSHErrHostKey,
       u"is not listed in the known-hosts file", false, true},
      {"missing known-hosts file", [&](CQVSSHTunnelInfo& i) { i.SetKnownHostsFile(W(s.knownHosts + ".missing")); },
       SSHErrHostKey, u"does not exist or cannot be read", false, true},
      {"changed host key", [&](CQVSSHTunnelInfo& i) { i.SetKnownHostsFile(W(s.knownHostsChanged)); }, SSHErrHostKey,
       u"does not match the key listed for it", false, true},
      {"host key of another type", [&](CQVSSHTunnelInfo& i) { i.SetKnownHostsFile(W(s.knownHostsOtherType)); },
       SSHErrHostKey, u"of another type", false, true},
      {"wrong password",
       [&](CQVSSHTunnelInfo& i) {
         i.SetAuthKind(SSHAuthPassword);
         i.SetPassword(u"qv-wrong-" + W(password));
       },
       SSHErrAuth, u"refused the password of user", true},
      {"wrong key", [&](CQVSSHTunnelInfo& i) { i.SetKeyFile(W(s.wrongKey)); }, SSHErrAuth, u"did not accept the key"},
      {"wrong passphrase",
       [&](CQVSSHTunnelInfo& i) {
         i.SetKeyFile(W(s.keyWithPassphrase));
         i.SetPassphrase(u"qv-wrong-" + W(s.passphrase));
       },
       SSHErrAuth, u"passphrase is missing or wrong"},
      {"missing passphrase",
       [&](CQVSSHTunnelInfo& i) {
         i.SetKeyFile(W(s.keyWithPassphrase));
         i.SetPassphrase(u"");
       },
       SSHErrAuth, u"passphrase is missing or wrong"},
      {"missing key file", [&](CQVSSHTunnelInfo& i) { i.SetKeyFile(W(s.key + ".missing")); }, SSHErrAuth,
       u"cannot be read"},
      {"no agent", [&](CQVSSHTunnelInfo& i) { i.SetAuthKind(SSHAuthAgent); }, SSHErrAuth, u"No SSH agent is available"},
  };
  AgentSocket noAgent("");
  int probe = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsPassword && s.password.empty()) {
      std::printf("skipped \"%s\": no SSH account with a password in this run\n", c.name);
      continue;
    }
    CQVSSHTunnelInfo info = qvtest::KeyTunnelInfo();
    // Secrets everywhere, so any that leaks into a text is caught.
    info.SetPassword(W(password));
    info.SetPassphrase(W(s.passphrase));
    c.setup(info);
    const std::string probeUser = "qvprobe" + std::to_string(::getpid()) + "x" + std::to_string(++probe);
    if (c.beforeLogin) info.SetSSHUser(W(probeUser));
    const std::vector<std::string> secrets = {qv::Utf16ToUtf8(info.GetPassword()),
                                              qv::Utf16ToUtf8(info.GetPassphrase()), password, s.passphrase};

    const int descriptors = qvtest::OpenDescriptors();
    const size_t logStart = qvtest::ReadBytes(s.log).size();
    CQVSSHTunnel tunnel;
    ::testing::internal::CaptureStderr();
    bool thrown = false;
    try {
      tunnel.Create(info);
    } catch (const CQVSSHTunnelException& e) {
      thrown = true;
      EXPECT_EQ(e.GetErrNumber(), c.number);
      const std::u16string text = e.GetErrString();
      EXPECT_NE(text.find(c.text), std::u16string::npos) << qv::Utf16ToUtf8(text);
      for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        EXPECT_EQ(qv::Utf16ToUtf8(text).find(secret), std::string::npos) << "secret in text";
        EXPECT_EQ(qv::Utf16ToUtf8(e.GetErrMessage()).find(secret), std::string::npos);
      }
    }
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(thrown) << "the tunnel opened";
    for (const std::string& secret : secrets) {
      if (!secret.empty()) {
        EXPECT_EQ(stderrText.find(secret), std::string::npos);
      }
    }
    EXPECT_FALSE(tunnel.IsOpen());
    EXPECT_EQ(info.GetLocalPort(), 0);
    EXPECT_EQ(qvtest::OpenDescriptors(), descriptors) << "a socket was left open";
    if (c.beforeLogin) {
      // Once the server has logged the end of the refused connection it has logged any login
      // attempt of it too (a test beside this one logs in within the deadline).
      EXPECT_TRUE(
          qvtest::WaitUntil([&] { return qvtest::SshConnectionsPastLogin(qvtest::ReadBytes(s.log), logStart); }, 10s))
          << "the SSH server never logged the end of the connection";
      EXPECT_EQ(qvtest::ReadBytes(s.log).find(probeUser), std::string::npos) << "the SSH server saw a login attempt";
    }
  }
}

TEST(SSHTunnelServer, CarriesAHundredThousandRowsAndABulkWrite) {
  QV_REQUIRE_SSH();
  qvtest::ScratchDatabase scratch("qvssh");
  MYSQL* direct = qvtest::ConnectRaw();
  ASSERT_NE(direct, nullptr);
  ASSERT_EQ(mysql_select_db(direct, scratch.name().c_str()), 0);
  qvtest::RawExec(direct,
                  "CREATE TABLE source_rows (id INT PRIMARY KEY, name VARCHAR(40), "
                  "payload VARCHAR(200))");
  qvtest::RawExec(direct,
                  "INSERT INTO source_rows SELECT seq, CONCAT('row ', seq), "
                  "REPEAT(CHAR(65 + seq % 26), 50 + seq % 100) FROM seq_1_to_100000");
  qvtest::RawExec(direct, "CREATE TABLE bulk_rows (id INT PRIMARY KEY, payload VARCHAR(200))");

  CQVSSHTunnelInfo info = qvtest::KeyTunnelInfo();
  CQVSSHTunnel tunnel;
  tunnel.Create(info);
  std::string error;
  MYSQL* db = ConnectThrough(info.GetLocalPort(), &error);
  ASSERT_NE(db, nullptr) << error;
  ASSERT_EQ(mysql_select_db(db, scratch.name().c_str()), 0) << mysql_error(db);

  // Streamed, so the rows come through the tunnel as the server sends them.
  ASSERT_EQ(mysql_query(db, "SELECT id, name, payload FROM source_rows ORDER BY id"), 0) << mysql_error(db);
  MYSQL_RES* result = mysql_use_result(db);
  ASSERT_NE(result, nullptr);
  long expected = 1;
  long wrong = 0;
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    const std::string payload(static_cast<size_t>(50 + expected % 100), static_cast<char>('A' + expected % 26));
    if (std::atol(row[0]) != expected || row[1] != "row " + std::to_string(expected) ||
        std::string(row[2], lengths[2]) != payload)
      ++wrong;
    ++expected;
  }
  EXPECT_EQ(mysql_errno(db), 0u) << mysql_error(db);
  mysql_free_result(result);
  EXPECT_EQ(expected - 1, 100000);
  EXPECT_EQ(wrong, 0);

  // One multi-row statement of several megabytes: far more than one channel window.
  std::string insert = "INSERT INTO bulk_rows (id, payload) VALUES ";
  constexpr int kBulkRows = 40000;
  for (int id = 1; id <= kBulkRows; ++id) {
    if (id > 1) insert += ',';
    insert += "(" + std::to_string(id) + ",'" +
              std::string(static_cast<size_t>(100 + id % 100), static_cast<char>('a' + id % 26)) + "')";
  }
  ASSERT_GT(insert.size(), 4u << 20);
  ASSERT_EQ(mysql_real_query(db, insert.data(), insert.size()), 0) << mysql_error(db);
  EXPECT_EQ(mysql_affected_rows(db), static_cast<my_ulonglong>(kBulkRows));
  mysql_close(db);

  EXPECT_EQ(QueryValue(direct, "SELECT COUNT(*) FROM bulk_rows"), std::to_string(kBulkRows));
  EXPECT_EQ(QueryValue(direct,
                       "SELECT COUNT(*) FROM bulk_rows WHERE payload <> "
                       "REPEAT(CHAR(97 + id % 26), 100 + id % 100)"),
            "0");
  mysql_close(direct);
}

// Two tunnels at once, each carrying two connections at once.
TEST(SSHTunnelServer, TwoTunnelsCarryConcurrentConnections) {
  QV_REQUIRE_SSH();
  CQVSSHTunnelInfo first = qvtest::KeyTunnelInfo();
  CQVSSHTunnelInfo second = qvtest::KeyTunnelInfo();
  second.SetKeyFile(W(Ssh().keyWithPassphrase));
  second.SetPassphrase(W(Ssh().passphrase));
  CQVSSHTunnel a, b;
  a.Create(first);
  b.Create(second);
  ASSERT_NE(first.GetLocalPort(), second.GetLocalPort());

  qvtest::ScratchDatabase scratch("qvssh");
  auto work = [&scratch](long port, int worker) -> std::string {
    std::string error;
    MYSQL* db = ConnectThrough(port, &error);
    if (!db) return "connect: " + error;
    if (mysql_select_db(db, scratch.name().c_str()) != 0) error = mysql_error(db);
    std::string failure = error;
    for (int i = 0; i < 100 && failure.empty(); ++i) {
      const std::string want = std::to_string(worker * 1000 + i);
      if (mysql_query(db, ("SELECT " + want).c_str()) != 0) {
        failure = mysql_error(db);
        break;
      }
      MYSQL_RES* r = mysql_store_result(db);
      MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
      if (!row || want != row[0]) failure = "wrong answer to SELECT " + want;
      if (r) mysql_free_result(r);
    }
    if (failure.empty()) {
      if (mysql_query(db, "SELECT seq, REPEAT('x', 100) FROM seq_1_to_20000") != 0) {
        failure = mysql_error(db);
      } else {
        MYSQL_RES* r = mysql_use_result(db);
        long long sum = 0;
        while (MYSQL_ROW row = mysql_fetch_row(r)) sum += std::atoll(row[0]);
        if (mysql_errno(db) != 0) failure = mysql_error(db);
        mysql_free_result(r);
        if (failure.empty() && sum != 20000LL * 20001 / 2) failure = "wrong sum";
      }
    }
    mysql_close(db);
    return failure;
  };
  std::vector<std::future<std::string>> results;
  for (int worker = 0; worker < 4; ++worker)
    results.push_back(
        std::async(std::launch::async, work, worker % 2 ? second.GetLocalPort() : first.GetLocalPort(), worker));
  for (auto& result : results) EXPECT_EQ(result.get(), "");
  EXPECT_TRUE(a.IsOpen());
  EXPECT_TRUE(b.IsOpen());
}

TEST(SSHTunnelServer, FreeWhileAQueryRunsEndsItWithAnError) {
  QV_REQUIRE_SSH();
  CQVSSHTunnelInfo info = qvtest::KeyTunnelInfo();
  CQVSSHTunnel tunnel;
  tunnel.Create(info);
  std::string error;
  // The read timeout only bounds the test if the tunnel fails to end the query.
  MYSQL* db = ConnectThrough(info.GetLocalPort(), &error, 40);
  ASSERT_NE(db, nullptr) << error;
  const long id = ConnectionId(db);
  MYSQL* direct = qvtest::ConnectRaw();
  ASSERT_NE(direct, nullptr);

  struct Outcome {
    int rc;
    unsigned error;
    Clock::duration took;
  };
  auto query = std::async(std::launch::async, [db] {
    const auto start = Clock::now();
    const int rc = mysql_query(db, "SELECT SLEEP(30)");
    return Outcome{rc, mysql_errno(db), Clock::now() - start};
  });
  // Free once the server runs the query.
  const std::string running = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(id) +
                              " AND INFO LIKE 'SELECT SLEEP%'";
  EXPECT_TRUE(qvtest::WaitUntil([&] { return QueryValue(direct, running) == "1"; }, 10s)) << "the query never ran";
  mysql_close(direct);
  const auto start = Clock::now();
  tunnel.Free();
  EXPECT_LT(Clock::now() - start, 2s) << "Free waited";
  ASSERT_EQ(query.wait_for(10s), std::future_status::ready) << "the query hangs";
  const Outcome outcome = query.get();
  EXPECT_NE(outcome.rc, 0);
  EXPECT_TRUE(IsLostConnection(outcome.error)) << outcome.error;
  EXPECT_LT(outcome.took, 5s);
  mysql_close(db);
}

TEST(SSHTunnelServer, FreeClosesEveryForwardedConnection) {
  QV_REQUIRE_SSH();
  const int descriptors = qvtest::OpenDescriptors();
  CQVSSHTunnelInfo info = qvtest::KeyTunnelInfo();
  CQVSSHTunnel tunnel;
  tunnel.Create(info);
  const long port = info.GetLocalPort();
  std::vector<MYSQL*> sessions;
  std::string ids;
  for (int i = 0; i < 3; ++i) {
    std::string error;
    MYSQL* db = ConnectThrough(port, &error, 20);
    ASSERT_NE(db, nullptr) << error;
    ids += (i ? "," : "") + std::to_string(ConnectionId(db));
    sessions.push_back(db);
  }
  MYSQL* direct = qvtest::ConnectRaw();
  ASSERT_NE(direct, nullptr);
  const std::string alive = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID IN (" + ids + ")";
  ASSERT_EQ(QueryValue(direct, alive), "3");

  tunnel.Free();
  for (MYSQL* db : sessions) {
    EXPECT_NE(mysql_query(db, "SELECT 1"), 0);
    EXPECT_TRUE(IsLostConnection(mysql_errno(db))) << mysql_errno(db);
    mysql_close(db);
  }
  // The SSH server drops the forwarded connections, so the MySQL sessions end.
  EXPECT_TRUE(qvtest::WaitUntil([&] { return QueryValue(direct, alive) == "0"; }, 10s))
      << QueryValue(direct, alive) << " sessions left";
  mysql_close(direct);
  EXPECT_EQ(qvtest::OpenDescriptors(), descriptors);
}

TEST(SSHTunnelServer, CreateAgainReplacesTheOpenTunnel) {
  QV_REQUIRE_SSH();
  CQVSSHTunnelInfo info = qvtest::KeyTunnelInfo();
  CQVSSHTunnel tunnel;
  tunnel.Create(info);
  std::string error;
  MYSQL* old = ConnectThrough(info.GetLocalPort(), &error, 20);
  ASSERT_NE(old, nullptr) << error;
  tunnel.Create(info);
  EXPECT_TRUE(tunnel.IsOpen());
  EXPECT_NE(mysql_query(old, "SELECT 1"), 0) << "the first tunnel still forwards";
  mysql_close(old);
  MYSQL* db = ConnectThrough(info.GetLocalPort(), &error);
  ASSERT_NE(db, nullptr) << error;
  EXPECT_EQ(QueryValue(db, "SELECT 1"), "1");
  mysql_close(db);
}

// The SSH server only lets the tunnel reach the MySQL test server; a refused forward ends
// that one connection at once and leaves the tunnel open.
TEST(SSHTunnelServer, RefusedForwardEndsOnlyThatConnection) {
  QV_REQUIRE_SSH();
  CQVSSHTunnelInfo info = qvtest::KeyTunnelInfo();
  info.SetRemotePort(1);
  CQVSSHTunnel tunnel;
  tunnel.Create(info);
  const auto start = Clock::now();
  std::string error;
  MYSQL* db = ConnectThrough(info.GetLocalPort(), &error, 20);
  EXPECT_EQ(db, nullptr);
  if (db) mysql_close(db);
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_TRUE(tunnel.IsOpen());
}

// Out of descriptors, the tunnel cannot take a waiting connection; it must not spin on it,
// and takes it once descriptors are free again.
TEST(SSHTunnelServer, RunningOutOfDescriptorsNeitherSpinsNorLosesTheConnection) {
  QV_REQUIRE_SSH();
  CQVSSHTunnelInfo info = qvtest::KeyTunnelInfo();
  CQVSSHTunnel tunnel;
  tunnel.Create(info);

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(client, 0);
  // Every descriptor number below the new limit in use: the tunnel's accept fails.
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(client) + 1;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> fillers;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) fillers.push_back(fd);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(info.GetLocalPort()));
  const int connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);

  rusage before{}, after{};
  ::getrusage(RUSAGE_SELF, &before);
  // A second in which the tunnel can do nothing but wait: the time its loop is measured over.
  std::this_thread::sleep_for(1s);
  ::getrusage(RUSAGE_SELF, &after);
  for (int fd : fillers) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  ASSERT_EQ(connected, 0);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  const double busy =
      seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime);
  EXPECT_LT(busy, 0.3) << "the tunnel spins while it cannot accept";

  // The MySQL server's greeting (protocol version 10 after the packet header) comes through.
  pollfd waitRead{client, POLLIN, 0};
  ASSERT_EQ(::poll(&waitRead, 1, 10000), 1) << "the waiting connection was never forwarded";
  unsigned char greeting[5] = {};
  EXPECT_EQ(::recv(client, greeting, sizeof greeting, MSG_WAITALL), 5);
  EXPECT_EQ(greeting[4], 10);
  ::close(client);
}
