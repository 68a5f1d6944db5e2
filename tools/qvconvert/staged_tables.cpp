/*
 * Lets a copy build its tables under temporary names and give them their final names in one step,
 * so a run stopped before that step leaves the old tables as they were. Add registers a table,
 * Made and MadeSequence record what was created, then PutInPlace renames everything and drops the
 * replaced tables, or Discard removes what was made. Once inPlace_ is set, Discard does nothing.
 * The entries, the sequences and inPlace_ are shared under lock_, which is not held while a
 * statement runs.
 */
#include "tools/qvconvert/staged_tables.h"

#include <random>

#include "base/format.h"
#include "base/text.h"
#include "engine/exception.h"
#include "mysql/name_quoting.h"
#include "tools/qvconvert/side_error.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/warnings.h"

namespace {

constexpr char16_t kStagedPrefix[] = u"_qvconvert_new_";
constexpr char16_t kAsidePrefix[] = u"_qvconvert_old_";
constexpr size_t kTokenDigits = 12;

constexpr char16_t kRenameTables[] = u"RENAME TABLE %s";
constexpr char16_t kDropTables[] = u"DROP TABLE %s";
constexpr char16_t kDropTablesIfExist[] = u"DROP TABLE IF EXISTS %s";
constexpr char16_t kDropSequence[] = u"DROP SEQUENCE IF EXISTS `%s`";
// The old tables' foreign keys among themselves would refuse a drop of the parent before
// the child, and of both in one statement; no other table references them (checked before).
constexpr char16_t kForeignKeyChecksOff[] = u"SET SESSION FOREIGN_KEY_CHECKS=0";
constexpr char16_t kForeignKeyChecksOn[] = u"SET SESSION FOREIGN_KEY_CHECKS=1";
// The names the runs make, '_' escaped for LIKE; the exact form is checked afterwards.
constexpr char16_t kLeftovers[] =
    u"SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME LIKE "
    u"'\\_qvconvert\\_%' ORDER BY TABLE_NAME";
// Every foreign key that references a table of this database: whether it is of this database
// too, its table, its name and the table it references.
constexpr char16_t kReferences[] =
    u"SELECT CONSTRAINT_SCHEMA = DATABASE(), CONSTRAINT_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, REFERENCED_TABLE_NAME "
    u"FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE UNIQUE_CONSTRAINT_SCHEMA = DATABASE()";

std::u16string Quoted(const std::u16string& name) { return u"`" + qv::QuoteName(name) + u"`"; }

// The 12 random hex digits keep the names of two runs on one database apart. HasForm accepts just
// these lower-case digits at this length, so both must change together.
std::u16string NewToken() {
  std::random_device random;
  std::uniform_int_distribution<int> digit(0, 15);
  std::u16string token;
  for (size_t i = 0; i < kTokenDigits; ++i) token += u"0123456789abcdef"[digit(random)];
  return token;
}

// Accepts the prefix, 12 hex digits, '_' and at least one decimal digit, with nothing after:
// "_qvconvert_new_0123456789ab_7" passes, "_qvconvert_new_backup" fails at its 'k'. A looser test
// could report a user's own table as one that may be dropped.
bool HasForm(const std::u16string& name, const char16_t* prefix) {
  const std::u16string head = prefix;
  if (name.compare(0, head.size(), head) != 0) return false;
  size_t at = head.size();
  for (size_t i = 0; i < kTokenDigits; ++i, ++at)
    if (at >= name.size() || !((name[at] >= u'0' && name[at] <= u'9') || (name[at] >= u'a' && name[at] <= u'f')))
      return false;
  if (at >= name.size() || name[at] != u'_') return false;
  if (++at >= name.size()) return false;
  for (; at < name.size(); ++at)
    if (name[at] < u'0' || name[at] > u'9') return false;
  return true;
}

std::string Names(const std::vector<std::u16string>& names) {
  std::string list;
  for (const std::u16string& name : names) list += (list.empty() ? "" : ", ") + qv::Utf16ToUtf8(name);
  return list;
}

}  // namespace

StagedTables::StagedTables(size_t tables) : StagedTables(tables, NewToken()) {}

// The number of tables is fixed here; Add and Made reach their entry through at(), which throws
// for an index beyond it.
StagedTables::StagedTables(size_t tables, const std::u16string& token) : token_(token), tables_(tables) {}

// Index 0 gives number 1, as in "_qvconvert_new_0123456789ab_1". The name comes from token_ and
// the index and takes no lock, so the statement builders can call it while they hold lock_, which
// one thread must not lock twice.
std::u16string StagedTables::StagedName(size_t table) const {
  return kStagedPrefix + token_ + u"_" + qv::Utf8ToUtf16(std::to_string(table + 1));
}

