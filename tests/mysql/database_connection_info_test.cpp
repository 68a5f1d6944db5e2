/*
 * Checks the MySQL connection settings on their own, without a server: defaults, copies, storing
 * and reading back, and the text summary. Filled builds a description whose values differ from the
 * defaults listed in the first test, and ExpectSameSettings compares two descriptions, so a field
 * lost on the way shows up as a difference. The storage tests write to a MemoryStore and read from
 * it, also with a section built by hand. The summary tests depend on the message table: the
 * fixture is used where text is expected, and the last test frees the resource module first.
 */
#include "mysql/database_connection_info.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/enums.h"
#include "core/product_compatibility.h"
#include "engine/messages.h"
#include "tests/support/memory_store.h"
#include "tests/engine/resource_module.h"

namespace {

CQVMySQLDatabaseConnectionInfo Filled() {
  CQVMySQLDatabaseConnectionInfo info;
  info.SetDatabaseName(u"shop");
  info.SetUserName(u"admin");
  info.SetUserPass(u"s3cret!");
  info.SetHostName(u"db.example.org");
  info.SetHostPort(3307);
  info.SetCharSet(u"cp1251");
  info.SetUseSSH(1);
  info.GetSSHInfo().SetSSHHost(u"gate.example.org");
  info.GetSSHInfo().SetSSHUser(u"tunnel");
  info.GetSSHInfo().SetPassword(u"ssh-pass");
  info.SetUseSSL(1);
  // This is a reference into info, so the setters below fill the block that is returned with it.
  CQVSSLInfo& ssl = info.GetSSLInfo();
  ssl.SetCACertificate(u"/etc/ca.pem");
  ssl.SetCipher(u"AES256-SHA");
  ssl.SetClientKey(u"/etc/key.pem");
  ssl.SetClientCertificate(u"/etc/cert.pem");
  ssl.SetCertificateRevocationList(u"/etc/crl.pem");
  ssl.SetUseAuthentication(1);
  return info;
}

// Uses EXPECT throughout, so one run reports every field that differs. The TLS mode, socket path,
// compression and timeouts are not compared, so a pass here says nothing about them.
void ExpectSameSettings(CQVMySQLDatabaseConnectionInfo& a, CQVMySQLDatabaseConnectionInfo& b) {
  EXPECT_EQ(a.GetDatabaseName(), b.GetDatabaseName());
  EXPECT_EQ(a.GetUserName(), b.GetUserName());
  EXPECT_EQ(a.GetUserPass(), b.GetUserPass());
  EXPECT_EQ(a.GetHostName(), b.GetHostName());
  EXPECT_EQ(a.GetHostPort(), b.GetHostPort());
  EXPECT_EQ(a.GetCharSet(), b.GetCharSet());
  EXPECT_EQ(a.GetUseSSH(), b.GetUseSSH());
  EXPECT_EQ(a.GetSSHInfo().GetSSHHost(), b.GetSSHInfo().GetSSHHost());
  EXPECT_EQ(a.GetSSHInfo().GetSSHUser(), b.GetSSHInfo().GetSSHUser());
  EXPECT_EQ(a.GetSSHInfo().GetPassword(), b.GetSSHInfo().GetPassword());
  EXPECT_EQ(a.GetUseSSL(), b.GetUseSSL());
  EXPECT_TRUE(a.GetSSLInfo() == b.GetSSLInfo());
}

TEST(MySQLConnectionInfo, Defaults) {
  CQVMySQLDatabaseConnectionInfo info;
  // Reading through the base shows what code that knows only the general type gets.
  CQVDatabaseConnectionInfo& base = info;
  EXPECT_EQ(base.GetHostName(), u"localhost");
  EXPECT_EQ(base.GetHostPort(), 3306);
  EXPECT_EQ(base.GetCharSet(), u"utf8");
  EXPECT_EQ(info.GetUserName(), u"root");
  EXPECT_EQ(info.GetUserPass(), u"");
  EXPECT_EQ(info.GetDatabaseName(), u"");
  EXPECT_EQ(base.GetUseSSH(), 0);
  EXPECT_EQ(base.GetUseSSL(), 0);
  EXPECT_TRUE(info.GetSSLInfo() == CQVSSLInfo());
  EXPECT_NE(info.GetProductCompatibility(), nullptr);
  EXPECT_EQ(base.GetTriggersVersion(), 1);
  EXPECT_EQ(base.GetDBType(), DBTypeMySQL);
  EXPECT_EQ(base.IsFileWriter(), 0);
  EXPECT_EQ(base.GetHaveBidirectional(), 1);
  EXPECT_EQ(base.GetHaveTriggers(), 1);
  // The dot is part of the name and nothing is cut off at it: "a.b" comes back as "a.b".
  info.SetDatabaseName(u"a.b");
  EXPECT_EQ(base.GetDatabaseNameShort(), u"a.b");
  // The untyped accessors hand out the blocks themselves.
  EXPECT_EQ(base.GetSSHInfoForAll(), &info.GetSSHInfo());
  EXPECT_EQ(base.GetSSLInfoForAll(), &info.GetSSLInfo());
}

TEST(MySQLConnectionInfo, UntypedSetters) {
  CQVMySQLDatabaseConnectionInfo info;
  CQVDatabaseConnectionInfo& base = info;
  CQVSSLInfo ssl;
  ssl.SetCipher(u"DHE-RSA-AES256-SHA");
  ssl.SetUseAuthentication(1);
  base.SetSSLInfo(&ssl);
  EXPECT_TRUE(info.GetSSLInfo() == ssl);
  CQVSSHTunnelInfo ssh;
  ssh.SetSSHHost(u"jump");
  base.SetSSHInfo(&ssh);
  EXPECT_EQ(info.GetSSHInfo().GetSSHHost(), u"jump");
  // Null is ignored and does not reset the blocks: the last two checks still find the cipher block
  // and the host "jump" set above.
  base.SetSSLInfo(nullptr);
  base.SetSSHInfo(nullptr);
  EXPECT_TRUE(info.GetSSLInfo() == ssl);
  EXPECT_EQ(info.GetSSHInfo().GetSSHHost(), u"jump");
}

TEST(MySQLConnectionInfo, CopiesAndClones) {
  CQVMySQLDatabaseConnectionInfo source = Filled();
  // Clone returns a raw pointer that the caller owns, hence the unique_ptr.
  std::unique_ptr<CQVDatabaseConnectionInfo> clone(source.Clone());
  auto* copy = dynamic_cast<CQVMySQLDatabaseConnectionInfo*>(clone.get());
  ASSERT_NE(copy, nullptr);
  ExpectSameSettings(source, *copy);
  EXPECT_EQ(copy->GetProductCompatibility(), source.GetProductCompatibility());
  // Changes to the clone must not reach the source, nested block included: with a shared SSL block
  // the source's cipher would now read "x".
  copy->SetHostName(u"other");
  copy->GetSSLInfo().SetCipher(u"x");
  EXPECT_EQ(source.GetHostName(), u"db.example.org");
  EXPECT_EQ(source.GetSSLInfo().GetCipher(), u"AES256-SHA");

  // Assignment through the base's virtual operator copies the MySQL members too.
  CQVMySQLDatabaseConnectionInfo target;
  static_cast<CQVDatabaseConnectionInfo&>(target) = static_cast<CQVDatabaseConnectionInfo&>(source);
  ExpectSameSettings(source, target);
  CQVMySQLDatabaseConnectionInfo assigned;
  assigned = source;
  ExpectSameSettings(source, assigned);
}

TEST(MySQLConnectionInfo, SettingsRoundTrip) {
  CQVMySQLDatabaseConnectionInfo source = Filled();
  qvtest::MemoryStore store;
  source.Serialize(&store);
  // A depth of zero means that Serialize left each section it entered, so the lookup and
  // UnSerialize below start from the root.
  EXPECT_EQ(store.Depth(), 0u);
  const auto* mysql = store.At({u"MySQL"});
  ASSERT_NE(mysql, nullptr);
  EXPECT_EQ(mysql->strings.at(u"HostName"), u"db.example.org");
  EXPECT_EQ(mysql->ints.at(u"HostPort"), 3307);
  EXPECT_EQ(mysql->strings.at(u"CharSet"), u"cp1251");
  EXPECT_EQ(mysql->ints.at(u"Use SSH"), 1);
  EXPECT_EQ(mysql->ints.at(u"UseSSL"), 1);
  EXPECT_NE(mysql->Child(u"SSL"), nullptr);
  // Secrets are never stored as plain text.
  EXPECT_FALSE(store.ContainsText(u"s3cret!"));
  // Both passwords still come back equal in the comparison below, so they are stored in a form
  // that can be reversed, not dropped or hashed.
  EXPECT_FALSE(store.ContainsText(u"ssh-pass"));

  CQVMySQLDatabaseConnectionInfo back;
  back.UnSerialize(&store);
  EXPECT_EQ(store.Depth(), 0u);
  ExpectSameSettings(source, back);
}

TEST(MySQLConnectionInfo, MissingKeysReadAsEmpty) {
  qvtest::MemoryStore store;
  // Builds a section by hand that holds the port and nothing else, so the other reads meet absent
  // keys.
  store.EnterSection(u"MySQL", 1);
  store.WriteInt(u"HostPort", 3310);
  store.LeaveSection();
  CQVMySQLDatabaseConnectionInfo info;
  info.GetSSLInfo().SetCipher(u"kept");
  info.UnSerialize(&store);
  // An absent key overwrites the default instead of keeping it: the host goes from "localhost" to
  // empty text, and absent numbers read as 0.
  EXPECT_EQ(info.GetHostName(), u"");
  EXPECT_EQ(info.GetCharSet(), u"");
  EXPECT_EQ(info.GetHostPort(), 3310);
  EXPECT_EQ(info.GetUseSSH(), 0);
  EXPECT_EQ(info.GetUseSSL(), 0);
  // Without an "SSL" section the block keeps what it had.
  EXPECT_EQ(info.GetSSLInfo().GetCipher(), u"kept");
}

// The character set is read back through the virtual setter, so a derived description sees it.
TEST(MySQLConnectionInfo, CharSetReadThroughVirtualSetter) {
  // The assignment operator generated for Upper would hide the overloads of its base; the using
  // declaration keeps them visible.
  struct Upper : CQVMySQLDatabaseConnectionInfo {
    using CQVMySQLDatabaseConnectionInfo::operator=;
    // The brackets count the passes through this override: "[latin2]" means exactly one, while
    // "latin2" would mean that reading went round it.
    void SetCharSet(const std::u16string& c) override { CQVMySQLDatabaseConnectionInfo::SetCharSet(u"[" + c + u"]"); }
  };
  CQVMySQLDatabaseConnectionInfo source;
  source.SetCharSet(u"latin2");
  qvtest::MemoryStore store;
  source.Serialize(&store);
  Upper back;
  back.UnSerialize(&store);
  EXPECT_EQ(back.GetCharSet(), u"[latin2]");
}

using MySQLConnectionSummary = qvtest::WithMessages;

TEST_F(MySQLConnectionSummary, ShowsWhetherAPasswordIsSetNeverThePassword) {
  CQVMySQLDatabaseConnectionInfo info = Filled();
  // The whole text is compared, line ends included: the lines up to Database end in CR LF, while
  // the breaks before Use SSH and Use SSL are a bare LF.
  const std::u16string expected =
      u"-- MySQL database --\r\nHost: db.example.org\r\nPort: 3307\r\nUser: admin\r\n"
      u"Password: Yes\r\nDatabase: shop\r\nCharSet: cp1251\nUse SSH: Yes\nUse SSL: Yes";
  EXPECT_EQ(info.GetDatabaseConnectionInfo(), expected);
  EXPECT_EQ(info.GetDatabaseConnectionInfo().find(u"s3cret"), std::u16string::npos);

  CQVMySQLDatabaseConnectionInfo fresh;
  EXPECT_EQ(fresh.GetDatabaseConnectionInfo(),
            u"-- MySQL database --\r\nHost: localhost\r\nPort: 3306\r\nUser: root\r\n"
            u"Password: No\r\nDatabase: \r\nCharSet: utf8\nUse SSH: No\nUse SSL: No");
}

TEST(MySQLConnectionInfoNoMessages, SummaryIsEmptyWithoutMessageTable) {
  // Frees the table first, so the result does not depend on whether an earlier test loaded one.
  qv::FreeResourceModule();
  CQVMySQLDatabaseConnectionInfo info = Filled();
  EXPECT_EQ(info.GetDatabaseConnectionInfo(), u"");
}

}  // namespace
