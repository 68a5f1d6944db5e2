#include "ssh/ssh_tunnel.h"

#include <gtest/gtest.h>

#include "ssh/tunnel_library.h"

TEST(SSHTunnel, LibraryStartsAndStops) {
  EXPECT_NE(QVSSHTunnelInit(u"/opt/quivera/lib"), 0);
  EXPECT_NE(QVSSHTunnelInit(u""), 0);
  EXPECT_NE(QVSSHTunnelInit(nullptr), 0);
  QVSSHTunnelDestroy();
}

TEST(SSHTunnel, CreateReportsThatTunnellingIsUnavailable) {
  CQVSSHTunnelInfo info;
  info.SetSSHHost(u"bastion.example.org");
  info.SetSSHUser(u"deploy");
  CQVSSHTunnel tunnel;
  EXPECT_FALSE(tunnel.IsOpen());
  try {
    tunnel.Create(info);
    FAIL() << "no exception";
  } catch (const CQVSSHTunnelException& e) {
    EXPECT_EQ(e.GetErrString(), u"SSH tunnelling is not available in this build");
    EXPECT_EQ(e.GetErrNumber(), SSHErrNotAvailable);
    EXPECT_EQ(e.GetErrMessage(), u"SSH tunnel error 1: SSH tunnelling is not available in this build");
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
    EXPECT_EQ(e.GetErrNumber(), SSHErrNotAvailable);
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
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "SSH tunnel\nSSH tunnel error 5: Host key for bastion changed\n");
}