std::u16string StagedTables::AsideName(size_t table) const {
  return kAsidePrefix + token_ + u"_" + qv::Utf8ToUtf16(std::to_string(table + 1));
}

void StagedTables::Add(size_t table, const std::u16string& name, bool replaces) {
  std::lock_guard<std::mutex> guard(lock_);
  tables_.at(table).name = name;
  tables_.at(table).added = true;
  tables_.at(table).replaces = replaces;
}

// Being made is kept apart from being added: Discard drops by `made`, so it names no table that
// was merely planned, while the rename goes by `added`.
void StagedTables::Made(size_t table) {
  std::lock_guard<std::mutex> guard(lock_);
  tables_.at(table).made = true;
}

void StagedTables::MadeSequence(const std::u16string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  sequences_.push_back(name);
}

bool StagedTables::Begun() const {
  std::lock_guard<std::mutex> guard(lock_);
  if (!sequences_.empty()) return true;
  for (const Entry& entry : tables_)
    if (entry.made) return true;
  return false;
}

bool StagedTables::IsInPlace() const {
  std::lock_guard<std::mutex> guard(lock_);
  return inPlace_;
}

// The old tables move aside first because RENAME TABLE works from left to right and a name must be
// free before a staged table takes it. With "orders" replaced and "items" new, `orders` goes to
// its aside name, then staged table 1 to `orders`, then staged table 2 to `items`. As it is one
// statement, a failing rename undoes the others. With no table added the text is empty.
std::u16string StagedTables::RenameStatement() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::u16string pairs;
  auto pair = [&](const std::u16string& from, const std::u16string& to) {
    pairs += (pairs.empty() ? u"" : u", ") + Quoted(from) + u" TO " + Quoted(to);
  };
  for (size_t t = 0; t < tables_.size(); ++t)
    if (tables_[t].added && tables_[t].replaces) pair(tables_[t].name, AsideName(t));
  for (size_t t = 0; t < tables_.size(); ++t)
    if (tables_[t].added) pair(StagedName(t), tables_[t].name);
  return pairs.empty() ? std::u16string() : qv::Format(kRenameTables, pairs.c_str());
}

// Goes by the same test as the first loop of RenameStatement, so it names exactly the tables moved
// aside there.
std::u16string StagedTables::DropAsideStatement() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::u16string names;
  for (size_t t = 0; t < tables_.size(); ++t)
    if (tables_[t].added && tables_[t].replaces) names += (names.empty() ? u"" : u", ") + Quoted(AsideName(t));
  return names.empty() ? std::u16string() : qv::Format(kDropTables, names.c_str());
}

std::u16string StagedTables::DiscardStatement() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::u16string names;
  for (size_t t = 0; t < tables_.size(); ++t)
    if (tables_[t].made) names += (names.empty() ? u"" : u", ") + Quoted(StagedName(t));
  return names.empty() ? std::u16string() : qv::Format(kDropTablesIfExist, names.c_str());
}

void StagedTables::RefuseOutsideReferences(CQVDatabaseConnection* connection) const {
  std::vector<std::u16string> replaced;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (const Entry& entry : tables_)
      if (entry.added && entry.replaces) replaced.push_back(entry.name);
  }
  if (replaced.empty()) return;
  auto isReplaced = [&](const std::u16string& name) {
    for (const std::u16string& r : replaced)
      if (qv::EqualsNoCase(r, name)) return true;
    return false;
  };
  std::vector<std::vector<CQVVariant>> rows;
  try {
    rows = SqlSession(connection).Query(kReferences);
  } catch (const CQVException&) {
    return;
  }
  for (const auto& row : rows) {
    if (row.size() < 5) continue;
    const bool here = TextOf(row[0]) == u"1";
    const std::u16string table = TextOf(row[2]), referenced = TextOf(row[4]);
    // A key held by a replaced table is no obstacle, as that table goes too. `here` matters
    // because a table of the same name in another database is not replaced: with orders and items
    // replaced, a key from items to orders passes, while one from invoices or from another
    // database's items is refused.
    if (!isReplaced(referenced) || (here && isReplaced(table))) continue;
    const std::string from = here ? qv::Utf16ToUtf8(table) : qv::Utf16ToUtf8(TextOf(row[1]) + u"." + table);
    throw ToolError("target, table \"" + qv::Utf16ToUtf8(referenced) + "\": table \"" + from +
                    "\" references it by its foreign key `" + qv::Utf16ToUtf8(TextOf(row[3])) +
                    "`, which --overwrite would leave without its table; copy that table too, or drop the key "
                    "(nothing was changed)");
  }
}

