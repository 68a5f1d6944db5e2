// One SSH tunnel: a local listening port that forwards to the MySQL server through an SSH
// server. A connection owns one, closed at first.
#pragma once

#include <memory>

#include "core/qv_defs.h"
#include "ssh/ssh_tunnel_exception.h"
#include "ssh/ssh_tunnel_info.h"

class QV_EXPORT CQVSSHTunnel {
 public:
  CQVSSHTunnel();
  // Closes the tunnel if it is open.
  virtual ~CQVSSHTunnel();
  CQVSSHTunnel(const CQVSSHTunnel&) = delete;
  CQVSSHTunnel& operator=(const CQVSSHTunnel&) = delete;

  // Opens the tunnel described by info and returns once it listens; the local port is then
  // info.GetLocalPort(). Throws CQVSSHTunnelException when it cannot be opened.
  void Create(const CQVSSHTunnelInfo& info);
  // Closes an open tunnel; does nothing on a closed one.
  void Free();
  int IsOpen() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
