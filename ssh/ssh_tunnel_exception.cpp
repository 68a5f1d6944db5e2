/*
 * Carries a tunnel failure as a number and a text, from which the messages for callers and for
 * standard error are built.
 */
#include "ssh/ssh_tunnel_exception.h"

#include <cstdio>

#include "base/format.h"
#include "base/text.h"

CQVSSHTunnelException::CQVSSHTunnelException(const std::u16string& message, int number)
    : number_(number), message_(message) {}
CQVSSHTunnelException::CQVSSHTunnelException(const CQVSSHTunnelException& other) = default;
CQVSSHTunnelException& CQVSSHTunnelException::operator=(const CQVSSHTunnelException& other) = default;
CQVSSHTunnelException::~CQVSSHTunnelException() = default;

// The window handle is ignored. The text comes from GetErrMessage, so the number is shown as well,
// converted to UTF-8 for the stream.
void CQVSSHTunnelException::DoMessageBox(HWND) const {
  const std::string text = qv::Utf16ToUtf8(GetErrMessage());
  std::fprintf(stderr, "SSH tunnel\n%s\n", text.c_str());
  std::fflush(stderr);
}

int CQVSSHTunnelException::GetErrNumber() const { return number_; }
int CQVSSHTunnelException::GetErrCode() const { return -1; }
std::u16string CQVSSHTunnelException::GetErrString() const { return message_; }

std::u16string CQVSSHTunnelException::GetErrMessage() const {
  return qv::Format(u"SSH tunnel error %d: %s", number_, message_.c_str());
}
