#include "tools/qvconvert/sync_command.h"

#include <algorithm>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <iostream>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/field_info.h"
#include "core/table.h"
#include "core/table_info.h"
#include "core/table_set.h"
#include "core/text.h"
#include "engine/mysql_exception.h"
#include "mysql/change_triggers.h"
#include "mysql/name_quoting.h"
#include "mysql/value_literal.h"
#include "tools/qvconvert/key_text.h"
#include "tools/qvconvert/live_target.h"
#include "tools/qvconvert/same_database.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/tool_error.h"

namespace {

std::u16string Name(const std::u16string& name) { return u"`" + qv::QuoteName(name) + u"`"; }
std::u16string Text(const std::u16string& text) { return u"'" + qv::QuoteInString(text) + u"'"; }
// Keys named by one statement; rows and text size at which a REPLACE is sent and another begun.
constexpr size_t kKeysPerStatement = 1000;
constexpr size_t kReplaceRows = 125;
constexpr size_t kReplaceText = 1 << 20;
// Passes over the entries: an entry that changes while it is applied is read again and applied
// in the next pass.
constexpr int kPasses = 10;
constexpr int kTargetConnections = 8;
constexpr int kReadAheadConnections = 8;

// The condition selecting the rows at a key.
std::u16string KeyCondition(const std::vector<std::u16string>& columns, const KeyValues& values) {
  std::u16string condition;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) condition += u" AND ";
    condition += Name(columns[i]) + (values[i] ? u" = " + Text(*values[i]) : std::u16string(u" IS NULL"));
  }
  return condition;
}

// The condition selecting the rows at any of the keys: one column's values as an IN list (plus
// IS NULL), several columns as one condition per key joined by OR.
std::u16string KeysCondition(const std::vector<std::u16string>& columns, const std::vector<KeyValues>& keys) {
  if (keys.size() == 1) return KeyCondition(columns, keys.front());
  std::u16string condition;
  if (columns.size() == 1) {
    std::u16string list;
    bool null = false;
    for (const KeyValues& key : keys) {
      if (!key[0]) {
        null = true;
        continue;
      }
      list += (list.empty() ? u"" : u", ") + Text(*key[0]);
    }
    if (!list.empty()) condition = Name(columns[0]) + u" IN (" + list + u")";
    if (null) condition += (condition.empty() ? u"" : u" OR ") + Name(columns[0]) + u" IS NULL";
    return condition;
  }
  for (const KeyValues& key : keys) condition += (condition.empty() ? u"(" : u" OR (") + KeyCondition(columns, key) + u")";
  return condition;
}

// Runs `side` on a thread of its own while `main` runs here; both end before it returns, and a
// failure of either is thrown then (main's first).
template <class Side, class Main>
void Beside(Side side, Main main) {
  std::exception_ptr sideFailure, mainFailure;
  std::thread thread([&] {
    try {
      side();
    } catch (...) {
      sideFailure = std::current_exception();
    }
  });
  try {
    main();
  } catch (...) {
    mainFailure = std::current_exception();
  }
  thread.join();
  if (mainFailure) std::rethrow_exception(mainFailure);
  if (sideFailure) std::rethrow_exception(sideFailure);
}

// A statement that lost a deadlock or waited too long for a lock: its transaction is rolled
// back by the server, and what it was to apply is left for the next pass.
bool LockConflict(const CQVMySQLException& error) { return error.GetErrCode() == 1213 || error.GetErrCode() == 1205; }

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

