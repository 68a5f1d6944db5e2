// The sync of one table: its entries applied in batches, and the sweep of the target's child
// rows a cascade left without their parent. The connections are opened by the caller.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/qvconvert/command_line.h"
#include "tools/qvconvert/live_target.h"
#include "tools/qvconvert/sync_context.h"

namespace qvsync {

// Passes over the entries: an entry that changes while it is applied is read again and applied
// in the next pass.
inline constexpr int kPasses = 10;

// The connections of a run: the source's main one and the target's (targets, at least one),
// and those that only make it faster: source connections reading ahead (readers) with target
// connections beside them (warmers), one that locks a batch's entries while the main one locks
// its rows (locker), one that widens the next batch's entries (widener), and a second pair of
// the main one and the locker that lock and read the next batch while one is written (source2,
// locker2), each null or empty when the servers had no room for it.
struct SyncSessions {
  LiveSession& source;
  const std::vector<std::unique_ptr<LiveSession>>& readers;
  const std::vector<std::unique_ptr<LiveSession>>& warmers;
  const std::vector<std::unique_ptr<LiveSession>>& targets;
  LiveSession* locker;
  LiveSession* widener;
  LiveSession* source2 = nullptr;
  LiveSession* locker2 = nullptr;
};

// Applies every entry of the table (those of the states its options let through); returns how
// many were applied. A group of entries that keeps changing for kPasses passes ends the sync
// (ToolError, "run sync again").
long SyncTable(const Options& options, SyncContext& context, const SyncSessions& sessions, const std::u16string& table);

// Syncs the target's rows of the table that point through a cascading foreign key at a parent
// row the target does not have; returns how many were found.
long SweepOrphans(const Options& options, SyncContext& context, const SyncSessions& sessions,
                  const std::u16string& table);

}  // namespace qvsync
