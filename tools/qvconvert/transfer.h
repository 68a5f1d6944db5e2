// One transfer from a source into a target, in the order that loads whatever the foreign
// keys: existing tables checked (all of them, before anything is changed), dropped with
// --overwrite (referencing tables first), tables created with their indexes, rows copied
// table by table (over --jobs sessions in parallel where the target has them), then the
// foreign keys, then the views.
#pragma once

#include "tools/qvconvert/command_line.h"

class Source;
class Target;
class Progress;

class Transfer {
 public:
  Transfer(const Options& options, Source& source, Target& target);
  // Throws on the first failure (CQVException from the engine, ToolError of the tool).
  void Run();

 private:
  const Options& options_;
  Source& source_;
  Target& target_;
};