class TableSync {
 public:
  TableSync(const Options& options, LiveSession& source, const std::vector<std::unique_ptr<LiveSession>>& readers,
            const std::vector<std::unique_ptr<LiveSession>>& warmers,
            const std::vector<std::unique_ptr<LiveSession>>& targets, LiveSession* locker, LiveSession* widener,
            const std::u16string& table)
      : options_(options), source_(source.GetConnection()), name_(table) {
    if (locker) locker_.emplace(locker->GetConnection());
    if (widener) widener_.emplace(widener->GetConnection());
    for (const auto& reader : readers) readers_.emplace_back(reader->GetConnection());
    for (const auto& warmer : warmers) warmers_.emplace_back(warmer->GetConnection());
    for (const auto& target : targets) targets_.emplace_back(target->GetConnection());
    EngineObject<CQVTable> live = source.NewTable();
    live->Create(source.GetTableSet(), table, u"", 0);
    CQVTableInfo& info = *live->GetTableInfo();
    keyColumns_ = qv::MySQLKeyColumnNames(info);
    if (keyColumns_.empty())
      throw ToolError("table " + qv::Utf16ToUtf8(table) + " has no primary key or unique index; it cannot be synced");
    for (int i = 0; i < live->GetFieldCount(); ++i) {
      const std::u16string column = Name(live->GetFieldName(i));
      columnList_ += (i ? u", " : u"") + column;
      // The server writes a FLOAT with six significant digits, fewer than its value may need;
      // as a DOUBLE it comes with all of them, and reads back as the same FLOAT.
      CQVFieldInfo* field = info.GetField(i);
      const bool single = field && field->GetName() == live->GetFieldName(i) &&
                          qv::EqualsNoCase(field->GetSQLType(), u"FLOAT");
      selectList_ += (i ? u", " : u"") + (single ? column + u" + 0e0" : column);
    }
    enabled_[1] = info.GetSyncInsert() != 0;
    enabled_[2] = info.GetSyncUpdate() != 0;
    enabled_[3] = info.GetSyncDrop() != 0;
    keyText_ = qv::MySQLTableKeyText(info, table, Name(table));
    noWait_ = qv::MySQLHasLockNoWait(source_.GetVersion());
  }

  // Applies every entry of the table, in batches. A group whose entries change while it is
  // applied is left and taken up again in the next pass, with the current entries at its keys;
  // a pass after the first takes only those groups, so that it ends quickly even while writers
  // keep adding entries elsewhere (those are for the next sync). Entries added during the run
  // are applied when they come in a group the run takes.
  long Run() {
    long applied = 0;
    std::unordered_set<std::u16string> left;
    for (int pass = 0; pass < kPasses; ++pass) {
      std::vector<std::vector<Entry>> groups = Groups(ReadEntries());
      if (pass > 0) {
        std::erase_if(groups, [&](const std::vector<Entry>& group) {
          return std::none_of(group.begin(), group.end(),
                              [&](const Entry& entry) { return left.count(entry.src) || left.count(entry.dest); });
        });
      }
      left.clear();
      // Entries applied together: one source transaction and a handful of statements for all.
      // A batch takes whole groups: a group is never split over two batches.
      std::vector<std::vector<Entry>> batches;
      const size_t size = static_cast<size_t>(options_.batch);
      for (std::vector<Entry>& group : groups) {
        if (batches.empty() || batches.back().size() + group.size() > size) batches.emplace_back();
        for (Entry& entry : group) batches.back().push_back(std::move(entry));
      }
      // The rows of the next batch are read ahead while a batch is applied.
      // Narrow entries are widened batch after batch on a connection of their own, ahead.
      Warming ahead;
      WideningAhead widening(*this, batches, !options_.dryRun && widener_ && noWait_);
      if (!options_.dryRun && !batches.empty()) ahead = WarmBatch(batches.front());
      for (size_t b = 0; b < batches.size(); ++b) {
        const std::vector<Entry>& batch = batches[b];
        ahead.Join();
        std::optional<Widened> widened = widening.Take(b);
        if (!options_.dryRun && b + 1 < batches.size()) ahead = WarmBatch(batches[b + 1]);
        if (options_.dryRun) {
          applied += static_cast<long>(Print(batch));
          continue;
        }
        std::unordered_set<std::u16string> notApplied;
        for (const Entry& entry : Apply(batch, std::move(widened))) {
          notApplied.insert(entry.src);
          notApplied.insert(entry.dest);
        }
        for (const Entry& entry : batch)
          if (!notApplied.count(entry.src) && !notApplied.count(entry.dest)) ++applied;
        left.insert(notApplied.begin(), notApplied.end());
      }
      if (left.empty()) break;
    }
    if (!left.empty())
      throw ToolError("changes of table " + qv::Utf16ToUtf8(name_) + " kept changing while they were applied (" +
                      std::to_string(applied) + " applied); run sync again");
    return applied;
  }

