// The MySQL connection through an SSH tunnel: the real OpenSSH test server in front of the
// real MariaDB test server.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "base/text.h"
#include "mysql/database_connection.h"
#include "mysql/database_connection_info.h"
#include "mysql/recordset_query.h"
#include "ssh/ssh_tunnel_exception.h"
#include "tests/support/connection_support.h"
#include "tests/ssh/ssh_test_env.h"

using qvtest::Ssh;
using qvtest::W;

namespace {

// Settings that reach the test server only through the tunnel: the host and port of the
// settings themselves lead nowhere.
CQVMySQLDatabaseConnectionInfo TunnelSettings(const std::u16string& database = u"") {
  // The host and port set here are a trap: names under .invalid never resolve, so a connection
  // that ignored the tunnel would fail instead of reaching the server by another path.
  CQVMySQLDatabaseConnectionInfo info = qvtest::ServerSettings(u"utf8mb4", database);
  info.SetHostName(u"no-such-host.invalid");
  info.SetHostPort(1);
  info.SetUseSSH(1);
  // GetSSHInfo hands back a reference, so this replaces the whole set of tunnel settings. Tests
  // that need a variation change it afterwards, or the assignment would wipe it out.
  info.GetSSHInfo() = qvtest::KeyTunnelInfo();
  return info;
}

// A null field becomes empty text, because building a string from a null pointer is undefined. SQL
// NULL and '' therefore look alike to the caller.
std::u16string Text(CQVMySQLRecordsetQuery& cursor, int column) {
  const char16_t* text = cursor.GetFieldValue(column)->GetWideString();
  return text ? text : u"";
}

}  // namespace

// Traffic is heavy in both directions: a large result read back row by row, then a large statement
// sent up. The accented letter takes two bytes in UTF-8, so damaged or wrongly converted bytes
// show up as well as lost ones.
TEST(SSHConnectionServer, RunsStatementsReadsAndWritesThroughTheTunnel) {
  QV_REQUIRE_SSH();
  qvtest::ScratchDatabase scratch("qvsshconn");
  CQVMySQLDatabaseConnectionInfo settings = TunnelSettings(scratch.wname());
  CQVMySQLDatabaseConnection connection;
  connection.Create(&settings);
  ASSERT_NE(connection.GetMySQL(), nullptr);
  // Create writes the tunnel's local port back into the caller's settings, and the other tests
  // here rely on that too.
  EXPECT_GT(settings.GetSSHInfo().GetLocalPort(), 0);
  EXPECT_GE(connection.GetVersion().major, 10);

  connection.Execute(u"CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(40))");
  // seq_1_to_100000 is a virtual table of MariaDB's Sequence engine, so the server makes the rows
  // itself and only this short statement goes up the tunnel.
  connection.Execute(u"INSERT INTO t SELECT seq, CONCAT('r\u00e9gion ', seq) FROM seq_1_to_100000");

  // 100,000 rows through the statement cursor.
  CQVMySQLRecordsetQuery cursor;
  cursor.Create(&connection, u"SELECT id, name FROM t ORDER BY id", 1);
  EXPECT_EQ(cursor.GetRecordCount(), 100000);
  // The ids run from 1 without gaps and the query sorts by them, so a counter predicts each row:
  // the seventh must read "7" and "région 7". Mismatches are counted and checked once after the
  // loop, which keeps a broken stream from printing a failure per row.
  long expected = 1;
  long wrong = 0;
  while (!cursor.GetEOF()) {
    const std::u16string id = qv::Utf8ToUtf16(std::to_string(expected));
    if (Text(cursor, 0) != id || Text(cursor, 1) != u"r\u00e9gion " + id) ++wrong;
    ++expected;
    cursor.MoveNext();
  }
  EXPECT_EQ(expected - 1, 100000);
  EXPECT_EQ(wrong, 0);

  // A bulk of 30,000 rows as one multi-row statement, several channel windows long.
  connection.Execute(u"CREATE TABLE bulk (id INT PRIMARY KEY, payload VARCHAR(200))");
  std::u16string insert = u"INSERT INTO bulk (id, payload) VALUES ";
  constexpr int kRows = 30000;
  // Payload lengths run from 100 to 199 characters, within VARCHAR(200). They add up to 4,485,000
  // characters, or 8,970,000 bytes in UTF-8, so the server's max_allowed_packet has to be larger
  // than that.
  for (int id = 1; id <= kRows; ++id) {
    if (id > 1) insert += u',';
    insert += u"(" + qv::Utf8ToUtf16(std::to_string(id)) + u",'" +
              std::u16string(static_cast<size_t>(100 + id % 100), u'\u00e9') + u"')";
  }
  connection.Execute(insert);
  // The comparison yields 1 or 0 for a row, so SUM counts the intact ones. Row 250, for example,
  // must hold 100 + 50 = 150 characters. CHAR_LENGTH counts characters, not bytes.
  MYSQL_RES* result = connection.ExecuteStoreResult(
      u"SELECT COUNT(*), SUM(CHAR_LENGTH(payload) = 100 + id % 100 AND payload = "
      u"REPEAT('\u00e9', 100 + id % 100)) FROM bulk");
  ASSERT_NE(result, nullptr);
  MYSQL_ROW row = mysql_fetch_row(result);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row[0], "30000");
  EXPECT_STREQ(row[1], "30000");
  mysql_free_result(result);
}

