#include "tools/qvconvert/table_sync.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <iostream>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "base/format.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/version.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/sync_entry_groups.h"
#include "tools/qvconvert/sync_read_ahead.h"
#include "tools/qvconvert/sync_row_change.h"
#include "tools/qvconvert/sync_statements.h"
#include "tools/qvconvert/tool_error.h"

namespace qvsync {

namespace {

// The first batch of a pass takes this share of --batch (and the next ones twice as many as the
// one before): a batch is written once it and the next one are widened, which for full batches
// of inserts held the first write back longer than a batch takes.
constexpr size_t kFirstBatchShare = 4;

// A statement that lost a deadlock or waited too long for a lock: its transaction is rolled
// back by the server, and what it was to apply is left for the next pass.
bool LockConflict(const CQVMySQLException& error) { return error.GetErrCode() == 1213 || error.GetErrCode() == 1205; }

class TableSync {
 private:
  // A source connection that locks a batch's rows and one that locks its entries (null: the
  // rows' connection does both); a table sync has one lane, or two when the next batch is read
  // while one is written.
  struct Lane {
    SqlSession* source;
    SqlSession* locker;
  };

  // A batch whose rows and entries are locked and read, its source transactions still open:
  // what is left to write on the target and commit. One that goes unfinished (an exception
  // leaves) is rolled back, once the thread on its entries' connection is joined.
  struct Prepared {
    // The source's connection that locks the rows, and the one that locks the entries (the
    // same one unless apart).
    SqlSession* source;
    SqlSession* entries;
    bool apart = false;
    // Whether the transactions are open (and the rows are to be written).
    bool open = false;
    const char16_t* rowLock = kShareLock;
    // The batch as locked, its entries not applied (they changed before they could be, or a
    // write lost a lock conflict), those to apply and forget, and the statements for them.
    std::vector<Entry> batch, left, unchanged;
    std::vector<KeyGroup> written;
    RowChange change;
    // Apart, the entries are locked, told apart and removed on their connection while the rows
    // are read and written: what it found changed, and how it failed.
    std::thread side;
    std::vector<Entry> changed;
    std::u16string entryLock;
    std::exception_ptr lockFailure, forgetFailure;
    // Ready once that thread takes no more locks: the removal ran (or there is none to run).
    std::promise<void> removal;
    std::shared_future<void> removed = removal.get_future().share();

    explicit Prepared(const Lane& lane) : source(lane.source), entries(lane.locker) {}
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;
    ~Prepared() { End(); }
    // Ends the batch's transactions without applying it.
    void End() {
      if (side.joinable()) side.join();
      if (!open) return;
      open = false;
      RollBack(*entries);
      if (apart) RollBack(*source);
    }
  };

  using BeforeWrite = std::function<void(const std::shared_future<void>&)>;

  // The next batch, widened, locked and read on a thread of its own; joined when it goes.
  struct Next {
    std::thread thread;
    std::optional<Widened> widened;
    std::unique_ptr<Prepared> prepared;
    std::exception_ptr failure;
    ~Next() {
      if (thread.joinable()) thread.join();
    }
  };

 public:
  TableSync(const Options& options, SyncContext& context, const SyncSessions& sessions, const std::u16string& table)
      : options_(options),
        context_(context),
        shape_(context.Shape(table)),
        source_(sessions.source.GetConnection()),
        name_(table) {
    if (sessions.locker) locker_.emplace(sessions.locker->GetConnection());
    if (sessions.locker && sessions.source2 && sessions.locker2) {
      source2_.emplace(sessions.source2->GetConnection());
      locker2_.emplace(sessions.locker2->GetConnection());
    }
    if (sessions.widener) widener_.emplace(sessions.widener->GetConnection());
    for (const auto& reader : sessions.readers) readers_.emplace_back(reader->GetConnection());
    for (const auto& warmer : sessions.warmers) warmers_.emplace_back(warmer->GetConnection());
    for (const auto& target : sessions.targets) targets_.emplace_back(target->GetConnection());
    keyColumns_ = shape_.keyColumns;
    std::copy(std::begin(shape_.enabled), std::end(shape_.enabled), std::begin(enabled_));
    noWait_ = qv::MySQLHasLockNoWait(source_.GetVersion());
    lanes_.push_back(Lane{&source_, locker_ ? &*locker_ : nullptr});
    if (source2_) lanes_.push_back(Lane{&*source2_, &*locker2_});
  }

