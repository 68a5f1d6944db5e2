#include "ssh/ssh_tunnel.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

#include "base/text.h"
#include "ssh/tunnel_library.h"

namespace {

// A port on 127.0.0.1 where nothing listens (taken from the system, then released).
long ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  EXPECT_TRUE(bound) << "no free port";
  return bound ? ntohs(address.sin_port) : 0;
}

CQVSSHTunnelInfo ValidInfo() {
  CQVSSHTunnelInfo info;
  info.SetSSHHost(u"127.0.0.1");
  info.SetSSHPort(ClosedPort());
  info.SetSSHUser(u"deploy");
  info.SetPassword(u"pa55-secret");
  info.SetKnownHostsFile(u"/nonexistent/known_hosts");
  return info;
}

}  // namespace

TEST(SSHTunnel, LibraryStartsAndStops) {
  EXPECT_NE(QVSSHTunnelInit(u"/opt/quivera/lib"), 0);
  EXPECT_NE(QVSSHTunnelInit(u""), 0);
  EXPECT_NE(QVSSHTunnelInit(nullptr), 0);
  QVSSHTunnelDestroy();
  QVSSHTunnelDestroy();
  QVSSHTunnelDestroy();
  // More stops than starts leave the library usable.
  QVSSHTunnelDestroy();
  EXPECT_NE(QVSSHTunnelInit(u""), 0);
  QVSSHTunnelDestroy();
}

TEST(SSHTunnel, UnusableSettingsAreRefusedBeforeConnecting) {
  struct Case {
    const char* name;
    std::function<void(CQVSSHTunnelInfo&)> setup;
    const char16_t* text;
  };
  const Case cases[] = {
      {"no host", [](CQVSSHTunnelInfo& i) { i.SetSSHHost(u"  "); }, u"The SSH tunnel settings name no SSH server"},
      {"port 0", [](CQVSSHTunnelInfo& i) { i.SetSSHPort(0); }, u"The SSH server port 0 is not a valid TCP port"},
      {"port too large", [](CQVSSHTunnelInfo& i) { i.SetSSHPort(65536); },
       u"The SSH server port 65536 is not a valid TCP port"},
      {"no remote host", [](CQVSSHTunnelInfo& i) { i.SetRemoteHost(u""); },
       u"The SSH tunnel settings name no MySQL server to forward to"},
      {"remote port negative", [](CQVSSHTunnelInfo& i) { i.SetRemotePort(-1); },
       u"The MySQL server port -1 behind the SSH server is not a valid TCP port"},
      {"key login without key",
       [](CQVSSHTunnelInfo& i) {
         i.SetAuthKind(SSHAuthPrivateKey);
         i.SetKeyFile(u"");
       },
       u"SSH login with a private key is chosen, but no private-key file is named"},
      {"no known-hosts file", [](CQVSSHTunnelInfo& i) { i.SetKnownHostsFile(u""); },
       u"The SSH tunnel settings name no known-hosts file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CQVSSHTunnelInfo info = ValidInfo();
    c.setup(info);
    CQVSSHTunnel tunnel;
    try {
      tunnel.Create(info);
      ADD_FAILURE() << "no exception";
    } catch (const CQVSSHTunnelException& e) {
      EXPECT_EQ(e.GetErrNumber(), SSHErrBadSettings);
      EXPECT_EQ(e.GetErrString(), c.text);
    }
    EXPECT_FALSE(tunnel.IsOpen());
    EXPECT_EQ(info.GetLocalPort(), 0);
  }
}

TEST(SSHTunnel, UnreachableServerIsAConnectFailure) {
  CQVSSHTunnelInfo info = ValidInfo();
  CQVSSHTunnel tunnel;
  try {
    tunnel.Create(info);
    FAIL() << "no exception";
  } catch (const CQVSSHTunnelException& e) {
    EXPECT_EQ(e.GetErrNumber(), SSHErrConnect);
    const std::u16string expected =
        u"Could not connect to the SSH server 127.0.0.1:" + qv::Utf8ToUtf16(std::to_string(info.GetSSHPort())) + u": ";
    EXPECT_EQ(e.GetErrString().substr(0, expected.size()), expected) << qv::Utf16ToUtf8(e.GetErrString());
    EXPECT_EQ(qv::Utf16ToUtf8(e.GetErrMessage()).find("pa55-secret"), std::string::npos);
  }
  EXPECT_FALSE(tunnel.IsOpen());
  EXPECT_EQ(info.GetLocalPort(), 0);
  tunnel.Free();
  tunnel.Free();
}

TEST(SSHTunnel, ExceptionIsAnEngineException) {
  try {
    CQVSSHTunnel().Create(CQVSSHTunnelInfo());
  } catch (const CQVException& e) {
    EXPECT_EQ(e.GetErrNumber(), SSHErrBadSettings);
    EXPECT_EQ(e.GetErrCode(), -1);
    return;
  }
  FAIL() << "not caught as CQVException";
}

TEST(SSHTunnel, ExceptionCopies) {
  const CQVSSHTunnelException e(u"Host key for bastion changed", SSHErrHostKey);
  CQVSSHTunnelException copy(e);
  EXPECT_EQ(copy.GetErrString(), u"Host key for bastion changed");
  EXPECT_EQ(copy.GetErrNumber(), SSHErrHostKey);
  CQVSSHTunnelException assigned(u"", 0);
  assigned = e;
  EXPECT_EQ(assigned.GetErrNumber(), SSHErrHostKey);
  ::testing::internal::CaptureStderr();
  e.DoMessageBox(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "SSH tunnel\nSSH tunnel error 5: Host key for bastion changed\n");
}