// A tunnel that cannot be opened is the connection's -6 with the tunnel's text and number;
// nothing is connected and no secret shows.
TEST(SSHConnectionServer, TunnelFailuresBecomeConnectionErrors) {
  QV_REQUIRE_SSH();
  const auto& s = Ssh();
  // One way to spoil working tunnel settings, with the tunnel error number it must lead to.
  struct Case {
    const char* name;
    std::function<void(CQVSSHTunnelInfo&)> setup;
    int tunnelNumber;
  };
  const Case cases[] = {
      {"unknown host key", [&](CQVSSHTunnelInfo& i) { i.SetKnownHostsFile(W(s.knownHostsUnknown)); }, SSHErrHostKey},
      {"changed host key", [&](CQVSSHTunnelInfo& i) { i.SetKnownHostsFile(W(s.knownHostsChanged)); }, SSHErrHostKey},
      {"wrong key", [&](CQVSSHTunnelInfo& i) { i.SetKeyFile(W(s.wrongKey)); }, SSHErrAuth},
      {"wrong password",
       [&](CQVSSHTunnelInfo& i) {
         i.SetAuthKind(SSHAuthPassword);
         i.SetPassword(u"qv-wrong-ssh-secret");
       },
       SSHErrAuth},
      {"no SSH server", [&](CQVSSHTunnelInfo& i) { i.SetSSHHost(u""); }, SSHErrBadSettings},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQVMySQLDatabaseConnectionInfo settings = TunnelSettings();
    c.setup(settings.GetSSHInfo());
    // Made-up secrets go in even where the login doesn't use them, so that the search through the
    // error message below has something to find.
    settings.GetSSHInfo().SetPassphrase(u"qv-ssh-passphrase-secret");
    if (settings.GetSSHInfo().GetAuthKind() != SSHAuthPassword)
      settings.GetSSHInfo().SetPassword(u"qv-wrong-ssh-secret");

    // What the tunnel alone says for these settings.
    std::u16string tunnelText;
    try {
      // The temporary tunnel is gone by the end of this statement. If it opens, tunnelText stays
      // empty and the assertion below stops the test.
      CQVSSHTunnel().Create(settings.GetSSHInfo());
    } catch (const CQVSSHTunnelException& e) {
      tunnelText = e.GetErrString();
    }
    ASSERT_FALSE(tunnelText.empty()) << "the tunnel opened";

    CQVMySQLDatabaseConnection connection;
    const auto error = qvtest::ErrorOf([&] { connection.Create(&settings); });
    ASSERT_TRUE(error) << "connected";
    EXPECT_EQ(error->GetErrNumber(), -6) << qvtest::Describe(error);
    // The two numbers are separate: a wrong key gives -6 as the connection's error number and
    // SSHErrAuth as the code.
    EXPECT_EQ(error->GetErrCode(), c.tunnelNumber);
    // Host-key texts carry the server's key, which stays the same from one try to the next.
    EXPECT_EQ(error->GetErrString(), tunnelText);
    for (const char* secret : {"qv-wrong-ssh-secret", "qv-ssh-passphrase-secret", qvtest::Server().password.c_str()}) {
      EXPECT_EQ(qv::Utf16ToUtf8(error->GetErrMessage()).find(secret), std::string::npos);
    }
    EXPECT_EQ(connection.GetMySQL(), nullptr);
    EXPECT_EQ(connection.GetDatabaseConnectionInfo(), nullptr);
    EXPECT_EQ(settings.GetSSHInfo().GetLocalPort(), 0);
  }
}