  // Applies every entry of the table, in batches. A group whose entries change while it is
  // applied is left and taken up again in the next pass, with the current entries at its keys;
  // a pass after the first takes only those groups, so that it ends quickly even while writers
  // keep adding entries elsewhere (those are for the next sync). Entries added during the run
  // are applied when they come in a group the run takes.
  // The target's rows of this table that point through a cascading foreign key at a parent
  // row the target does not have. The source has no such row (its keys are checked), so they
  // are what a cascade changed there without a trace: a child written while its parent was
  // new and then deleted (insert and delete of a row between syncs leave no entry), or while
  // its parent's key was one the parent has left since. Their keys are synced like the others,
  // each round's in one source transaction; returns how many were found.
  long SweepOrphans() {
    long found = 0;
    for (const Cascade& cascade : context_.GetCascades()) {
      if (!qv::EqualsNoCase(cascade.child, name_)) continue;
      const TableShape* parent = context_.ChildShape(cascade.parent);
      if (!parent) continue;
      std::u16string present, match;
      for (size_t i = 0; i < cascade.childColumns.size(); ++i) {
        const std::u16string column = shape_.quoted + u"." + Name(cascade.childColumns[i]);
        present += (i ? u" AND " : u"") + column + u" IS NOT NULL";
        match += std::u16string(i ? u" AND " : u"") + u"p." + Name(cascade.parentColumns[i]) + u" = " + column;
      }
      std::vector<std::u16string> texts;
      for (const auto& row : targets_.front().Query(qv::Format(kOrphans, shape_.keyText.c_str(), shape_.quoted.c_str(),
                                                               present.c_str(), parent->quoted.c_str(), match.c_str())))
        texts.push_back(TextOf(row[0]));
      if (texts.empty()) continue;
      found += static_cast<long>(texts.size());
      for (int attempt = 0;; ++attempt) {
        try {
          source_.Execute(u"START TRANSACTION");
          std::vector<KeyGroup> groups;
          RowChange change;
          WithUniqueHolders(source_, shape_, texts, kShareLock, {}, groups, change);
          std::unordered_set<std::u16string> visited;
          for (const KeyGroup& group : groups)
            for (const std::u16string& text : group.texts) visited.insert(name_ + u"\n" + text);
          WriteChildren(source_, shape_, groups, visited, kShareLock);
          context_.CountsOf(name_) += WriteRows(targets_, shape_, change, false);
          source_.Execute(u"COMMIT");
          break;
        } catch (const CQVMySQLException& error) {
          RollBack(source_);
          if (!LockConflict(error) || attempt == kPasses) throw;
        }
      }
    }
    return found;
  }

