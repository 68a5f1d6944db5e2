#include "tools/qvconvert/sync_entry_groups.h"

#include <algorithm>
#include <unordered_map>

#include "tools/qvconvert/sync_statements.h"

namespace qvsync {

std::vector<KeyGroup> KeyGroupsOf(std::vector<std::u16string> texts, const std::vector<std::u16string>& columns) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  std::vector<KeyGroup> groups;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i % kKeysPerStatement == 0) groups.emplace_back();
    groups.back().keys.push_back(ParseKeyText(texts[i], columns));
    groups.back().texts.push_back(std::move(texts[i]));
  }
  return groups;
}

std::vector<KeyGroup> EntryKeyGroups(const std::vector<Entry>& batch, const std::vector<std::u16string>& columns) {
  std::vector<std::u16string> texts;
  for (const Entry& entry : batch) {
    texts.push_back(entry.src);
    texts.push_back(entry.dest);
  }
  return KeyGroupsOf(std::move(texts), columns);
}

std::vector<std::vector<Entry>> Groups(const std::vector<Entry>& entries) {
  std::unordered_map<std::u16string, size_t> keyIndex;
  std::vector<size_t> parent;
  const auto index = [&](const std::u16string& key) {
    const auto [at, added] = keyIndex.emplace(key, parent.size());
    if (added) parent.push_back(parent.size());
    return at->second;
  };
  const auto root = [&](size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (const Entry& entry : entries) {
    const size_t a = root(index(entry.src)), b = root(index(entry.dest));
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  }
  std::unordered_map<size_t, size_t> groupOf;
  std::vector<std::vector<Entry>> groups;
  for (const Entry& entry : entries) {
    const auto [at, added] = groupOf.emplace(root(keyIndex.at(entry.src)), groups.size());
    if (added) groups.emplace_back();
    groups[at->second].push_back(entry);
  }
  return groups;
}

std::vector<std::vector<Entry>> Batches(std::vector<std::vector<Entry>> groups, size_t size) {
  std::vector<std::vector<Entry>> batches;
  for (std::vector<Entry>& group : groups) {
    if (batches.empty() || batches.back().size() + group.size() > size) batches.emplace_back();
    for (Entry& entry : group) batches.back().push_back(std::move(entry));
  }
  return batches;
}

std::vector<Entry> Unchanged(const std::vector<Entry>& read, const std::vector<Entry>& current, const bool enabled[4],
                             std::vector<Entry>& left) {
  const std::vector<std::vector<Entry>> groups = Groups(read);
  std::unordered_map<std::u16string, size_t> groupOf;
  std::unordered_map<std::u16string, const Entry*> readAt;
  for (size_t g = 0; g < groups.size(); ++g)
    for (const Entry& entry : groups[g]) {
      groupOf.emplace(entry.src, g);
      groupOf.emplace(entry.dest, g);
      readAt.emplace(entry.src, &entry);
    }
  std::vector<size_t> same(groups.size(), 0);
  std::vector<bool> changed(groups.size(), false);
  for (const Entry& now : current) {
    if (now.state < 1 || now.state > 3 || !enabled[now.state]) continue;
    const auto group = groupOf.find(now.src);
    if (group == groupOf.end()) continue;
    const auto found = readAt.find(now.src);
    if (found != readAt.end() && *found->second == now)
      ++same[group->second];
    else
      changed[group->second] = true;
  }
  std::vector<Entry> unchanged;
  for (size_t g = 0; g < groups.size(); ++g) {
    std::vector<Entry>& to = !changed[g] && same[g] == groups[g].size() ? unchanged : left;
    to.insert(to.end(), groups[g].begin(), groups[g].end());
  }
  return unchanged;
}

bool Narrow(const Entry& entry) { return entry.state == 1 || (entry.state == 2 && entry.dest != entry.src); }

}  // namespace qvsync
