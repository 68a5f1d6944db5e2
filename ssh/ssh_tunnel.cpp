#include "ssh/ssh_tunnel.h"

// State of an open tunnel. This build has no forwarding, so a tunnel never opens.
struct CQVSSHTunnel::Impl {};

CQVSSHTunnel::CQVSSHTunnel() = default;

CQVSSHTunnel::~CQVSSHTunnel() { Free(); }

void CQVSSHTunnel::Create(const CQVSSHTunnelInfo& info) {
  Free();
  info.SetLocalPort(0);
  throw CQVSSHTunnelException(u"SSH tunnelling is not available in this build",
                              SSHErrNotAvailable);
}

void CQVSSHTunnel::Free() { impl_.reset(); }

int CQVSSHTunnel::IsOpen() const { return impl_ ? 1 : 0; }
