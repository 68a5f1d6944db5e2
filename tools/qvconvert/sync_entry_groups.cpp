/*
 * Links entries through shared keys with a union-find over views of their key texts, and uses the
 * group numbers that come out both to split entries for batching and to tell which groups still
 * stand once their entries are read again. Groups runs first and its result goes to Batches, which
 * moves whole groups along. EntryKeyGroups turns one batch into the parsed keys that statements
 * are built from. No state is kept between calls.
 */
#include "tools/qvconvert/sync_entry_groups.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "tools/qvconvert/sync_statements.h"

namespace qvsync {

namespace {

// The group of each entry (an index, in the order of the groups' first entries) and the
// number of groups. Keys are looked at in place: the entries outlive the maps.
size_t GroupOfEach(const std::vector<Entry>& entries, std::vector<size_t>& groupOf) {
  std::unordered_map<std::u16string_view, size_t> keyIndex;
  keyIndex.reserve(entries.size() * 2);
  std::vector<size_t> parent;
  parent.reserve(entries.size() * 2);
  // A key's index is also its slot in `parent`; a new key starts as its own root.
  const auto index = [&](const std::u16string& key) {
    const auto [at, added] = keyIndex.emplace(key, parent.size());
    if (added) parent.push_back(parent.size());
    return at->second;
  };
  // Halves the path while climbing, so long chains of keys get shorter for later lookups.
  const auto root = [&](size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  std::vector<size_t> srcIndex(entries.size());
  for (size_t e = 0; e < entries.size(); ++e) {
    srcIndex[e] = index(entries[e].src);
    const size_t a = root(srcIndex[e]), b = root(index(entries[e].dest));
    // The lower index becomes the root. Entries (a, b), (c, c), (b, d) index a, b, c, d as 0 to 3;
    // b and then d end up under a, so `groupOf` becomes 0, 1, 0 with 2 groups.
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
  std::vector<size_t> number(parent.size(), SIZE_MAX);
  size_t groups = 0;
  groupOf.resize(entries.size());
  // Needs a second pass: a later entry can still join two groups, so roots are final only now.
  for (size_t e = 0; e < entries.size(); ++e) {
    size_t& n = number[root(srcIndex[e])];
    if (n == SIZE_MAX) n = groups++;
    groupOf[e] = n;
  }
  return groups;
}

}  // namespace

std::vector<KeyGroup> KeyGroupsOf(std::vector<std::u16string> texts, const std::vector<std::u16string>& columns) {
  // Sorting puts equal texts side by side, which std::unique needs to drop every repeat.
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  std::vector<KeyGroup> groups;
  groups.reserve(texts.size() / kKeysPerStatement + 1);
  for (size_t i = 0; i < texts.size(); ++i) {
    // If a statement took 100 keys, 250 texts would give groups of 100, 100 and 50. No texts give
    // no groups.
    if (i % kKeysPerStatement == 0) {
      groups.emplace_back();
      const size_t size = std::min(kKeysPerStatement, texts.size() - i);
      groups.back().keys.reserve(size);
      groups.back().texts.reserve(size);
    }
    // Parsed before the text is moved away. `keys` and `texts` stay parallel, and CollectRows
    // pairs them by index.
    groups.back().keys.push_back(ParseKeyText(texts[i], columns));
    groups.back().texts.push_back(std::move(texts[i]));
  }
  return groups;
}

std::vector<KeyGroup> EntryKeyGroups(const std::vector<Entry>& batch, const std::vector<std::u16string>& columns) {
  // Each key once before it is copied: most entries name one key as both src and dest.
  std::vector<std::u16string_view> keys;
  keys.reserve(batch.size() * 2);
  for (const Entry& entry : batch) {
    keys.push_back(entry.src);
    if (entry.dest != entry.src) keys.push_back(entry.dest);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<std::u16string> texts(keys.begin(), keys.end());
  return KeyGroupsOf(std::move(texts), columns);
}

std::vector<std::vector<Entry>> Groups(const std::vector<Entry>& entries) {
  std::vector<size_t> groupOf;
  std::vector<std::vector<Entry>> groups(GroupOfEach(entries, groupOf));
  for (size_t e = 0; e < entries.size(); ++e) groups[groupOf[e]].push_back(entries[e]);
  return groups;
}

std::vector<std::vector<Entry>> Groups(std::vector<Entry>&& entries) {
  std::vector<size_t> groupOf;
  // The views of the keys end with GroupOfEach, so the strings can be moved out below.
  std::vector<std::vector<Entry>> groups(GroupOfEach(entries, groupOf));
  for (size_t e = 0; e < entries.size(); ++e) groups[groupOf[e]].push_back(std::move(entries[e]));
  return groups;
}

std::vector<std::vector<Entry>> Batches(std::vector<std::vector<Entry>> groups, size_t size, size_t first) {
  std::vector<std::vector<Entry>> batches;
  // The first limit is at least 1, even when `first` or `size` is 0.
  size_t most = std::clamp<size_t>(first, 1, std::max<size_t>(size, 1));
  for (std::vector<Entry>& group : groups) {
    // With size 1000 and first 100, groups of 60, 50 and 30 give a batch of 60 (110 would pass
    // 100), then one of 80 under a limit of 200. The limit doubles even if the closed batch was
    // not full.
    if (batches.empty() || batches.back().size() + group.size() > most) {
      if (!batches.empty()) most = std::min(size, most * 2);
      batches.emplace_back();
      batches.back().reserve(std::max(most, group.size()));
    }
    for (Entry& entry : group) batches.back().push_back(std::move(entry));
  }
  return batches;
}

std::vector<Entry> Unchanged(const std::vector<Entry>& read, const std::vector<Entry>& current, const bool enabled[4],
                             std::vector<Entry>& left) {
  std::vector<size_t> groupOfEntry;
  const size_t count = GroupOfEach(read, groupOfEntry);
  std::vector<size_t> sizes(count, 0);
  std::unordered_map<std::u16string_view, size_t> groupOf;
  std::unordered_map<std::u16string_view, const Entry*> readAt;
  groupOf.reserve(read.size() * 2);
  readAt.reserve(read.size());
  for (size_t e = 0; e < read.size(); ++e) {
    const Entry& entry = read[e];
    ++sizes[groupOfEntry[e]];
    // Both keys lead to the group, so a current entry whose src is only a dest here still finds
    // it.
    groupOf.emplace(entry.src, groupOfEntry[e]);
    groupOf.emplace(entry.dest, groupOfEntry[e]);
    readAt.emplace(entry.src, &entry);
  }
  std::vector<size_t> same(count, 0);
  std::vector<bool> changed(count, false);
  for (const Entry& now : current) {
    // The range is checked first because the state indexes `enabled`.
    if (now.state < 1 || now.state > 3 || !enabled[now.state]) continue;
    const auto group = groupOf.find(now.src);
    if (group == groupOf.end()) continue;
    const auto found = readAt.find(now.src);
    if (found != readAt.end() && *found->second == now)
      ++same[group->second];
    else
      changed[group->second] = true;
  }
  // In the order of the groups, as Groups gives them.
  std::vector<std::vector<const Entry*>> groups(count);
  for (size_t e = 0; e < read.size(); ++e) groups[groupOfEntry[e]].push_back(&read[e]);
  std::vector<Entry> unchanged;
  unchanged.reserve(read.size());
  for (size_t g = 0; g < count; ++g) {
    // Both tests are needed: the count shows an entry that is gone (2 read, 1 still the same), the
    // flag one that was added or altered while the count still matches. `left` is appended to, not
    // cleared.
    std::vector<Entry>& to = !changed[g] && same[g] == sizes[g] ? unchanged : left;
    for (const Entry* entry : groups[g]) to.push_back(*entry);
  }
  return unchanged;
}

bool Narrow(const Entry& entry) { return entry.state == 1 || (entry.state == 2 && entry.dest != entry.src); }

}  // namespace qvsync
