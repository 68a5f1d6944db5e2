#include "ssh/ssh_tunnel_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "core/serializer.h"

namespace {

// One flat section in memory, remembering which values were written encoded.
class SectionStore : public CQVSerializer {
 public:
  struct Value {
    std::u16string text;
    int number = 0;
    bool isInt = false;
    int encoded = 0;
  };
  std::map<std::u16string, Value> values;
  int sectionCalls = 0;

  std::vector<std::u16string> GetSectionNames() override { return {}; }
  int HasSection(const std::u16string&) override { return 0; }
  void EnterSection(const std::u16string&, int) override { ++sectionCalls; }
  void LeaveSection() override { ++sectionCalls; }
  void RemoveSection(const std::u16string&) override { ++sectionCalls; }
  int ReadInt(const std::u16string& name, int defaultValue) override {
    auto it = values.find(name);
    return it == values.end() ? defaultValue : it->second.number;
  }
  std::u16string ReadString(const std::u16string& name, const std::u16string& defaultValue,
                            int encoded) override {
    auto it = values.find(name);
    if (it == values.end()) return defaultValue;
    EXPECT_EQ(it->second.encoded, encoded) << "read back with another encoded flag";
    return it->second.text;
  }
  void WriteInt(const std::u16string& name, int value) override {
    values[name] = Value{{}, value, true, 0};
  }
  void WriteString(const std::u16string& name, const std::u16string& value, int encoded) override {
    values[name] = Value{value, 0, false, encoded};
  }
};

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
  SectionStore store;
  FilledInfo().Serialize(&store);
  EXPECT_EQ(store.sectionCalls, 0) << "must stay in the caller's section";
  ASSERT_FALSE(store.values.empty());
  for (const auto& [key, value] : store.values) {
    EXPECT_EQ(key.rfind(u"SSH", 0), 0u) << "key without the SSH prefix";
    const bool secret = value.text == u"s3cr\u00e9t" || value.text == u"key pass";
    EXPECT_EQ(value.encoded, secret ? 1 : 0);
  }
  int secrets = 0;
  for (const auto& [key, value] : store.values) secrets += value.encoded;
  EXPECT_EQ(secrets, 2);

  CQVSSHTunnelInfo back;
  back.UnSerialize(&store);
  EXPECT_EQ(store.sectionCalls, 0);
  ExpectSameSettings(back, FilledInfo());
}

TEST(SSHTunnelInfo, MissingKeysGiveTheDefaults) {
  SectionStore empty;
  CQVSSHTunnelInfo info = FilledInfo();
  info.UnSerialize(&empty);
  ExpectSameSettings(info, CQVSSHTunnelInfo());
}

TEST(SSHTunnelInfo, UnknownAuthenticationKindFallsBackToPassword) {
  SectionStore store;
  CQVSSHTunnelInfo agent;
  agent.SetAuthKind(SSHAuthAgent);
  agent.Serialize(&store);
  CQVSSHTunnelInfo back;
  back.UnSerialize(&store);
  EXPECT_EQ(back.GetAuthKind(), SSHAuthAgent);
  for (auto& [key, value] : store.values)
    if (value.isInt && value.number == SSHAuthAgent) value.number = 99;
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
