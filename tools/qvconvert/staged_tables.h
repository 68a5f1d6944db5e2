// The tables a copy makes on a live target, made and filled under names of the run's own and
// put in place all at once: a copy that fails or is stopped before its last row leaves no table
// under a final name that looks complete, and with --overwrite the old tables stay as they were
// until that moment. Each table is made as "_qvconvert_new_<run>_<n>" (n its place in the copy,
// <run> twelve hex digits drawn for the run), so the name fits MySQL's 64 characters whatever the
// final name and tells two runs apart. Once every row is in, one RENAME TABLE (atomic on
// MariaDB and MySQL) moves each old table aside as "_qvconvert_old_<run>_<n>" and each new one
// to its final name; the old ones are dropped right after. A run that fails or is stopped
// before that drops its own tables, and only those; a run that is killed leaves them under
// their names, which a later copy into the database names in warnings (and never drops).
#pragma once

#include <mutex>
#include <string>
#include <vector>

class CQVDatabaseConnection;

class StagedTables {
 public:
  // For a copy of `tables` tables, with a token drawn for the run.
  explicit StagedTables(size_t tables);
  // The same with a given token (twelve lower-case hex digits), for tests.
  StagedTables(size_t tables, const std::u16string& token);

  // The name table `table` is made and filled under, and the one an old table of its final
  // name is moved aside to.
  std::u16string StagedName(size_t table) const;
  std::u16string AsideName(size_t table) const;

  // Table `table` becomes `name`; with `replaces` an existing table of that name is replaced.
  void Add(size_t table, const std::u16string& name, bool replaces);
  // Its CREATE is about to run: from now on it is the run's to drop.
  void Made(size_t table);
  // A sequence the run makes that did not exist: it goes with the tables when the run fails.
  void MadeSequence(const std::u16string& name);
  // Whether the run made anything yet, and whether its tables are in place.
  bool Begun() const;
  bool IsInPlace() const;

  // "RENAME TABLE `t` TO `_qvconvert_old_..`, `_qvconvert_new_..` TO `t`, ...": the old tables
  // aside first, then the new ones in place. Empty when no table was added.
  std::u16string RenameStatement() const;
  // "DROP TABLE `_qvconvert_old_..`, ...": the old tables moved aside; empty without any.
  std::u16string DropAsideStatement() const;
  // "DROP TABLE IF EXISTS `_qvconvert_new_..`, ...": the tables made; empty without any.
  std::u16string DiscardStatement() const;

  // A table outside the replaced ones that references one of them by a foreign key (from
  // this database or another) would be left referencing the old table moved aside (InnoDB's
  // foreign keys follow a RENAME), which could then not be dropped: the run is refused
  // before anything is changed, naming the key. Servers without information_schema are not
  // asked.
  void RefuseOutsideReferences(CQVDatabaseConnection* connection) const;
  // Runs the RENAME, then drops the old tables (their foreign keys among themselves do not
  // hold up the drop). A refused RENAME changes nothing and is thrown as a ToolError naming
  // the side and the replaced tables (`timeout`: the tool's, for the message); a refused drop
  // too, naming the old tables that stay.
  void PutInPlace(CQVDatabaseConnection* connection, int timeout);
  // Drops what the run made (before PutInPlace); never throws. Returns an empty text when
  // everything is gone, else what stays and why (for the run's message).
  std::string Discard(CQVDatabaseConnection* connection) noexcept;
  // The staged names of the tables made so far, for a report written where nothing is dropped.
  std::vector<std::u16string> MadeNames() const;

  // Whether a name is one of a run's made tables ("_qvconvert_new_...") or old ones
  // ("_qvconvert_old_...").
  static bool IsStagedName(const std::u16string& name);
  static bool IsAsideName(const std::u16string& name);
  // The tables of such names in the connection's database: left by runs that were killed.
  static std::vector<std::u16string> Leftovers(CQVDatabaseConnection* connection);
  // A warning for each of them; a target that cannot say gives none.
  static void WarnLeftovers(CQVDatabaseConnection* connection);

 private:
  struct Entry {
    std::u16string name;
    bool added = false;
    bool replaces = false;
    bool made = false;
  };
  std::u16string token_;
  std::vector<Entry> tables_;
  std::vector<std::u16string> sequences_;
  bool inPlace_ = false;
  // A signal's report is written on the watchdog's thread.
  mutable std::mutex lock_;
};
