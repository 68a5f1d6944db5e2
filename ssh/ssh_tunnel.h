// One SSH tunnel: a local listening port that forwards to the MySQL server through an SSH
// server. A connection owns one, closed at first.
#pragma once

#include <memory>

#include "base/qv_defs.h"
#include "ssh/ssh_tunnel_exception.h"
#include "ssh/ssh_tunnel_info.h"

class QV_EXPORT CQVSSHTunnel {
 public:
  CQVSSHTunnel();
  // Closes the tunnel if it is open.
  virtual ~CQVSSHTunnel();
  CQVSSHTunnel(const CQVSSHTunnel&) = delete;
  CQVSSHTunnel& operator=(const CQVSSHTunnel&) = delete;

  // Closes any open tunnel, then opens the one described by info: connects to the SSH
  // server, accepts its host key only when info's known-hosts file lists it for that host and
  // port, logs in, and listens on a free port of 127.0.0.1, from where a thread of the tunnel
  // carries every accepted connection over its own channel to the remote MySQL host and port.
  // Returns once it listens; the local port is then info.GetLocalPort(). Throws
  // CQVSSHTunnelException (number from SSHTunnelErrors, text without any secret) when the
  // tunnel cannot be opened; nothing is left listening then and the local port stays 0.
  void Create(const CQVSSHTunnelInfo& info);
  // Closes an open tunnel: stops listening, ends the forwarding thread, closes every forwarded
  // connection (a statement still running on one ends with a lost-connection error) and the
  // SSH session. Returns promptly; does nothing on a closed tunnel.
  void Free();
  // 1 while the tunnel forwards; 0 before Create, after Free, or once the SSH session failed.
  int IsOpen() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
