// qvconvert track / untrack: the change-tracking triggers of MySQL tables. track creates
// history_store when it is missing and the insert, update and delete triggers of each table
// (every table but history_store itself, or those of --tables); a table without primary key
// or unique index is refused before anything is created. untrack drops the triggers and then
// history_store, once no table has triggers left and it holds no entry still to be synced.
#pragma once

#include "tools/qvconvert/command_line.h"

class TrackCommand {
 public:
  explicit TrackCommand(const Options& options) : options_(options) {}
  int Track();
  int Untrack();

 private:
  const Options& options_;
};
