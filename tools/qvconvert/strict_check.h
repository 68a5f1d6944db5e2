// --strict: a run whose description phase gave any warning (Warnings) ends before the target
// is touched, exit 1, naming how many there were.
#pragma once

struct Options;

class StrictCheck {
 public:
  // Throws ToolError when --strict is on and a warning was given; call it once the source is
  // described and before anything is written.
  static void AfterDescription(const Options& options);
};
