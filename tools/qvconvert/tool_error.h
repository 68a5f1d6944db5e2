// The tool's own failure: one line for the user, ending the run with exit code 1 (or 2 for a
// usage error). Engine failures arrive as CQVException and are reported the same way.
#pragma once

#include <stdexcept>
#include <string>

#include "base/qv_defs.h"

class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message, int exitCode = 1) : std::runtime_error(message), exitCode_(exitCode) {}
  int GetExitCode() const { return exitCode_; }

 private:
  int exitCode_;
};

// The object an engine factory made into `slot`; a failed factory ends the run.
template <class T>
T* Require(HRESULT result, T** slot) {
  // The slot is read after the factory ran: argument order is unspecified.
  T* object = *slot;
  if (result != 0 || !object) throw ToolError("the engine could not make an object");
  return object;
}