void StagedTables::PutInPlace(CQVDatabaseConnection* connection, int timeout) {
  const std::u16string rename = RenameStatement();
  if (rename.empty()) {
    // No table: what comes next is made under its final names all the same.
    std::lock_guard<std::mutex> guard(lock_);
    inPlace_ = true;
    return;
  }
  std::vector<std::u16string> replaced, aside;
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t t = 0; t < tables_.size(); ++t)
      if (tables_[t].added && tables_[t].replaces) {
        replaced.push_back(tables_[t].name);
        aside.push_back(AsideName(t));
      }
  }
  SqlSession session(connection);
  try {
    session.Execute(rename);
  } catch (const CQVException& e) {
    // Only a table that existed before can be held by another session.
    std::string where = "target";
    for (size_t r = 0; r < replaced.size(); ++r)
      where += std::string(r                      ? ", \""
                           : replaced.size() == 1 ? ", table \""
                                                  : ", tables \"") +
               qv::Utf16ToUtf8(replaced[r]) + "\"";
    throw ToolError(where + ": putting the copied tables in place (RENAME TABLE): " + ServerErrorText(e, timeout));
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Set before the old tables are dropped: the staged names are gone by now and the sequences
    // belong to the finished copy, so a failed drop must not let Discard remove them.
    inPlace_ = true;
  }
  const std::u16string drop = DropAsideStatement();
  if (drop.empty()) return;
  try {
    session.Execute(kForeignKeyChecksOff);
    session.Execute(drop);
    session.Execute(kForeignKeyChecksOn);
  } catch (const CQVException& e) {
    // The copy itself is complete at this point, so the message says so and lists the old tables
    // under their aside names, the ones they now have on the server.
    throw ToolError("target: the copied tables are in place, but the old ones they replace stay as " + Names(aside) +
                    " (they may be dropped): " + ServerErrorText(e, timeout));
  }
}

// Failures come back as a text, and an empty one means there is nothing to report. As the method
// is noexcept, an exception that got past the catch blocks would end the program.
std::string StagedTables::Discard(CQVDatabaseConnection* connection) noexcept {
  try {
    std::vector<std::u16string> sequences;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (inPlace_) return {};
      sequences = sequences_;
    }
    SqlSession session(connection);
    const std::u16string drop = DiscardStatement();
    if (!drop.empty()) session.Execute(drop);
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Cleared once the drop went through, so that if a sequence fails below, the message does
      // not name tables already gone.
      for (Entry& entry : tables_) entry.made = false;
    }
    for (const std::u16string& sequence : sequences) {
      // kDropSequence carries its own backquotes, so the name goes through QuoteName and not
      // Quoted, which would add a second pair.
      session.Execute(qv::Format(kDropSequence, qv::QuoteName(sequence).c_str()));
      std::lock_guard<std::mutex> guard(lock_);
      // The loop walks a copy in the same order, so the first entry is the one just dropped. If b
      // fails among a, b and c, then b and c are left for the message.
      sequences_.erase(sequences_.begin());
    }
    return {};
  } catch (const CQVException& e) {
    std::vector<std::u16string> left = MadeNames();
    {
      std::lock_guard<std::mutex> guard(lock_);
      left.insert(left.end(), sequences_.begin(), sequences_.end());
    }
    return "the tables made for the copy stay as " + Names(left) + " (they may be dropped): " + ErrorLine(e);
  } catch (...) {
    return "the tables made for the copy may stay as " + Names(MadeNames()) + " (they may be dropped)";
  }
}

std::vector<std::u16string> StagedTables::MadeNames() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::u16string> names;
  for (size_t t = 0; t < tables_.size(); ++t)
    if (tables_[t].made) names.push_back(StagedName(t));
  return names;
}

bool StagedTables::IsStagedName(const std::u16string& name) { return HasForm(name, kStagedPrefix); }

bool StagedTables::IsAsideName(const std::u16string& name) { return HasForm(name, kAsidePrefix); }

std::vector<std::u16string> StagedTables::Leftovers(CQVDatabaseConnection* connection) {
  std::vector<std::u16string> names;
  for (const auto& row : SqlSession(connection).Query(kLeftovers)) {
    if (row.empty()) continue;
    const std::u16string name = TextOf(row[0]);
    if (IsStagedName(name) || IsAsideName(name)) names.push_back(name);
  }
  return names;
}

void StagedTables::WarnLeftovers(CQVDatabaseConnection* connection) {
  std::vector<std::u16string> names;
  try {
    names = Leftovers(connection);
  } catch (const CQVException&) {
    // Without the list there is nothing to warn of, and the failed query does not stop the run.
    return;
  }
  for (const std::u16string& name : names)
    Warnings::Add("table `" + qv::Utf16ToUtf8(name) + "`",
                  IsStagedName(name) ? "left by a copy that was killed before its tables were complete; it is no "
                                       "table of the source and may be dropped"
                                     : "an old table that a copy with --overwrite replaced and was killed before it "
                                       "dropped; it may be dropped");
}
