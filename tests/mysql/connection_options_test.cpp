// How each TLS mode asks the client library for TLS (as text, without a server).
#include <gtest/gtest.h>

#include "core/ssl_info.h"
#include "mysql/database_connection.h"

namespace {

using Mode = CQVMySQLDatabaseConnectionInfo::SslMode;

// Every row uses the same settings with a CA path filled in, so caPassed shows whether the mode
// lets that path through, not whether there is one.
TEST(TlsChoice, EachModeAndTheUseSslFlag) {
  CQVSSLInfo ssl;
  ssl.SetCACertificate(u"/ca.pem");
  struct Case {
    Mode mode;
    bool useSSL;
    bool ask, optional, verifyChain, verifyIdentity, caPassed;
  };
  // The flag counts only for FromUseSSL: Disabled with the flag on asks for nothing, and the rows
  // from Preferred down ask with it off. Preferred and Required drop the CA although it is set,
  // because neither checks the server.
  const Case cases[] = {
      {Mode::FromUseSSL, false, false, false, false, false, false},
      {Mode::FromUseSSL, true, true, false, false, true, true},
      {Mode::Disabled, true, false, false, false, false, false},
      {Mode::Preferred, false, true, true, false, false, false},
      {Mode::Required, false, true, false, false, false, false},
      {Mode::VerifyCa, false, true, false, true, false, true},
      {Mode::VerifyIdentity, false, true, false, true, true, true},
  };
  for (const Case& c : cases) {
    // A failing row is named by its mode's number, which the first two rows share.
    SCOPED_TRACE(static_cast<int>(c.mode));
    const qv::MySQLTlsChoice choice = qv::GetMySQLTlsChoice(c.mode, c.useSSL, ssl);
    EXPECT_EQ(choice.ask, c.ask);
    EXPECT_EQ(choice.optional, c.optional);
    EXPECT_EQ(choice.verifyChain, c.verifyChain);
    EXPECT_EQ(choice.verifyIdentity, c.verifyIdentity);
    EXPECT_EQ(choice.arguments.ca.has_value(), c.caPassed);
  }
  // The options travel with copies of the settings.
  CQVMySQLDatabaseConnectionInfo settings;
  settings.SetSslMode(Mode::VerifyCa);
  settings.SetSocketPath(u"/run/x.sock");
  settings.SetCompress(1);
  settings.SetConnectTimeout(5);
  settings.SetReadWriteTimeout(7);
  CQVMySQLDatabaseConnectionInfo copy(settings);
  std::unique_ptr<CQVDatabaseConnectionInfo> clone(settings.Clone());
  // The cast gives null if Clone returned another type, so the assertion has to come before the
  // reads.
  for (auto* made : {&copy, dynamic_cast<CQVMySQLDatabaseConnectionInfo*>(clone.get())}) {
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetSslMode(), Mode::VerifyCa);
    EXPECT_EQ(made->GetSocketPath(), u"/run/x.sock");
    EXPECT_EQ(made->GetCompress(), 1);
    EXPECT_EQ(made->GetConnectTimeout(), 5u);
    EXPECT_EQ(made->GetReadWriteTimeout(), 7u);
  }
}

}  // namespace
