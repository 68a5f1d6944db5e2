/*
 * Turns the warnings counted so far into a ToolError when strict is set; with a count of zero, or
 * without strict, it just returns.
 */
#include "tools/qvconvert/strict_check.h"

#include <string>

#include "tools/qvconvert/command_line.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/warnings.h"

void StrictCheck::AfterDescription(const Options& options) {
  const int count = Warnings::Count();
  if (!options.strict || count == 0) return;
  throw ToolError("--strict: the conversion gave " + std::to_string(count) + (count == 1 ? " warning" : " warnings") +
                  " (above); nothing was written");
}
