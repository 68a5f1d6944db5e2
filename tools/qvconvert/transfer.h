// One transfer from a source into a target, in the order that loads whatever the foreign
// keys: existing tables checked (all of them, before anything is changed), dropped with
// --overwrite (referencing tables first), tables created with their indexes, rows copied
// table by table (over --jobs sessions in parallel where the target has them), then the
// foreign keys, then the views. On a live target the tables are made and filled under names
// of the run's own and put in place together once every row is in (StagedTables), the old
// ones of --overwrite moved aside and dropped only then; a run that fails or is stopped before
// drops what it made.
#pragma once

#include <memory>

#include "tools/qvconvert/command_line.h"

class Source;
class Target;
class Progress;
class StagedTables;

class Transfer {
 public:
  Transfer(const Options& options, Source& source, Target& target);
  ~Transfer();
  // Throws on the first failure (CQVException from the engine, ToolError of the tool).
  void Run();

 private:
  void Steps();

  const Options& options_;
  Source& source_;
  Target& target_;
  // The tables made on a live target until they are in place (null for a script and with
  // --no-structure).
  std::unique_ptr<StagedTables> staged_;
};
