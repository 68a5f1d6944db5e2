// Connection options beyond the stored settings, against real servers: a local socket,
// protocol compression, the read timeout, and each TLS mode against the test server (TLS
// with a certificate for 127.0.0.1), a private server without TLS and one whose certificate
// names another host.
#include <errmsg.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/ssl_info.h"
#include "mysql/database_connection.h"
#include "mysql/recordset_query.h"
#include "tests/support/connection_support.h"
#include "tests/support/private_server.h"

namespace {

using qvtest::Describe;
using qvtest::EnvText;
using qvtest::ErrorOf;
using qvtest::ServerSettings;
using qvtest::W;
using Mode = CQVMySQLDatabaseConnectionInfo::SslMode;

// Returns the last column of the first row, which serves both a one-column SELECT and SHOW STATUS,
// whose rows are name and value. A missing row and a NULL get texts of their own, because an empty
// string is a real answer here: it is what Ssl_cipher holds on an unencrypted session.
std::u16string Scalar(CQVMySQLDatabaseConnection& connection, const std::u16string& sql) {
  CQVMySQLRecordsetQuery query;
  query.Create(&connection, sql, 0);
  if (query.GetEOF()) return u"<no row>";
  const char16_t* text = query.GetFieldValue(query.GetFieldCount() - 1)->GetWideString();
  return text ? text : u"<null>";
}

std::u16string Cipher(CQVMySQLDatabaseConnection& connection) {
  return Scalar(connection, u"SHOW SESSION STATUS LIKE 'Ssl_cipher'");
}

// The settings are taken by value, so the caller's object stays unchanged and can serve as the
// base for several modes. An empty ca stands for no CA certificate.
CQVMySQLDatabaseConnectionInfo WithTls(CQVMySQLDatabaseConnectionInfo settings, Mode mode, const std::string& ca) {
  CQVSSLInfo ssl;
  ssl.SetCACertificate(W(ca));
  settings.SetSSLInfo(&ssl);
  settings.SetSslMode(mode);
  return settings;
}

TEST(ConnectionOptions, SocketCompressionAndReadTimeout) {
  QV_REQUIRE_SERVER();
  const std::string socket = EnvText("QV_TEST_MYSQL_SOCKET");
  ASSERT_FALSE(socket.empty());
  CQVMySQLDatabaseConnectionInfo settings = ServerSettings();
  settings.SetSocketPath(W(socket));
  // Host and port lead nowhere, since names under .invalid never resolve. The connection can
  // succeed only if the socket path takes precedence over them.
  settings.SetHostName(u"no-such-host.invalid");
  settings.SetHostPort(1);
  CQVMySQLDatabaseConnection connection;
  ASSERT_EQ(Describe(ErrorOf([&] { connection.Create(&settings); })), "no exception");
  // The server sees a local login, not one from 127.0.0.1.
  EXPECT_EQ(Scalar(connection, u"SELECT USER()"), W(qvtest::Server().user + "@localhost"));

  CQVMySQLDatabaseConnectionInfo compressed = ServerSettings();
  compressed.SetCompress(1);
  CQVMySQLDatabaseConnection zipped;
  ASSERT_EQ(Describe(ErrorOf([&] { zipped.Create(&compressed); })), "no exception");
  EXPECT_EQ(Scalar(zipped, u"SHOW SESSION STATUS LIKE 'Compression'"), u"ON");
  // The first connection did not ask for compression and serves as the control: the ON above comes
  // from SetCompress and not from a server default.
  EXPECT_EQ(Scalar(connection, u"SHOW SESSION STATUS LIKE 'Compression'"), u"OFF");

  CQVMySQLDatabaseConnectionInfo impatient = ServerSettings();
  // The statement would take 10 seconds and the timeout is 1. The limit of 6 seconds below leaves
  // room for a slow client and still proves that the call did not wait for the sleep to end.
  impatient.SetReadWriteTimeout(1);
  CQVMySQLDatabaseConnection waiting;
  ASSERT_EQ(Describe(ErrorOf([&] { waiting.Create(&impatient); })), "no exception");
  const auto start = std::chrono::steady_clock::now();
  auto error = ErrorOf([&] { waiting.Execute(u"SELECT SLEEP(10)"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrNumber(), -6);
  // The client gives up on its own, so the code is one of the client library's and not a server
  // error number.
  EXPECT_EQ(error->GetErrCode(), CR_SERVER_LOST) << Describe(error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(6));
}

TEST(ConnectionOptions, TlsModesAgainstTheTestServer) {
  QV_REQUIRE_SERVER();
  // Two authorities are needed: the one that vouches for the test server's certificate and another
  // that does not.
  const std::string ca = qvtest::Server().sslCa, otherCa = EnvText("QV_TEST_SSL_OTHER_CA");
  ASSERT_FALSE(ca.empty());
  struct Case {
    const char* what;
    Mode mode;
    std::string ca;
    bool connects;
    bool encrypted;
  };
  // The last column is read only for cases that connect, so its value in the failing rows has no
  // effect. The two "required" rows show that this mode encrypts but accepts the server even when
  // the given CA does not match.
  const Case cases[] = {
      {"disabled", Mode::Disabled, ca, true, false},
      {"preferred", Mode::Preferred, "", true, true},
      {"required", Mode::Required, "", true, true},
      {"required does not check the certificate", Mode::Required, otherCa, true, true},
      {"verify CA", Mode::VerifyCa, ca, true, true},
      {"verify CA with another CA", Mode::VerifyCa, otherCa, false, false},
      {"verify identity", Mode::VerifyIdentity, ca, true, true},
      {"verify identity with another CA", Mode::VerifyIdentity, otherCa, false, false},
      {"verify CA without a CA", Mode::VerifyCa, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CQVMySQLDatabaseConnectionInfo settings = WithTls(ServerSettings(), c.mode, c.ca);
    CQVMySQLDatabaseConnection connection;
    auto error = ErrorOf([&] { connection.Create(&settings); });
    // Compares "no error" with the expected outcome, so an unexpected success fails as well as an
    // unexpected refusal.
    ASSERT_EQ(!error, c.connects) << Describe(error);
    if (error) {
      EXPECT_EQ(error->GetErrNumber(), -6);
      continue;
    }
    // The cipher name is empty exactly when the session is not encrypted: for "disabled" both
    // sides are true, for the other connecting modes both are false.
    EXPECT_EQ(Cipher(connection).empty(), !c.encrypted);
  }
  // Verifying without a CA must be refused with a message naming the missing setting. The table
  // above checks only that VerifyCa fails in this case; here the text is checked for
  // VerifyIdentity.
  CQVMySQLDatabaseConnectionInfo settings = WithTls(ServerSettings(), Mode::VerifyIdentity, "");
  CQVMySQLDatabaseConnection connection;
  auto error = ErrorOf([&] { connection.Create(&settings); });
  ASSERT_TRUE(error);
  EXPECT_EQ(qv::Utf16ToUtf8(error->GetErrString()),
            "Verifying the server's certificate needs a CA certificate (ssl-ca)");
}

TEST(ConnectionOptions, TlsModesAgainstAServerWithoutTlsAndOneWithACertificateForAnotherName) {
  QV_REQUIRE_SERVER();
  qvtest::PrivateServer server;
  const int port = server.Start();
  ASSERT_GT(port, 0);
  // Starts from the test server's settings and replaces only what differs on the private server,
  // its port and password.
  CQVMySQLDatabaseConnectionInfo plain = ServerSettings();
  plain.SetHostPort(port);
  plain.SetUserPass(W(server.password()));
  {
    CQVMySQLDatabaseConnectionInfo required = WithTls(plain, Mode::Required, "");
    CQVMySQLDatabaseConnection connection;
    auto error = ErrorOf([&] { connection.Create(&required); });
    ASSERT_TRUE(error) << "REQUIRED went on without TLS";
    EXPECT_EQ(error->GetErrNumber(), -6);
    EXPECT_EQ(error->GetErrCode(), CR_SSL_CONNECTION_ERROR) << Describe(error);
    CQVMySQLDatabaseConnectionInfo preferred = WithTls(plain, Mode::Preferred, "");
    // The same server and the same connection object as in the refused attempt: Preferred falls
    // back to an unencrypted session where Required must fail, and a failed Create leaves the
    // object fit for another one.
    ASSERT_EQ(Describe(ErrorOf([&] { connection.Create(&preferred); })), "no exception");
    EXPECT_EQ(Cipher(connection), u"");
  }
  // The server has to be down before it is started again with TLS options.
  server.Stop();

  const std::string cert = server.File("other.pem"), key = server.File("other-key.pem");
  ASSERT_TRUE(qvtest::MakeServerCertificate("qv-other.invalid", cert, key));
  const std::string ca = qvtest::Server().sslCa;
  // The restart must come up on the first port, because the settings in plain still hold it.
  ASSERT_EQ(server.Start("--ssl-ca='" + ca + "' --ssl-cert='" + cert + "' --ssl-key='" + key + "'"), port);
  struct Case {
    const char* what;
    Mode mode;
    bool connects;
  };
  // The certificate is issued for qv-other.invalid, not for the host connected to. VerifyCa checks
  // only who signed it and connects; VerifyIdentity also compares the name and must refuse. The
  // difference between these two rows is thus the host name alone.
  for (const Case& c : {Case{"required", Mode::Required, true}, Case{"verify CA", Mode::VerifyCa, true},
                        Case{"verify identity", Mode::VerifyIdentity, false}}) {
    SCOPED_TRACE(c.what);
    // Required gets no CA, which shows that it needs none; the two verifying modes get the CA
    // without which they would be refused for another reason.
    CQVMySQLDatabaseConnectionInfo settings = WithTls(plain, c.mode, c.mode == Mode::Required ? "" : ca);
    CQVMySQLDatabaseConnection connection;
    auto error = ErrorOf([&] { connection.Create(&settings); });
    ASSERT_EQ(!error, c.connects) << Describe(error);
    if (!error) {
      // A connection alone would not prove TLS, so the session must also report a cipher.
      EXPECT_NE(Cipher(connection), u"");
    }
  }
}

}  // namespace
