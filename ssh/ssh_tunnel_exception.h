// The failure the SSH-tunnel library reports when a tunnel cannot be opened.
//
// The engine catches it by type and rethrows its text and number as a CQVMySQLException
// (number -6, code = GetErrNumber()).
#pragma once

#include <string>

#include "base/qv_defs.h"
#include "engine/exception.h"

// Error numbers of the tunnel library.
enum SSHTunnelErrors : int {
  SSHErrNotAvailable = 1,  // tunnelling is not part of the build
  SSHErrNotStarted = 2,    // the library is not started
  SSHErrBadSettings = 3,   // the settings cannot describe a tunnel (no host, bad port, ...)
  SSHErrConnect = 4,       // the SSH server cannot be reached
  SSHErrHostKey = 5,       // the server's host key is not the one the known-hosts file lists
  SSHErrAuth = 6,          // the login failed, or the key file cannot be used
  SSHErrListen = 7,        // no local port to listen on
  SSHErrForward = 8,       // forwarding cannot be started
};

class QV_EXPORT CQVSSHTunnelException : public CQVException {
 public:
  CQVSSHTunnelException(const std::u16string& message, int number);
  CQVSSHTunnelException(const CQVSSHTunnelException& other);
  CQVSSHTunnelException& operator=(const CQVSSHTunnelException& other);
  ~CQVSSHTunnelException() override;

  // Writes title and text to standard error; the tunnel library has no window of its own.
  void DoMessageBox(HWND parent) const override;
  int GetErrNumber() const override;
  // Always -1: the number says everything.
  int GetErrCode() const override;
  std::u16string GetErrString() const override;
  // "SSH tunnel error %d: %s" with the number and the text.
  std::u16string GetErrMessage() const override;

 private:
  int number_;
  std::u16string message_;
};
