// SSH tunnel settings and tunnelled connections as a host sees them: the exported factories,
// the engine-neutral base classes, the host's JSON settings store.
#include <gtest/gtest.h>

#include <string>

#include "core/database_connection.h"
#include "core/database_connection_info.h"
#include "base/text.h"
#include "engine/QVCoreMySQL"
#include "engine/exception.h"
#include "settings/json_serializer.h"
#include "ssh/ssh_tunnel_exception.h"
#include "ssh/ssh_tunnel_info.h"
#include "tests/support/engine_host.h"
#include "tests/support/temp_folder.h"
#include "tests/ssh/ssh_test_env.h"

using qvtest::Ssh;
using qvtest::W;

namespace {

class SSHHost : public qvtest::EngineHost {};

CQVSSHTunnelInfo& TunnelOf(CQVDatabaseConnectionInfo* info) {
  return *static_cast<CQVSSHTunnelInfo*>(info->GetSSHInfoForAll());
}

}  // namespace

// The host stores settings with a tunnel, reads them back and connects through the tunnel;
// the SSH password and key passphrase never reach the file as plain text.
TEST_F(SSHHost, StoredTunnelSettingsConnect) {
  QV_REQUIRE_SSH();
  const auto& server = qvtest::Server();
  qvtest::TempFolder folder;
  const std::u16string sshPassword = u"qv-ssh-pass-\u00e9-7d1f";
  const std::u16string passphrase = W(Ssh().passphrase);

  CQVDatabaseConnectionInfo* info = nullptr;
  ASSERT_EQ(GetDBConnectInfo(&info), 0);
  info->SetHostName(u"no-such-host.invalid");
  info->SetHostPort(1);
  info->SetCharSet(u"utf8mb4");
  info->SetUserName(W(server.user));
  info->SetUserPass(W(server.password));
  info->SetUseSSH(1);
  TunnelOf(info) = qvtest::KeyTunnelInfo();
  TunnelOf(info).SetKeyFile(W(Ssh().keyWithPassphrase));
  TunnelOf(info).SetPassphrase(passphrase);
  TunnelOf(info).SetPassword(sshPassword);
  {
    CQVJsonSerializer store(folder / "settings.json", folder / "settings.key");
    info->Serialize(&store);
    store.Save();
  }
  const std::string file = qvtest::ReadBytes(folder / "settings.json");
  EXPECT_NE(file.find(Ssh().keyWithPassphrase), std::string::npos) << "no tunnel settings stored";
  EXPECT_EQ(file.find(qv::Utf16ToUtf8(sshPassword)), std::string::npos);
  EXPECT_EQ(file.find(Ssh().passphrase), std::string::npos);
  EXPECT_EQ(FreeDBConnectInfo(&info), 0);

  CQVDatabaseConnectionInfo* stored = nullptr;
  ASSERT_EQ(GetDBConnectInfo(&stored), 0);
  {
    CQVJsonSerializer store(folder / "settings.json", folder / "settings.key");
    store.Load();
    stored->UnSerialize(&store);
  }
  EXPECT_EQ(stored->GetUseSSH(), 1);
  EXPECT_EQ(TunnelOf(stored).GetPassword(), sshPassword);
  EXPECT_EQ(TunnelOf(stored).GetPassphrase(), passphrase);
  EXPECT_EQ(TunnelOf(stored).GetSSHPort(), Ssh().port);
  EXPECT_EQ(TunnelOf(stored).GetRemotePort(), static_cast<long>(server.port));

  CQVDatabaseConnection* connection = nullptr;
  ASSERT_EQ(GetDBConnect(&connection), 0);
  try {
    connection->Create(stored);
  } catch (const CQVException& e) {
    FAIL() << e.GetErrNumber() << ": " << qv::Utf16ToUtf8(e.GetErrString());
  }
  EXPECT_EQ(connection->ExistDB(u"mysql"), 1);
  EXPECT_GT(TunnelOf(stored).GetLocalPort(), 0);

  // The same connection again with a known-hosts file that does not know the server.
  TunnelOf(stored).SetKnownHostsFile(W(Ssh().knownHostsUnknown));
  try {
    connection->Create(stored);
    ADD_FAILURE() << "connected past an unknown host key";
  } catch (const CQVException& e) {
    EXPECT_EQ(e.GetErrNumber(), -6);
    EXPECT_EQ(e.GetErrCode(), SSHErrHostKey);
    EXPECT_NE(e.GetErrString().find(u"is not listed in the known-hosts file"), std::u16string::npos);
  }
  EXPECT_EQ(connection->GetDatabaseConnectionInfo(), nullptr);
  EXPECT_EQ(FreeDBConnect(&connection), 0);
  EXPECT_EQ(FreeDBConnectInfo(&stored), 0);
}
