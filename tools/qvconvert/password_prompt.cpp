/*
 * Works on /dev/tty directly: switches echo off, writes the prompt, reads byte by byte up to the
 * line end and puts the saved settings back.
 */
#include "tools/qvconvert/password_prompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "tools/qvconvert/tool_error.h"

std::string PasswordPrompt::Ask(const std::string& prompt) {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0)
    throw ToolError("--ask-password needs a terminal; give the password through a password file or the environment");
  struct termios saved {};
  const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
  if (isTerminal) {
    struct termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // With ECHONL the newline alone is still shown, so the cursor leaves the prompt's line.
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(tty, TCSANOW, &quiet);
  }
  ssize_t ignored = ::write(tty, prompt.data(), prompt.size());
  (void)ignored;
  std::string line;
  char c = 0;
  ssize_t n = 0;
  // A read interrupted by a signal is repeated; end of file or another error ends the line.
  while ((n = ::read(tty, &c, 1)) == 1 || (n < 0 && errno == EINTR)) {
    if (n < 0) continue;
    if (c == '\n' || c == '\r') break;
    line += c;
  }
  if (isTerminal) ::tcsetattr(tty, TCSANOW, &saved);
  ::close(tty);
  return line;
}
