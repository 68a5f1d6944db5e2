// The entries of history_store as qvconvert sync reads them, and how it groups them: entries
// that name a common key form a group, groups form batches, and a batch's keys are parsed a
// statement's worth at a time. Pure code, without a server.
#pragma once

#include <string>
#include <vector>

#include "tools/qvconvert/key_text.h"

namespace qvsync {

// One entry: its time mark, the row's key now (src) and at the last sync (dest), its state
// (1 inserted, 2 updated, 3 deleted).
struct Entry {
  std::u16string timeMark, src, dest;
  int state = 0;
  bool operator==(const Entry&) const = default;
};

// A batch whose entries were widened ahead of its turn: those of its groups still as read, and
// the others.
struct Widened {
  std::vector<Entry> entries, left;
};

// Keys parsed, a statement's worth per group.
struct KeyGroup {
  std::vector<std::u16string> texts;
  std::vector<KeyValues> keys;
};

// The key texts sorted, each once, parsed into the key columns' values, kKeysPerStatement per
// group.
std::vector<KeyGroup> KeyGroupsOf(std::vector<std::u16string> texts, const std::vector<std::u16string>& columns);
// The batch's keys (every src and dest key once), as KeyGroupsOf gives them.
std::vector<KeyGroup> EntryKeyGroups(const std::vector<Entry>& batch, const std::vector<std::u16string>& columns);

// The entries split into groups that share no key: two entries naming one key (as src or
// dest) are in one group. Together the entries of a group say what the target holds at its
// keys; the target's rows at a key are written only with every entry that names the key,
// and those entries are forgotten with that write. An entry left behind would still speak
// of the target's rows there as they were: one in state 1, say, that the target has none,
// and a delete of its row would then drop it with the row the write put on the target.
// Groups keep the order in which their first entries come.
std::vector<std::vector<Entry>> Groups(const std::vector<Entry>& entries);
// The same, taking the entries over.
std::vector<std::vector<Entry>> Groups(std::vector<Entry>&& entries);

// Whole groups, in order, into batches of at most `size` entries (a group larger than that is
// a batch of its own): a group is never split over two batches. The first batch takes at most
// `first` entries and each one after it twice as many as the one before, up to `size`, so that
// the first batch is ready soon (its entries, and the next batch's, are widened before it is
// written).
std::vector<std::vector<Entry>> Batches(std::vector<std::vector<Entry>> groups, size_t size, size_t first);

// The entries of the groups of `read` that are all still as they were read, with no entry
// added at their keys, by the entries locked now (`current`); the others go to `left`. An entry
// of a state `enabled` leaves out (index 1 to 3) is never applied: it does not hold a group
// back (one of the group's own that turned into such a state is missed).
std::vector<Entry> Unchanged(const std::vector<Entry>& read, const std::vector<Entry>& current, const bool enabled[4],
                             std::vector<Entry>& left);

// Whether an entry says less than "make the target's rows at my keys what the source has":
// state 1 (the target has no row for this one) and state 2 from another key (the target's
// row is at the old key only). A writer's change after a sync wrote the target but did not
// forget the entries (a sync stopped in between) would be recorded on what the entry says:
// a delete of an inserted row drops its entry, while the target has the row by then.
bool Narrow(const Entry& entry);

}  // namespace qvsync