// Two connections, each through its own tunnel, working at the same time.
TEST(SSHConnectionServer, TwoConnectionsThroughTwoTunnelsAtOnce) {
  QV_REQUIRE_SSH();
  qvtest::ScratchDatabase scratch("qvsshconn");
  CQVMySQLDatabaseConnectionInfo first = TunnelSettings(scratch.wname());
  CQVMySQLDatabaseConnectionInfo second = TunnelSettings(scratch.wname());
  second.GetSSHInfo().SetKeyFile(W(Ssh().keyWithPassphrase));
  second.GetSSHInfo().SetPassphrase(W(Ssh().passphrase));
  CQVMySQLDatabaseConnection a, b;
  a.Create(&first);
  b.Create(&second);
  // Different local ports show that the connections don't share one tunnel.
  ASSERT_NE(first.GetSSHInfo().GetLocalPort(), second.GetSSHInfo().GetLocalPort());
  // The table has to exist before the threads start. With worker in the key, both can insert the
  // same n, as in (1, 0) and (2, 0).
  a.Execute(u"CREATE TABLE shared (worker INT, n INT, PRIMARY KEY (worker, n))");

  // Returns "" on success and otherwise the error text. An exception of another type is kept in
  // the future and thrown again by get().
  auto work = [](CQVMySQLDatabaseConnection* connection, int worker) -> std::string {
    try {
      const std::u16string w = qv::Utf8ToUtf16(std::to_string(worker));
      for (int n = 0; n < 200; ++n)
        connection->Execute(u"INSERT INTO shared VALUES (" + w + u"," + qv::Utf8ToUtf16(std::to_string(n)) + u")");
      CQVMySQLRecordsetQuery cursor;
      cursor.Create(connection, u"SELECT COUNT(*) FROM shared WHERE worker = " + w, 1);
      const char16_t* count = cursor.GetFieldValue(0)->GetWideString();
      return count && std::u16string(count) == u"200" ? "" : "wrong count";
    } catch (const CQVMySQLException& e) {
      return qv::Utf16ToUtf8(e.GetErrMessage());
    }
  };
  // launch::async forces a separate thread; a deferred task would run only inside get(), one after
  // the other. Each thread keeps to its own connection, since a client session can't serve two
  // threads at once.
  auto one = std::async(std::launch::async, work, &a, 1);
  auto two = std::async(std::launch::async, work, &b, 2);
  EXPECT_EQ(one.get(), "");
  EXPECT_EQ(two.get(), "");
}

// Connecting again replaces the tunnel; destroying the connection closes it.
TEST(SSHConnectionServer, ConnectingAgainAndDestroyingCloseTheTunnel) {
  QV_REQUIRE_SSH();
  CQVMySQLDatabaseConnectionInfo settings = TunnelSettings();
  long firstPort = 0;
  {
    CQVMySQLDatabaseConnection connection;
    connection.Create(&settings);
    // Saved now because the next Create puts the new tunnel's port in the same settings.
    firstPort = settings.GetSSHInfo().GetLocalPort();
    connection.Create(&settings);
    MYSQL_RES* result = connection.ExecuteStoreResult(u"SELECT 1");
    ASSERT_NE(result, nullptr);
    mysql_free_result(result);
    std::string error;
    // The short read timeout bounds the wait should something accept the connection but never
    // answer.
    MYSQL* stale = qvtest::ConnectThrough(firstPort, &error, 10);
    EXPECT_EQ(stale, nullptr) << "the first tunnel still forwards";
    if (stale) mysql_close(stale);
  }
  std::string error;
  // The settings are declared outside the block, so the second tunnel's port can still be read
  // once the connection is destroyed.
  MYSQL* after = qvtest::ConnectThrough(settings.GetSSHInfo().GetLocalPort(), &error, 10);
  EXPECT_EQ(after, nullptr) << "the tunnel outlived its connection";
  if (after) mysql_close(after);
}
