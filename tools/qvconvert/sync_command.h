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
// Entries are applied in batches (--batch, default 1000). Nothing is lost on failure: per batch,
// the source rows at the batch's keys and then its entries are locked in a source transaction
// (a writer changing one of them meanwhile waits; the entries are locked while the target is
// written, whose rows at those keys become the source's whatever the entries say), the change is
// written on the target, and only then are the entries that are still as they were read deleted
// and the source transaction committed. A run stopped at any point leaves the entries, and the next run applies
// them again; an entry that changed before it was locked is left for the next pass. Where the
// server can, the locks are taken without waiting: when a writer holds one, the batch goes entry
// by entry and waits for it, so that a sync holding many locks never waits for a writer (and
// cannot deadlock with one). An entry whose state the table's options exclude (SyncInsert,
// SyncUpdate, SyncDrop) is left in history_store. --dry-run prints the target statements and
// changes nothing.
#pragma once

#include "tools/qvconvert/command_line.h"

class SyncCommand {
 public:
  explicit SyncCommand(const Options& options) : options_(options) {}
  int Run();

 private:
  const Options& options_;
};
