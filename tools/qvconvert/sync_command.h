// qvconvert sync: applies to the target what the source's history_store recorded since the
// last sync, table by table (--tables, else every table with entries).
//
// An entry names a row by two key texts: where it is now on the source (pk_date_src) and where
// it was at the last sync, which is where the target has it (pk_date_dest). Applying an entry
// makes the target's rows at both keys what the source's rows at those keys are now: rows at
// keys where the source has none are deleted, a row whose key changed is moved (the target's
// row at the old key is updated to the source's row), and the source's rows are written with
// INSERT ... ON DUPLICATE KEY UPDATE; never REPLACE, whose delete would run the target's ON
// DELETE CASCADE. The target's sessions run without foreign-key checks, so no cascade or
// restriction of the target acts; what the source's cascades changed (no trigger runs for it)
// is followed through the source's cascading foreign keys. A target row holding a unique value
// a written row takes is synced with it. Applying an entry twice gives the same target as once,
// and entries may be applied in any order, key swaps included. The source must be tracked
// (history_store); triggers of the target on the tables written must leave the sync's sessions
// (@qvconvert_sync set) alone, or the sync refuses to start. It reports per table what it
// inserted, updated, deleted and moved, and a summary line.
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
// writer. While a batch's rows are written, the next batch is locked and read on a second pair
// of source connections, once the batch being written has removed its entries, without waiting
// for any lock (one held makes it wait for its turn). An entry whose state the table's options exclude (SyncInsert, SyncUpdate, SyncDrop)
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
