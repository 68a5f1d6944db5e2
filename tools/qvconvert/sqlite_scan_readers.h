// Further read-only connections on a SQLite file that see exactly what the source's own
// connection sees, so that the read of a large table that chooses its columns' types (the one
// read before the conversion) goes over ranges of its rowids side by side, one thread and one
// connection each, instead of row after row on the one serialized connection.
//
// They are made only for a file in rollback-journal mode: there the source's open read
// transaction holds the file's shared lock, and no writer can commit while any reader holds it,
// so a connection that begins reading later reads the same moment of the file. (In WAL mode a
// writer commits beside readers, and a later reader could see a later moment: such a file is
// read on the one connection.) A connection that cannot begin reading at once (a writer waits
// for the lock) means none are used; nothing waits for them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/qvconvert/sqlite_column_scan.h"

struct sqlite3;

class SqliteScanReaders {
 public:
  // Rowids a table spans at least for its read to go over several connections.
  static constexpr long long kLeastRowids = 65536;

  // Up to `count` connections on `path`, which `db` (inside its read transaction) has open;
  // null where the file is in WAL mode or they cannot begin reading at once.
  static std::unique_ptr<SqliteScanReaders> Open(sqlite3* db, const std::string& path, size_t count);
  // Ends their read transactions and closes them.
  ~SqliteScanReaders();
  SqliteScanReaders(const SqliteScanReaders&) = delete;
  SqliteScanReaders& operator=(const SqliteScanReaders&) = delete;

  size_t Count() const { return connections_.size(); }

  // What the columns of `table` (a plain rowid table of `db`) hold, read in ranges of its rowids
  // side by side, as SqliteColumnScan::Scan reads them; false (and `stats` untouched) where the
  // table spans fewer than `leastRowids` rowids, or every name of its rowid is a column's.
  bool Scan(sqlite3* db, const std::string& table, const std::vector<std::string>& columns,
            const std::vector<bool>& realDigits, const std::string& condition, std::vector<SqliteColumnStats>& stats,
            long long leastRowids = kLeastRowids);

 private:
  SqliteScanReaders() = default;

  std::vector<sqlite3*> connections_;
};
