#include "tools/qvconvert/sqlite_scan_readers.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <thread>

#include "tools/qvconvert/tool_error.h"

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string QuoteName(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// One row of one value of a statement on `db`, as text; empty where there is none.
std::string TextOf(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement);
    throw ToolError(std::string("SQLite: ") + sqlite3_errmsg(db));
  }
  std::string text;
  const int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW && sqlite3_column_type(statement, 0) != SQLITE_NULL)
    text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  const std::string error = rc == SQLITE_ROW || rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(db);
  sqlite3_finalize(statement);
  if (!error.empty()) throw ToolError("SQLite: " + error);
  return text;
}

}  // namespace

std::unique_ptr<SqliteScanReaders> SqliteScanReaders::Open(sqlite3* db, const std::string& path, size_t count) {
  if (count < 2) return nullptr;
  try {
    // The rollback-journal modes; WAL (and anything else) reads on the one connection.
    const std::string mode = Lower(TextOf(db, "PRAGMA main.journal_mode"));
    if (mode != "delete" && mode != "truncate" && mode != "persist") return nullptr;
  } catch (const ToolError&) {
    return nullptr;
  }
  std::unique_ptr<SqliteScanReaders> readers(new SqliteScanReaders());
  for (size_t i = 0; i < count; ++i) {
    sqlite3* connection = nullptr;
    // Each is used by one thread at a time: no locking of its own.
    const int rc = sqlite3_open_v2(path.c_str(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) readers->connections_.push_back(connection);
    // Without a busy timeout: where a writer waits for the lock, reading fails at once here.
    if (rc != SQLITE_OK ||
        sqlite3_exec(connection, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
      if (rc != SQLITE_OK) sqlite3_close(connection);
      return nullptr;
    }
  }
  // Both ends read the same file: the same schema and the same number of pages.
  const std::string moment =
      "SELECT (SELECT schema_version FROM pragma_schema_version) || ' ' || "
      "(SELECT page_count FROM pragma_page_count)";
  try {
    const std::string expected = TextOf(db, moment);
    for (sqlite3* connection : readers->connections_)
      if (TextOf(connection, moment) != expected) return nullptr;
  } catch (const ToolError&) {
    return nullptr;
  }
  return readers;
}

SqliteScanReaders::~SqliteScanReaders() {
  for (sqlite3* connection : connections_) {
    sqlite3_exec(connection, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(connection);
  }
}

bool SqliteScanReaders::Scan(sqlite3* db, const std::string& table, const std::vector<std::string>& columns,
                             const std::vector<bool>& realDigits, const std::string& condition,
                             std::vector<SqliteColumnStats>& stats, long long leastRowids) {
  if (connections_.empty()) return false;
  // A column may take a name of the rowid; one of the three that none takes is the rowid.
  std::string rowid;
  for (const char* name : {"rowid", "_rowid_", "oid"}) {
    const bool taken =
        std::any_of(columns.begin(), columns.end(), [&](const std::string& column) { return Lower(column) == name; });
    if (!taken) {
      rowid = name;
      break;
    }
  }
  if (rowid.empty()) return false;
  const std::string from = " FROM " + QuoteName(table);
  const std::string low = TextOf(db, "SELECT min(" + rowid + ")" + from),
                    high = TextOf(db, "SELECT max(" + rowid + ")" + from);
  if (low.empty() || high.empty()) return false;
  const long long first = std::stoll(low), last = std::stoll(high);
  // The span as an unsigned number: rowids may take the whole 64-bit range.
  const unsigned long long span = static_cast<unsigned long long>(last) - static_cast<unsigned long long>(first);
  if (span < static_cast<unsigned long long>(std::max(leastRowids, 1LL))) return false;

  const size_t parts = connections_.size();
  std::vector<std::vector<SqliteColumnStats>> results(parts);
  std::vector<std::exception_ptr> failures(parts);
  std::vector<std::thread> threads;
  const unsigned long long step = span / parts;
  try {
    for (size_t p = 0; p < parts; ++p) {
      // Consecutive ranges from the lowest rowid to the highest, the last up to the highest.
      const long long begin = static_cast<long long>(static_cast<unsigned long long>(first) + step * p);
      const long long end =
          p + 1 == parts ? last : static_cast<long long>(static_cast<unsigned long long>(first) + step * (p + 1) - 1);
      threads.emplace_back([&, p, begin, end] {
        try {
          results[p] =
              SqliteColumnScan::ScanRange(connections_[p], table, columns, realDigits, rowid, begin, end, condition);
        } catch (...) {
          failures[p] = std::current_exception();
        }
      });
    }
  } catch (...) {
    for (std::thread& thread : threads) thread.join();
    throw;
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
  std::vector<SqliteColumnStats> merged(columns.size());
  for (const auto& part : results) SqliteColumnScan::Merge(merged, part);
  stats = std::move(merged);
  return true;
}