  long Run() {
    long applied = 0;
    std::unordered_set<std::u16string> left;
    for (int pass = 0; pass < kPasses; ++pass) {
      std::vector<Entry> read = ReadEntries();
      for (const Entry& entry : read)
        if (entry.state == 2 && entry.src != entry.dest) movedFrom_[entry.src] = entry.dest;
      std::vector<std::vector<Entry>> groups = Groups(std::move(read));
      if (pass > 0) {
        std::erase_if(groups, [&](const std::vector<Entry>& group) {
          return std::none_of(group.begin(), group.end(),
                              [&](const Entry& entry) { return left.count(entry.src) || left.count(entry.dest); });
        });
      }
      left.clear();
      // Entries applied together: one source transaction and a handful of statements for all.
      // A batch takes whole groups: a group is never split over two batches.
      const size_t size = static_cast<size_t>(options_.batch);
      const std::vector<std::vector<Entry>> batches = Batches(std::move(groups), size, size / kFirstBatchShare);
      // The rows of the next batch are read ahead while a batch is applied.
      // Narrow entries are widened batch after batch on a connection of their own, ahead.
      ReadAhead ahead;
      WideningAhead widening(batches, !options_.dryRun && widener_ && noWait_,
                             [this](const std::vector<Entry>& batch, std::vector<Entry>& changed) {
                               return Widen(batch, true, *widener_, changed);
                             });
      // While a batch's rows are written, the next batch is widened, locked and read on the
      // other lane. It starts once the batch being written takes no more locks on history_store
      // (its entries' removal ran), and takes its own without waiting: the batch being written
      // never waits for it (that batch's remaining statements wait for no lock the next one
      // can hold: its target's rows, its commits, and row locks taken without waiting). A next
      // batch that finds a lock held is applied in its turn, as one not read ahead. Only the
      // source is read ahead; the target is read and written for a batch once the batch
      // before it is committed.
      const bool pipelined = !options_.dryRun && noWait_ && lanes_.size() > 1;
      std::unique_ptr<Next> next;
      if (!options_.dryRun && !batches.empty()) ahead = WarmBatch(batches.front());
      for (size_t b = 0; b < batches.size(); ++b) {
        const std::vector<Entry>& batch = batches[b];
        ahead.Join();
        std::optional<Widened> widened;
        std::unique_ptr<Prepared> prepared;
        if (next) {
          next->thread.join();
          if (next->failure) std::rethrow_exception(next->failure);
          widened = std::move(next->widened);
          prepared = std::move(next->prepared);
          next.reset();
        } else {
          widened = widening.Take(b);
        }
        if (!options_.dryRun && b + 1 < batches.size()) ahead = WarmBatch(batches[b + 1]);
        if (options_.dryRun) {
          applied += static_cast<long>(Print(batch));
          continue;
        }
        const auto readNext = [&, b](const std::shared_future<void>& removed) {
          if (!pipelined || b + 1 >= batches.size()) return;
          next = std::make_unique<Next>();
          Next& n = *next;
          n.thread = std::thread(
              [this, &n, &lane = lanes_[(b + 1) % lanes_.size()], &read = batches[b + 1], &widening, b, removed] {
                try {
                  removed.wait();
                  n.widened = widening.Take(b + 1);
                  n.prepared = Prepare(lane, n.widened ? n.widened->entries : read, true);
                } catch (...) {
                  n.failure = std::current_exception();
                }
              });
        };
        std::unordered_set<std::u16string> notApplied;
        for (const Entry& entry :
             Apply(lanes_[b % lanes_.size()], batch, std::move(widened), std::move(prepared), readNext)) {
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
    for (const auto& row : source_.Query(qv::Format(kReadEntries, Text(name_).c_str()))) {
      Entry entry = EntryOf(row);
      if (entry.state >= 1 && entry.state <= 3 && enabled_[entry.state]) entries.push_back(std::move(entry));
    }
    return entries;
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

  // The statements that make the target's rows at the batch's keys what the source's rows are.
  RowChange TargetStatements(SqlSession& source, const std::vector<KeyGroup>& groups, const char16_t* lock,
                             const std::vector<Entry>& entries) {
    return CollectRows(source, shape_, groups, lock, Moves(groups, entries));
  }

  // The key changes (new key, old key) among the keys of `groups`.
  std::vector<std::pair<std::u16string, std::u16string>> Moves(const std::vector<KeyGroup>& groups,
                                                               const std::vector<Entry>& entries) {
    // Key changes as the entries said before they were widened (widening splits them into an
    // update at the new key and a delete at the old one). Moving the target's row at the old key
    // is right whatever that row is, as long as the source has a row at the new key and none at
    // the old one, which CollectRows sees; so an older word on a move does no harm.
    std::unordered_set<std::u16string> keys;
    for (const KeyGroup& group : groups) keys.insert(group.texts.begin(), group.texts.end());
    std::vector<std::pair<std::u16string, std::u16string>> moved;
    for (const Entry& entry : entries)
      if (entry.state == 2 && entry.src != entry.dest) moved.emplace_back(entry.src, entry.dest);
    for (const std::u16string& key : keys) {
      const auto at = movedFrom_.find(key);
      if (at != movedFrom_.end() && keys.count(at->second)) moved.emplace_back(key, at->second);
    }
    return moved;
  }

  // Rows of other tables (or of this one) that the source changed through a cascade of a
  // foreign key (ON DELETE / ON UPDATE CASCADE, SET NULL, SET DEFAULT) have no entry: the server
  // runs no trigger for them. They are the child rows that point at what the parent rows at
  // the keys held on the target (before the sync writes them) or hold on the source: those
  // children are made what the source has, before the parents are written, so that a sync
  // stopped in between finds them again by the parents' old values. Their own children follow
  // in turn; `visited` keeps a self-referencing table from going round.
  void WriteChildren(SqlSession& source, const TableShape& parent, const std::vector<KeyGroup>& groups,
                     std::unordered_set<std::u16string>& visited, const char16_t* lock) {
    for (const Cascade& cascade : context_.GetCascades()) {
      if (!qv::EqualsNoCase(cascade.parent, parent.name)) continue;
      std::u16string referenced;
      for (const auto& column : cascade.parentColumns) referenced += (referenced.empty() ? u"" : u", ") + Name(column);
      std::vector<std::vector<CQVVariant>> tuples;
      for (const KeyGroup& group : groups) {
        const std::u16string select = qv::Format(kSelectRows, referenced.c_str(), parent.quoted.c_str(),
                                                 KeysCondition(parent.keyColumns, group.keys).c_str());
        for (auto& row : targets_.front().Query(select)) tuples.push_back(std::move(row));
        for (auto& row : source.Query(select + lock)) tuples.push_back(std::move(row));
      }
      // A NULL points at no parent.
      std::erase_if(tuples, [](const std::vector<CQVVariant>& tuple) {
        return std::any_of(tuple.begin(), tuple.end(),
                           [](const CQVVariant& v) { return v.GetWideString() == nullptr; });
      });
      if (tuples.empty()) continue;
      const TableShape* found = context_.ChildShape(cascade.child);
      if (!found) continue;
      const TableShape& child = *found;
      std::vector<std::u16string> texts;
      for (size_t from = 0; from < tuples.size(); from += kKeysPerStatement) {
        const std::vector<std::vector<CQVVariant>> part(
            tuples.begin() + static_cast<long>(from),
            tuples.begin() + static_cast<long>(std::min(tuples.size(), from + kKeysPerStatement)));
        const std::u16string select = qv::Format(kSelectRows, child.keyText.c_str(), child.quoted.c_str(),
                                                 TuplesCondition(cascade.childColumns, part).c_str());
        for (const auto& row : targets_.front().Query(select)) texts.push_back(TextOf(row[0]));
        for (const auto& row : source.Query(select + lock)) texts.push_back(TextOf(row[0]));
      }
      std::erase_if(texts,
                    [&](const std::u16string& text) { return !visited.insert(child.name + u"\n" + text).second; });
      if (texts.empty()) continue;
      std::vector<KeyGroup> childGroups;
      RowChange change;
      WithUniqueHolders(source, child, std::move(texts), lock, {}, childGroups, change);
      for (const KeyGroup& group : childGroups)
        for (const std::u16string& text : group.texts) visited.insert(child.name + u"\n" + text);
      WriteChildren(source, child, childGroups, visited, lock);
      if (options_.dryRun) {
        PrintRows(change);
        continue;
      }
      context_.CountsOf(child.name) += WriteRows(targets_, child, change, false);
    }
  }

  // The source's rows at the keys as statements for the target (CollectRows), with the keys
  // of the target's rows that hold unique values of them added (UniqueHolders), until no more
  // come (a few rounds at most: each round's rows take values others held).
  void WithUniqueHolders(SqlSession& source, const TableShape& table, std::vector<std::u16string> texts,
                         const char16_t* lock, const std::vector<std::pair<std::u16string, std::u16string>>& moved,
                         std::vector<KeyGroup>& groups, RowChange& change) {
    for (int round = 0;; ++round) {
      groups = KeyGroupsOf(texts, table.keyColumns);
      change = CollectRows(source, table, groups, lock, moved);
      if (options_.dryRun || round == 8) return;
      const std::unordered_set<std::u16string> keys(texts.begin(), texts.end());
      const std::vector<std::u16string> holders = UniqueHolders(targets_.front(), table, change, keys);
      if (holders.empty()) return;
      texts.insert(texts.end(), holders.begin(), holders.end());
    }
  }

  bool HasCascades() const {
    return std::any_of(context_.GetCascades().begin(), context_.GetCascades().end(),
                       [&](const Cascade& cascade) { return qv::EqualsNoCase(cascade.parent, name_); });
  }

  // Reads the rows at the batch's keys ahead, on the source's and the target's connections side
  // by side (the target's while the source is read, the source's just before its locked read).
  // The keys are parsed there too, off the batch before it.
  ReadAhead WarmBatch(const std::vector<Entry>& batch) {
    ReadAhead ahead;
    ahead.Start([this, &batch] {
      try {
        const std::vector<KeyGroup> groups = EntryKeyGroups(batch, keyColumns_);
        ReadAhead reads;
        reads.Warm(readers_, name_, shape_.warmList, keyColumns_, groups);
        reads.Warm(warmers_, name_, shape_.warmList, keyColumns_, groups);
      } catch (...) {
        // Only a cache is warmed; a key text that cannot be read fails the batch itself.
      }
    });
    return ahead;
  }

  size_t Print(const std::vector<Entry>& batch) {
    const std::vector<KeyGroup> groups = EntryKeyGroups(batch, keyColumns_);
    if (HasCascades()) {
      std::unordered_set<std::u16string> visited;
      WriteChildren(source_, shape_, groups, visited, u"");
    }
    PrintRows(TargetStatements(source_, groups, u"", batch));
    std::cout << "-- on the source: " << qv::Utf16ToUtf8(ForgetStatement(batch)) << ";\n";
    return batch.size();
  }

  // Removes the entries from history_store; they are locked and unchanged, so their table and
  // src key name them.
  std::u16string ForgetStatement(const std::vector<Entry>& entries) {
    return qv::Format(kForgetEntries, Text(name_).c_str(), SrcList(entries).c_str());
  }

  // Applies the batch on the lane; returns the entries that were not applied (they changed
  // before they could be, and are left for the next pass). Where the server can, rows and
  // entries are locked without waiting: a writer holding one of them makes the batch go group
  // by group, waiting as a writer would, so that the sync never holds many locks while it
  // waits. `widened`: the batch widened already (its groups still as read, and those left);
  // `prepared`: the batch locked and read already, or null. `beforeWrite` runs once the whole
  // batch is locked and read without waiting, before its rows are written (never when it goes
  // group by group), with what tells when the batch takes no more locks on history_store.
  std::vector<Entry> Apply(const Lane& lane, const std::vector<Entry>& read, std::optional<Widened> widened,
                           std::unique_ptr<Prepared> prepared, const BeforeWrite& beforeWrite) {
    std::vector<Entry> left;
    if (widened) left = std::move(widened->left);
    const std::vector<Entry>& batch = widened ? widened->entries : read;
    if (batch.empty()) return left;
    const auto with = [&left](std::vector<Entry> more) {
      left.insert(left.end(), more.begin(), more.end());
      return left;
    };
    if (prepared) {
      if (prepared->open && prepared->apart) beforeWrite(prepared->removed);
      return with(Finish(*prepared));
    }
    if (!noWait_) return with(*TryApply(lane, batch, false));
    if (std::optional<std::vector<Entry>> first = TryApply(lane, batch, true, beforeWrite))
      return with(std::move(*first));
    // Group by group, the free ones first; then those a writer holds, waiting for each.
    std::vector<std::vector<Entry>> held;
    for (std::vector<Entry>& group : Groups(batch)) {
      if (std::optional<std::vector<Entry>> one = TryApply(lane, group, true))
        left.insert(left.end(), one->begin(), one->end());
      else
        held.push_back(std::move(group));
    }
    for (const std::vector<Entry>& group : held) {
      const std::vector<Entry> one = *TryApply(lane, group, false);
      left.insert(left.end(), one.begin(), one.end());
    }
    return left;
  }

  // The entry query of the keys of `groups`, locking what it reads.
  std::u16string EntryLock(const std::vector<KeyGroup>& groups, bool noWait) {
    // Every entry whose src is one of the keys: one that was not there when the entries were
    // read names a key of the batch too.
    return qv::Format(kLockEntries, Text(name_).c_str(), KeyList(groups).c_str(), noWait ? kNoWait : u"");
  }

  static Entry EntryOf(const std::vector<CQVVariant>& row) {
    return Entry{TextOf(row[0]), TextOf(row[1]), TextOf(row[2]), std::stoi(qv::Utf16ToUtf8(TextOf(row[3])))};
  }

  // The entries of `read` whose groups are as the locked rows `current` show them (Unchanged).
  std::vector<Entry> Unchanged(const std::vector<Entry>& read, const std::vector<std::vector<CQVVariant>>& current,
                               std::vector<Entry>& left) {
    std::vector<Entry> now;
    for (const auto& row : current) now.push_back(EntryOf(row));
    return qvsync::Unchanged(read, now, enabled_, left);
  }

  // Whether Widen has anything to do for the entries.
  bool NeedsWidening(const std::vector<Entry>& read) const {
    return enabled_[1] && enabled_[2] && enabled_[3] && std::any_of(read.begin(), read.end(), Narrow);
  }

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
    if (!NeedsWidening(read)) return read;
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
        current = entries.Query(EntryLock(EntryKeyGroups(narrowGroups, keyColumns_), noWait));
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
        // A row inserted at another key may be at that key on the target too: a copy made
        // after the insert has it there.
        if (entry.dest != entry.src && sources.insert(entry.dest).second)
          added.push_back(Entry{entry.timeMark, entry.dest, entry.dest, 3});
        entry.state = 2;
        entry.dest = entry.src;
      }
      if (!narrow.empty()) {
        entries.Execute(qv::Format(kWidenEntries, Text(name_).c_str(), SrcList(narrow).c_str()));
        std::u16string insert;
        for (const Entry& entry : added)
          insert += (insert.empty() ? std::u16string(kAddEntriesHead) : u", ") +
                    qv::Format(kDeleteEntryValues, Text(entry.timeMark).c_str(), Text(name_).c_str(),
                               Text(entry.src).c_str(), Text(entry.dest).c_str());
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

  // The entries not applied; nothing when a lock that was not waited for is held by another
  // session. `beforeWrite`, when given, runs as Apply says.
  std::optional<std::vector<Entry>> TryApply(const Lane& lane, const std::vector<Entry>& read, bool noWait,
                                             const BeforeWrite& beforeWrite = {}) {
    std::unique_ptr<Prepared> prepared = Prepare(lane, read, noWait);
    if (!prepared) return std::nullopt;
    if (beforeWrite && prepared->open && prepared->apart) beforeWrite(prepared->removed);
    return Finish(*prepared);
  }

  // Locks and reads the batch on the lane's connections, its transactions left open for Finish;
  // null when a lock that was not waited for is held by another session. Reads the source only,
  // never the target: it runs for the next batch while a batch's rows are written.
  std::unique_ptr<Prepared> Prepare(const Lane& lane, const std::vector<Entry>& read, bool noWait) {
    auto prepared = std::make_unique<Prepared>(lane);
    Prepared& p = *prepared;
    // Without waiting, the rows (on the source connection) and the entries (on a connection of
    // their own) are locked side by side. A wait keeps the order in which a writer's trigger
    // takes them, rows first, then entries, in one transaction.
    p.apart = noWait && lane.locker;
    if (!p.apart) p.entries = lane.source;
    SqlSession& source = *p.source;
    SqlSession& entries = *p.entries;
    std::optional<std::vector<Entry>> widened;
    if (NeedsWidening(read)) {
      widened = Widen(read, noWait, entries, p.left);
      if (!widened) return nullptr;
    }
    p.batch = widened ? std::move(*widened) : read;
    if (p.batch.empty()) return prepared;
    std::vector<KeyGroup> groups = EntryKeyGroups(p.batch, keyColumns_);
    // Only groups whose entries are all still as they were read, with no entry added at their
    // keys, are applied and forgotten (the others go to `changed`); the target's rows are
    // written at their keys only. They are told apart beside the reading of the rows. Apart,
    // the entries are locked, told apart and deleted on a thread of their own (`side`), there
    // and then, while the rows are still read and written: the deletion counts only with the
    // commit, which follows the target's writes (a failure on either side rolls it back). The
    // thread is joined before its connection ends the transaction, and before what it uses
    // goes (End, also when an exception leaves).
    p.rowLock = noWait ? kShareLockNoWait : kShareLock;
    p.entryLock = EntryLock(groups, noWait);
    try {
      p.open = true;
      source.Execute(u"START TRANSACTION");
      if (p.apart) entries.Execute(u"START TRANSACTION");
      try {
        if (p.apart) {
          std::promise<void> toldApart;
          std::future<void> told = toldApart.get_future();
          p.side = std::thread([this, &p, toldApart = std::move(toldApart)]() mutable {
            try {
              p.unchanged = Unchanged(p.batch, p.entries->Query(p.entryLock), p.changed);
            } catch (...) {
              p.lockFailure = std::current_exception();
            }
            const bool forget = !p.lockFailure && !p.unchanged.empty();
            toldApart.set_value();
            if (forget) {
              try {
                p.entries->Execute(ForgetStatement(p.unchanged));
              } catch (...) {
                p.forgetFailure = std::current_exception();
              }
            }
            p.removal.set_value();
          });
          p.change = TargetStatements(source, groups, p.rowLock, p.batch);
          told.wait();
          if (p.lockFailure) std::rethrow_exception(p.lockFailure);
        } else {
          p.change = TargetStatements(source, groups, p.rowLock, p.batch);
          p.unchanged = Unchanged(p.batch, entries.Query(p.entryLock), p.changed);
        }
      } catch (...) {
        if (!noWait) throw;
        p.End();
        // Entries widened just now are no longer as the caller read them: they are left for the
        // next pass, which reads them again (and they hold whatever the target is meanwhile).
        if (widened && p.batch != read) {
          p.left.insert(p.left.end(), p.batch.begin(), p.batch.end());
          return prepared;
        }
        return nullptr;
      }
      p.left.insert(p.left.end(), p.changed.begin(), p.changed.end());
      if (p.unchanged.empty()) {
        p.End();
        return prepared;
      }
      // This transaction holds the rows' locks already: read again, they are as just read.
      if (p.unchanged.size() < p.batch.size()) {
        p.written = EntryKeyGroups(p.unchanged, keyColumns_);
        p.change = TargetStatements(source, p.written, p.rowLock, p.unchanged);
      } else {
        p.written = std::move(groups);
      }
      return prepared;
    } catch (const CQVMySQLException& error) {
      p.End();
      if (!LockConflict(error)) throw;
      // The entries stay in history_store, as the next pass finds them.
      p.left.insert(p.left.end(), p.batch.begin(), p.batch.end());
      return prepared;
    }
  }

  // Writes a prepared batch's rows on the target and commits its source transactions, the
  // entries' removal with them; returns the entries not applied.
  std::vector<Entry> Finish(Prepared& p) {
    if (!p.open) return std::move(p.left);
    SqlSession& source = *p.source;
    SqlSession& entries = *p.entries;
    try {
      if (!shape_.uniques.empty()) {
        std::unordered_set<std::u16string> keys;
        std::vector<std::u16string> texts;
        for (const KeyGroup& group : p.written) texts.insert(texts.end(), group.texts.begin(), group.texts.end());
        keys.insert(texts.begin(), texts.end());
        if (!UniqueHolders(targets_.front(), shape_, p.change, keys).empty())
          WithUniqueHolders(source, shape_, std::move(texts), p.rowLock, Moves(p.written, p.unchanged), p.written,
                            p.change);
      }
      if (HasCascades()) {
        std::unordered_set<std::u16string> visited;
        WriteChildren(source, shape_, p.written, visited, p.rowLock);
      }
      if (p.apart) {
        context_.CountsOf(name_) += WriteRows(targets_, shape_, p.change, true);
        p.side.join();
        if (p.forgetFailure) std::rethrow_exception(p.forgetFailure);
      } else {
        Beside([&] { entries.Execute(ForgetStatement(p.unchanged)); },
               [&] { context_.CountsOf(name_) += WriteRows(targets_, shape_, p.change, true); });
      }
      if (p.apart) entries.Execute(u"COMMIT");
      source.Execute(u"COMMIT");
      p.open = false;
      return std::move(p.left);
    } catch (const CQVMySQLException& error) {
      p.End();
      if (!LockConflict(error)) throw;
      // The entries stay in history_store; written or not, the target's rows at their keys
      // are what their (widened) entries let the next pass mend.
      p.left.insert(p.left.end(), p.batch.begin(), p.batch.end());
      return std::move(p.left);
    } catch (...) {
      p.End();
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
  SyncContext& context_;
  const TableShape& shape_;
  SqlSession source_;
  std::optional<SqlSession> locker_, widener_, source2_, locker2_;
  std::vector<Lane> lanes_;
  std::vector<SqlSession> targets_, readers_, warmers_;
  std::u16string name_;
  // The key changes the entries told of when they were read (new key: old key).
  std::unordered_map<std::u16string, std::u16string> movedFrom_;
  std::vector<std::u16string> keyColumns_;
  bool enabled_[4] = {false, true, true, true};
  bool noWait_ = false;
};

}  // namespace

long SyncTable(const Options& options, SyncContext& context, const SyncSessions& sessions,
               const std::u16string& table) {
  return TableSync(options, context, sessions, table).Run();
}

long SweepOrphans(const Options& options, SyncContext& context, const SyncSessions& sessions,
                  const std::u16string& table) {
  return TableSync(options, context, sessions, table).SweepOrphans();
}

}  // namespace qvsync
