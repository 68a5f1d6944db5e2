// qvconvert sync: applies to the target what the source's history_store recorded since the
// last sync, table by table (--tables, else every table with entries).
//
// An entry names a row by two key texts: where it is now on the source (pk_date_src) and where
// it was at the last sync, which is where the target has it (pk_date_dest). Applying an entry
// makes the target's rows at both keys what the source's rows at those keys are now: the rows
// there are deleted and the source's rows written again (REPLACE, so that a row still holding
// a unique value another changed row gives up cannot block it). That covers the three states:
// an insert (1) writes the source row, an update (2) moves the row from the dest key to the
// src key with its new values, a delete (3) leaves no row at the dest key. Applying an entry
// twice gives the same target as once, and entries may be applied in any order, key swaps
// included.
//
// Entries are applied in batches (--batch, default 1000) of whole groups: entries that name a
// common key (as src or dest) together say what the target holds there, so the target's rows at
// a key are written only with every entry naming it, and those entries are forgotten with that
// write. Nothing is lost on failure: per batch, the source rows at the batch's keys and the
// entries at those keys are locked (a writer changing one of them meanwhile waits), the groups
// whose entries are all as they were read are written on the target, and only then are their
// entries deleted and the source transactions committed. A run stopped at any point leaves the
// entries, and the next run applies them again; a group that changed before it was locked is
// left for the next pass. Where the server can, the locks are taken without waiting (rows and
// entries side by side on two connections): when a writer holds one, the batch goes group by
// group, the free ones first, and waits only for the held ones, taking rows, then entries, in
// one transaction as a writer's trigger does; so a sync holding many locks never waits for a
// writer. An entry whose state the table's options exclude (SyncInsert, SyncUpdate, SyncDrop)
// is left in history_store. --dry-run prints the target statements and changes nothing.
#pragma once

#include "tools/qvconvert/command_line.h"

class SyncCommand {
 public:
  explicit SyncCommand(const Options& options) : options_(options) {}
  int Run();

 private:
  const Options& options_;
};
