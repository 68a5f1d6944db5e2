// Asks for a password on the controlling terminal (/dev/tty), with echo off, as the mysql
// client's -p does; standard input and output stay free for the data.
#pragma once

#include <string>

class PasswordPrompt {
 public:
  // Shows the prompt and reads one line. Throws ToolError without a terminal.
  static std::string Ask(const std::string& prompt);
};
