#include "ssh/ssh_tunnel_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "base/text.h"
#include "tests/support/memory_store.h"

namespace {

CQVSSHTunnelInfo FilledInfo() {
  CQVSSHTunnelInfo info;
  info.SetSSHHost(u"bastion.example.org");
  info.SetSSHPort(2222);
  info.SetSSHUser(u"deploy");
  info.SetAuthKind(SSHAuthPrivateKey);
  info.SetPassword(u"s3cr\u00e9t");
  info.SetKeyFile(u"/home/deploy/.ssh/id_ed25519");
  info.SetPassphrase(u"key pass");
  info.SetKnownHostsFile(u"/etc/ssh/ssh_known_hosts");
  info.SetRemoteHost(u"db.internal");
  info.SetRemotePort(3307);
  return info;
}

void ExpectSameSettings(const CQVSSHTunnelInfo& a, const CQVSSHTunnelInfo& b) {
  EXPECT_EQ(a.GetSSHHost(), b.GetSSHHost());
  EXPECT_EQ(a.GetSSHPort(), b.GetSSHPort());
  EXPECT_EQ(a.GetSSHUser(), b.GetSSHUser());
  EXPECT_EQ(a.GetAuthKind(), b.GetAuthKind());
  EXPECT_EQ(a.GetPassword(), b.GetPassword());
  EXPECT_EQ(a.GetKeyFile(), b.GetKeyFile());
  EXPECT_EQ(a.GetPassphrase(), b.GetPassphrase());
  EXPECT_EQ(a.GetKnownHostsFile(), b.GetKnownHostsFile());
  EXPECT_EQ(a.GetRemoteHost(), b.GetRemoteHost());
  EXPECT_EQ(a.GetRemotePort(), b.GetRemotePort());
}

}  // namespace

TEST(SSHTunnelInfo, Defaults) {
  const CQVSSHTunnelInfo info;
  EXPECT_EQ(info.GetSSHHost(), u"");
  EXPECT_EQ(info.GetSSHPort(), 22);
  EXPECT_EQ(info.GetSSHUser(), u"");
  EXPECT_EQ(info.GetAuthKind(), SSHAuthPassword);
  EXPECT_EQ(info.GetPassword(), u"");
  EXPECT_EQ(info.GetKeyFile(), u"");
  EXPECT_EQ(info.GetPassphrase(), u"");
  EXPECT_EQ(info.GetKnownHostsFile(), u"~/.ssh/known_hosts");
  EXPECT_EQ(info.GetRemoteHost(), u"127.0.0.1");
  EXPECT_EQ(info.GetRemotePort(), 3306);
  EXPECT_EQ(info.GetLocalPort(), 0);
}

TEST(SSHTunnelInfo, CopiesAreWholeAndIndependent) {
  const CQVSSHTunnelInfo original = FilledInfo();
  CQVSSHTunnelInfo copy(original);
  ExpectSameSettings(copy, original);
  CQVSSHTunnelInfo assigned;
  assigned = original;
  ExpectSameSettings(assigned, original);
  copy.SetPassword(u"other");
  EXPECT_EQ(original.GetPassword(), u"s3cr\u00e9t");
}

TEST(SSHTunnelInfo, SerializesIntoTheCurrentSectionWithSecretsEncoded) {
  qvtest::MemoryStore store;
  FilledInfo().Serialize(&store);
  EXPECT_EQ(store.SectionCalls(), 0) << "must stay in the caller's section";
  const qvtest::MemoryStore::Section& root = store.Root();
  ASSERT_FALSE(root.ints.empty() && root.strings.empty());
  for (const auto& [key, value] : root.ints) EXPECT_EQ(key.rfind(u"SSH", 0), 0u) << "key without the SSH prefix";
  int secrets = 0;
  for (const auto& [key, stored] : root.strings) {
    EXPECT_EQ(key.rfind(u"SSH", 0), 0u) << "key without the SSH prefix";
    const bool encoded = root.encoded.at(key);
    const std::u16string text = store.ReadString(key, u"", encoded ? 1 : 0);
    const bool secret = text == u"s3cr\u00e9t" || text == u"key pass";
    EXPECT_EQ(encoded, secret) << qv::Utf16ToUtf8(key);
    secrets += encoded ? 1 : 0;
  }
  EXPECT_EQ(secrets, 2);

  // The store scrambles encoded values: a value read back with another encoded flag than it
  // was written with comes back changed.
  CQVSSHTunnelInfo back;
  back.UnSerialize(&store);
  EXPECT_EQ(store.SectionCalls(), 0);
  ExpectSameSettings(back, FilledInfo());
}

TEST(SSHTunnelInfo, MissingKeysGiveTheDefaults) {
  qvtest::MemoryStore empty;
  CQVSSHTunnelInfo info = FilledInfo();
  info.UnSerialize(&empty);
  ExpectSameSettings(info, CQVSSHTunnelInfo());
}

TEST(SSHTunnelInfo, UnknownAuthenticationKindFallsBackToPassword) {
  qvtest::MemoryStore store;
  CQVSSHTunnelInfo agent;
  agent.SetAuthKind(SSHAuthAgent);
  agent.Serialize(&store);
  CQVSSHTunnelInfo back;
  back.UnSerialize(&store);
  EXPECT_EQ(back.GetAuthKind(), SSHAuthAgent);
  for (auto& [key, value] : store.Root().ints)
    if (value == SSHAuthAgent) value = 99;
  back.UnSerialize(&store);
  EXPECT_EQ(back.GetAuthKind(), SSHAuthPassword);
}

TEST(SSHTunnelInfo, KnownHostsPathExpandsTheHomeFolder) {
  const char* old = ::getenv("HOME");
  const std::string saved = old ? old : "";
  ::setenv("HOME", "/home/deploy", 1);
  CQVSSHTunnelInfo info;
  EXPECT_EQ(info.GetKnownHostsPath(), u"/home/deploy/.ssh/known_hosts");
  info.SetKnownHostsFile(u"/etc/ssh/ssh_known_hosts");
  EXPECT_EQ(info.GetKnownHostsPath(), u"/etc/ssh/ssh_known_hosts");
  info.SetKnownHostsFile(u"~other/known_hosts");
  EXPECT_EQ(info.GetKnownHostsPath(), u"~other/known_hosts");
  if (old)
    ::setenv("HOME", saved.c_str(), 1);
  else
    ::unsetenv("HOME");
}