 private:
  // The entries of the table whose state the table's options let through.
  std::vector<Entry> ReadEntries() {
    std::vector<Entry> entries;
    for (const auto& row : source_.Query(u"SELECT `timemark`, `pk_date_src`, `pk_date_dest`, `record_state` FROM "
                                         u"`history_store` WHERE `table_name` = " + Text(name_))) {
      Entry entry{TextOf(row[0]), TextOf(row[1]), TextOf(row[2]), std::stoi(qv::Utf16ToUtf8(TextOf(row[3])))};
      if (entry.state >= 1 && entry.state <= 3 && enabled_[entry.state]) entries.push_back(std::move(entry));
    }
    return entries;
  }

  // The entries split into groups that share no key: two entries naming one key (as src or
  // dest) are in one group. Together the entries of a group say what the target holds at its
  // keys; the target's rows at a key are written only with every entry that names the key,
  // and those entries are forgotten with that write. An entry left behind would still speak
  // of the target's rows there as they were: one in state 1, say, that the target has none,
  // and a delete of its row would then drop it with the row the write put on the target.
  // Groups keep the order in which their first entries come.
  static std::vector<std::vector<Entry>> Groups(const std::vector<Entry>& entries) {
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

  // The batch's keys (every src and dest key once), parsed, a statement's worth per group.
  struct KeyGroup {
    std::vector<std::u16string> texts;
    std::vector<KeyValues> keys;
  };
  std::vector<KeyGroup> KeyGroups(const std::vector<Entry>& batch) {
    std::vector<std::u16string> texts;
    for (const Entry& entry : batch) {
      texts.push_back(entry.src);
      texts.push_back(entry.dest);
    }
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    std::vector<KeyGroup> groups;
    for (size_t i = 0; i < texts.size(); ++i) {
      if (i % kKeysPerStatement == 0) groups.emplace_back();
      groups.back().keys.push_back(ParseKeyText(texts[i], keyColumns_));
      groups.back().texts.push_back(std::move(texts[i]));
    }
    return groups;
  }

  std::u16string SrcList(const std::vector<Entry>& entries) {
    std::u16string list;
    for (const Entry& entry : entries) list += (list.empty() ? u"" : u", ") + Text(entry.src);
    return list;
  }

  // Every key of the key groups, as a list of texts.
  std::u16string KeyList(const std::vector<KeyGroup>& groups) {
    std::u16string list;
    for (const KeyGroup& group : groups)
      for (const std::u16string& text : group.texts) list += (list.empty() ? u"" : u", ") + Text(text);
    return list;
  }

  // The statements that make the target's rows at the keys what the source's rows are: the
  // target's rows at keys where the source has none are deleted, then the source's rows are
  // written (REPLACE: it replaces the target's row at the key, and a row still holding a unique
  // value another changed row gives up cannot block it). The source's rows are read with their
  // key texts as the triggers write them; a key whose text no row gives back (a text key that
  // equals its row's in another letter case, say) is deleted as well before the REPLACE, which
  // gives the same rows.
  struct TargetChange {
    std::vector<std::u16string> deletes, replaces;
  };
  TargetChange TargetStatements(const std::vector<KeyGroup>& groups, const char16_t* lock) {
    TargetChange change;
    std::u16string replace;
    size_t rows = 0;
    for (const KeyGroup& group : groups) {
      std::vector<std::u16string> found;
      for (auto& row : source_.Query(u"SELECT " + keyText_ + u", " + selectList_ + u" FROM " + Name(name_) +
                                     u" WHERE " + KeysCondition(keyColumns_, group.keys) + lock)) {
        found.push_back(TextOf(row[0]));
        replace += replace.empty() ? u"REPLACE INTO " + Name(name_) + u" (" + columnList_ + u") VALUES (" : u", (";
        for (size_t i = 1; i < row.size(); ++i) {
          if (i > 1) replace += u", ";
          qv::AppendValueLiteral(row[i], replace);
        }
        replace += u")";
        if (++rows == kReplaceRows || replace.size() >= kReplaceText) {
          change.replaces.push_back(std::move(replace));
          replace.clear();
          rows = 0;
        }
      }
      std::sort(found.begin(), found.end());
      std::vector<KeyValues> gone;
      for (size_t k = 0; k < group.texts.size(); ++k)
        if (!std::binary_search(found.begin(), found.end(), group.texts[k])) gone.push_back(group.keys[k]);
      if (!gone.empty())
        change.deletes.push_back(u"DELETE FROM " + Name(name_) + u" WHERE " + KeysCondition(keyColumns_, gone));
    }
    if (!replace.empty()) change.replaces.push_back(std::move(replace));
    return change;
  }

  // Reads the rows at the batch's keys over several connections side by side (the target's
  // while the source is read, the source's just before its locked read): the pages the
  // statements then need are in the server's buffer pool, fetched in parallel rather than one
  // by one by each statement. Only a cache is warmed: a failure here is left to the statements
  // that follow.
  void Warm(std::vector<SqlSession>& sessions, const std::vector<KeyGroup>& groups, std::vector<std::thread>& threads) {
    std::vector<const KeyValues*> keys;
    for (const KeyGroup& group : groups)
      for (const KeyValues& key : group.keys) keys.push_back(&key);
    const size_t parts = std::min(sessions.size(), keys.size());
    for (size_t w = 0; w < parts; ++w) {
      std::vector<KeyValues> slice;
      for (size_t k = w; k < keys.size(); k += parts) slice.push_back(*keys[k]);
      threads.emplace_back([&session = sessions[w], select = u"SELECT " + columnList_ + u" FROM " + Name(name_) +
                                                           u" WHERE " + KeysCondition(keyColumns_, slice)] {
        try {
          session.Query(select);
        } catch (...) {
        }
      });
    }
  }

  // Threads reading ahead; joined before they are replaced and when they go.
  struct Warming {
    std::vector<std::thread> threads;
    Warming() = default;
    Warming(Warming&& other) : threads(std::move(other.threads)) {}
    Warming& operator=(Warming&& other) {
      Join();
      threads = std::move(other.threads);
      return *this;
    }
    ~Warming() { Join(); }
    void Join() {
      for (auto& thread : threads)
        if (thread.joinable()) thread.join();
      threads.clear();
    }
  };

  Warming WarmBatch(const std::vector<Entry>& batch) {
    const std::vector<KeyGroup> groups = KeyGroups(batch);
    Warming warming;
    Warm(readers_, groups, warming.threads);
    Warm(warmers_, groups, warming.threads);
    return warming;
  }

  // Runs the target statements: the deletes first, then the REPLACEs spread over the target
  // connections. Each statement commits on its own; every one of them makes rows of the target
  // what the source has, so a run stopped between them leaves nothing the entries, still in
  // history_store, do not mend. A REPLACE that fails beside the others (two of them blocking
  // each other on a unique value, say) is run again alone; a second failure ends the sync.
  void WriteTarget(TargetChange& change) {
    for (const auto& statement : change.deletes) targets_.front().Execute(statement);
    const size_t workers = std::min(targets_.size(), change.replaces.size());
    std::vector<std::vector<size_t>> failed(workers);
    std::vector<std::thread> threads;
    for (size_t w = 0; w < workers; ++w)
      threads.emplace_back([&, w] {
        for (size_t i = w; i < change.replaces.size(); i += workers) {
          try {
            targets_[w].Execute(change.replaces[i]);
          } catch (...) {
            failed[w].push_back(i);
          }
        }
      });
    for (auto& thread : threads) thread.join();
    for (const auto& list : failed)
      for (const size_t i : list) targets_.front().Execute(change.replaces[i]);
  }

  size_t Print(const std::vector<Entry>& batch) {
    const TargetChange change = TargetStatements(KeyGroups(batch), u"");
    for (const auto* list : {&change.deletes, &change.replaces})
      for (const auto& statement : *list) std::cout << qv::Utf16ToUtf8(statement) << ";\n";
    std::cout << "-- on the source: " << qv::Utf16ToUtf8(ForgetStatement(batch)) << ";\n";
    return batch.size();
  }

  // Removes the entries from history_store; they are locked and unchanged, so their table and
  // src key name them.
  std::u16string ForgetStatement(const std::vector<Entry>& entries) {
    return u"DELETE FROM `history_store` WHERE `table_name` = " + Text(name_) + u" AND `pk_date_src` IN (" +
           SrcList(entries) + u")";
  }

  // Applies the batch; returns the entries that were not applied (they changed before they
  // could be, and are left for the next pass). Where the server can, rows and entries are
  // locked without waiting: a writer holding one of them makes the batch go group by group,
  // waiting as a writer would, so that the sync never holds many locks while it waits.
  // `widened`: the batch widened already (its groups still as read, and those left).
  std::vector<Entry> Apply(const std::vector<Entry>& read, std::optional<Widened> widened) {
    std::vector<Entry> left;
    if (widened) left = std::move(widened->left);
    const std::vector<Entry>& batch = widened ? widened->entries : read;
    if (batch.empty()) return left;
    const auto with = [&left](std::vector<Entry> more) {
      left.insert(left.end(), more.begin(), more.end());
      return left;
    };
    if (!noWait_) return with(*TryApply(batch, false));
    if (std::optional<std::vector<Entry>> first = TryApply(batch, true)) return with(std::move(*first));
    // Group by group, the free ones first; then those a writer holds, waiting for each.
    std::vector<std::vector<Entry>> held;
    for (std::vector<Entry>& group : Groups(batch)) {
      if (std::optional<std::vector<Entry>> one = TryApply(group, true))
        left.insert(left.end(), one->begin(), one->end());
      else
        held.push_back(std::move(group));
    }
    for (const std::vector<Entry>& group : held) {
      const std::vector<Entry> one = *TryApply(group, false);
      left.insert(left.end(), one.begin(), one.end());
    }
    return left;
  }

  // The entry query of the keys of `groups`, locking what it reads.
  std::u16string EntryLock(const std::vector<KeyGroup>& groups, bool noWait) {
    // Every entry whose src is one of the keys: one that was not there when the entries were
    // read names a key of the batch too.
    return u"SELECT `timemark`, `pk_date_src`, `pk_date_dest`, `record_state` FROM `history_store` WHERE "
           u"`table_name` = " + Text(name_) + u" AND `pk_date_src` IN (" + KeyList(groups) +
           (noWait ? u") FOR UPDATE NOWAIT" : u") FOR UPDATE");
  }

  static Entry EntryOf(const std::vector<CQVVariant>& row) {
    return Entry{TextOf(row[0]), TextOf(row[1]), TextOf(row[2]), std::stoi(qv::Utf16ToUtf8(TextOf(row[3])))};
  }

  // The entries of the groups of `read` that are all still as they were read, with no entry
  // added at their keys, by the entries locked now (`current`); the others go to `left`.
  std::vector<Entry> Unchanged(const std::vector<Entry>& read, const std::vector<std::vector<CQVVariant>>& current,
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
    for (const auto& row : current) {
      const Entry now = EntryOf(row);
      // An entry of a state the table's options leave out is never applied: it does not hold
      // a group back (one of the group's own that turned into such a state is missed below).
      if (now.state < 1 || now.state > 3 || !enabled_[now.state]) continue;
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

  // Whether an entry says less than "make the target's rows at my keys what the source has":
  // state 1 (the target has no row for this one) and state 2 from another key (the target's
  // row is at the old key only). A writer's change after a sync wrote the target but did not
  // forget the entries (a sync stopped in between) would be recorded on what the entry says:
  // a delete of an inserted row drops its entry, while the target has the row by then.
  static bool Narrow(const Entry& entry) { return entry.state == 1 || (entry.state == 2 && entry.dest != entry.src); }

  // Before the target is written, the batch's narrow entries are widened and committed: state
  // 1 becomes state 2 at its own key, and state 2 from another key becomes state 2 at its own
  // key plus state 3 at the old one (unless an entry is there already). Widened entries
  // hold for the target as it was and as the sync leaves it, so whatever a writer then does
  // is recorded right either way. Returns the batch as it is now (for those groups still as
  // read; the others go to `left`), or nothing when a lock that was not waited for is held.
  // Left as it is when the table's options leave a state out (widened entries would then be
  // applied differently).
  std::optional<std::vector<Entry>> Widen(const std::vector<Entry>& read, bool noWait, SqlSession& entries,
                                          std::vector<Entry>& left) {
    if (!enabled_[1] || !enabled_[2] || !enabled_[3] || std::none_of(read.begin(), read.end(), Narrow)) return read;
    // Groups without a narrow entry stay as they are (and are not locked here).
    std::vector<Entry> wide, narrowGroups;
    for (const std::vector<Entry>& group : Groups(read)) {
      std::vector<Entry>& to = std::any_of(group.begin(), group.end(), Narrow) ? narrowGroups : wide;
      to.insert(to.end(), group.begin(), group.end());
    }
    try {
      entries.Execute(u"START TRANSACTION");
      std::vector<std::vector<CQVVariant>> current;
      try {
        current = entries.Query(EntryLock(KeyGroups(narrowGroups), noWait));
      } catch (...) {
        if (!noWait) throw;
        entries.Execute(u"ROLLBACK");
        return std::nullopt;
      }
      std::vector<Entry> unchanged = Unchanged(narrowGroups, current, left);
      // The keys that have an entry already (of any state).
      std::unordered_set<std::u16string> sources;
      for (const auto& row : current) sources.insert(TextOf(row[1]));
      std::vector<Entry> narrow, added;
      for (Entry& entry : unchanged) {
        if (!Narrow(entry)) continue;
        narrow.push_back(entry);
        if (entry.state == 2 && sources.insert(entry.dest).second)
          added.push_back(Entry{entry.timeMark, entry.dest, entry.dest, 3});
        entry.state = 2;
        entry.dest = entry.src;
      }
      if (!narrow.empty()) {
        // The time mark is named so that it keeps its value (an auto-updated TIMESTAMP would
        // not; the entry would then look changed to the locking read that follows, and wait
        // for the next pass).
        entries.Execute(u"UPDATE `history_store` SET `timemark` = `timemark`, `record_state` = 2, `pk_date_dest` = "
                        u"`pk_date_src` WHERE `table_name` = " + Text(name_) + u" AND `pk_date_src` IN (" +
                        SrcList(narrow) + u")");
        std::u16string insert;
        for (const Entry& entry : added)
          insert += (insert.empty() ? u"INSERT INTO `history_store` (`timemark`, `table_name`, `pk_date_src`, "
                                      u"`pk_date_dest`, `record_state`) VALUES (" : u", (") +
                    Text(entry.timeMark) + u", " + Text(name_) + u", " + Text(entry.src) + u", " + Text(entry.dest) +
                    u", 3)";
        if (!insert.empty()) entries.Execute(insert);
      }
      entries.Execute(u"COMMIT");
      wide.insert(wide.end(), unchanged.begin(), unchanged.end());
      wide.insert(wide.end(), added.begin(), added.end());
    } catch (const CQVMySQLException& error) {
      RollBack(entries);
      if (!LockConflict(error)) throw;
      left.insert(left.end(), narrowGroups.begin(), narrowGroups.end());
      return wide;
    } catch (...) {
      RollBack(entries);
      throw;
    }
    return wide;
  }

  // Widens the batches of a pass in order on a thread of its own, ahead of their turn. A batch
  // is applied only once the one after it is widened: the locks the widening of a batch takes
  // on history_store reach the next entries in key order (its key is a prefix of the key text),
  // which belong to the batch before or after it, and that batch's locking read would find them
  // held. A batch whose widening found a lock held (or that is not widened ahead at all) is
  // widened in its turn.
  class WideningAhead {
   public:
    WideningAhead(TableSync& sync, const std::vector<std::vector<Entry>>& batches, bool on)
        : sync_(sync), batches_(batches), results_(batches.size()) {
      if (on && !batches.empty()) thread_ = std::thread([this] { Widen(); });
    }
    ~WideningAhead() {
      {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
      }
      if (thread_.joinable()) thread_.join();
    }
    // The widened batch `b`, or nothing.
    std::optional<Widened> Take(size_t b) {
      if (!thread_.joinable()) return std::nullopt;
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [&] { return failure_ || done_ >= std::min(b + 2, batches_.size()); });
      if (failure_) std::rethrow_exception(failure_);
      return std::move(results_[b]);
    }

   private:
    void Widen() {
      try {
        for (size_t b = 0; b < batches_.size(); ++b) {
          {
            std::lock_guard<std::mutex> guard(lock_);
            if (stop_) return;
          }
          Widened widened;
          std::optional<std::vector<Entry>> entries = sync_.Widen(batches_[b], true, *sync_.widener_, widened.left);
          std::lock_guard<std::mutex> guard(lock_);
          if (entries) {
            widened.entries = std::move(*entries);
            results_[b] = std::move(widened);
          }
          done_ = b + 1;
          changed_.notify_all();
        }
      } catch (...) {
        std::lock_guard<std::mutex> guard(lock_);
        failure_ = std::current_exception();
        changed_.notify_all();
      }
    }

    TableSync& sync_;
    const std::vector<std::vector<Entry>>& batches_;
    std::vector<std::optional<Widened>> results_;
    std::mutex lock_;
    std::condition_variable changed_;
    size_t done_ = 0;
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
  };

  // The entries not applied; nothing when a lock that was not waited for is held by another
  // session.
  std::optional<std::vector<Entry>> TryApply(const std::vector<Entry>& read, bool noWait) {
    // Without waiting, the rows (on the source connection) and the entries (on a connection of
    // their own) are locked side by side. A wait keeps the order in which a writer's trigger
    // takes them, rows first, then entries, in one transaction.
    const bool apart = noWait && locker_;
    SqlSession& entries = apart ? *locker_ : source_;
    std::vector<Entry> left;
    const std::optional<std::vector<Entry>> widened = Widen(read, noWait, entries, left);
    if (!widened) return std::nullopt;
    const std::vector<Entry>& batch = *widened;
    if (batch.empty()) return left;
    const std::vector<KeyGroup> groups = KeyGroups(batch);
    const auto rollback = [&] {
      RollBack(entries);
      if (apart) RollBack(source_);
    };
    try {
      source_.Execute(u"START TRANSACTION");
      if (apart) entries.Execute(u"START TRANSACTION");
      TargetChange change;
      std::vector<std::vector<CQVVariant>> current;
      const char16_t* rowLock = noWait ? u" LOCK IN SHARE MODE NOWAIT" : u" LOCK IN SHARE MODE";
      const std::u16string entryLock = EntryLock(groups, noWait);
      try {
        if (apart) {
          Beside([&] { current = entries.Query(entryLock); }, [&] { change = TargetStatements(groups, rowLock); });
        } else {
          change = TargetStatements(groups, rowLock);
          current = entries.Query(entryLock);
        }
      } catch (...) {
        if (!noWait) throw;
        rollback();
        // Entries widened just now are no longer as the caller read them: they are left for the
        // next pass, which reads them again (and they hold whatever the target is meanwhile).
        if (batch != read) {
          left.insert(left.end(), batch.begin(), batch.end());
          return left;
        }
        return std::nullopt;
      }
      // Only groups whose entries are all still as they were read, with no entry added at
      // their keys, are applied and forgotten; the target's rows are written at their keys only.
      const std::vector<Entry> unchanged = Unchanged(batch, current, left);
      if (unchanged.empty()) {
        rollback();
        return left;
      }
      // This transaction holds the rows' locks already: read again, they are as just read.
      if (unchanged.size() < batch.size()) change = TargetStatements(KeyGroups(unchanged), rowLock);
      // The entries are deleted while the target is written; the deletion counts only with the
      // commit, which follows the target's writes (a failure on either side rolls it back).
      Beside([&] { entries.Execute(ForgetStatement(unchanged)); }, [&] { WriteTarget(change); });
      if (apart) entries.Execute(u"COMMIT");
      source_.Execute(u"COMMIT");
      return left;
    } catch (const CQVMySQLException& error) {
      rollback();
      if (!LockConflict(error)) throw;
      // The entries stay in history_store; written or not, the target's rows at their keys
      // are what their (widened) entries let the next pass mend.
      left.insert(left.end(), batch.begin(), batch.end());
      return left;
    } catch (...) {
      rollback();
      throw;
    }
  }

  static void RollBack(SqlSession& session) {
    try {
      session.Execute(u"ROLLBACK");
    } catch (...) {
    }
  }

  const Options& options_;
  SqlSession source_;
  std::optional<SqlSession> locker_, widener_;
  std::vector<SqlSession> targets_, readers_, warmers_;
  std::u16string name_, columnList_, selectList_, keyText_;
  std::vector<std::u16string> keyColumns_;
  bool enabled_[4] = {false, true, true, true};
  bool noWait_ = false;
};

}  // namespace

int SyncCommand::Run() {
  auto sourceSettings = LiveTarget::Settings(options_.source);
  auto targetSettings = LiveTarget::Settings(options_.target);
  LiveSession source(sourceSettings.get());
  // The target's rows are written over a few connections side by side; a few more source
  // connections read ahead.
  std::vector<std::unique_ptr<LiveSession>> readers, warmers, targets;
  // The source connection that locks a batch's entries while the main one locks its rows.
  std::unique_ptr<LiveSession> locker;
  // The source connection that widens the next batch's entries while one is applied.
  std::unique_ptr<LiveSession> widener;
  if (!options_.dryRun) {
    locker = std::make_unique<LiveSession>(sourceSettings.get());
    widener = std::make_unique<LiveSession>(sourceSettings.get());
  }
  for (int i = 0; i < (options_.dryRun ? 1 : kTargetConnections); ++i)
    targets.push_back(std::make_unique<LiveSession>(targetSettings.get()));
  RefuseSameDatabase(source.GetConnection(), targets.front()->GetConnection());
  for (int i = 0; i < (options_.dryRun ? 0 : kReadAheadConnections); ++i) {
    readers.push_back(std::make_unique<LiveSession>(sourceSettings.get()));
    warmers.push_back(std::make_unique<LiveSession>(targetSettings.get()));
  }
  SqlSession sql(source.GetConnection());

  std::vector<std::u16string> tables;
  if (options_.tables.empty()) {
    for (const auto& row : sql.Query(u"SELECT DISTINCT `table_name` FROM `history_store` ORDER BY `table_name`"))
      tables.push_back(TextOf(row[0]));
  } else {
    for (const auto& name : options_.tables) tables.push_back(qv::Utf8ToUtf16(name));
  }
  for (const auto& table : tables) {
    const long applied = TableSync(options_, source, readers, warmers, targets, locker.get(), widener.get(), table).Run();
    if (!options_.quiet && !options_.dryRun)
      std::fprintf(stderr, "%s: %ld changes applied\n", qv::Utf16ToUtf8(table).c_str(), applied);
  }
  return 0;
}
