// The tool's own failure: one line for the user, ending the run with exit code 1 (or 2 for a
// usage error). Engine failures arrive as CQVException and are reported the same way.
#pragma once

#include <stdexcept>
#include <string>

class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message, int exitCode = 1)
      : std::runtime_error(message), exitCode_(exitCode) {}
  int GetExitCode() const { return exitCode_; }

 private:
  int exitCode_;
};
