// The rows of one PostgreSQL table over a connection of its own, inside the snapshot the
// source exported: the reader's REPEATABLE READ, READ ONLY transaction takes that snapshot, so
// every reader of one run sees the database of the same moment. The rows come in key order
// through a server-side cursor, a batch of rows per FETCH, each value checked and turned into
// its MySQL form; a value that has none ends the read with the table, column and row named.
// A reader reads the whole table, or one range of an integer key; it may read again, another
// range, inside the same snapshot.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/qvconvert/negative_zeros.h"
#include "tools/qvconvert/postgres_connection.h"
#include "tools/qvconvert/postgres_types.h"
#include "tools/qvconvert/row_reader.h"

class PostgresRowReader : public RowReader {
 public:
  struct Column {
    std::string name;
    PostgresTypes::Mapping mapping;
  };
  struct Table {
    std::string schema, name;
    std::vector<Column> columns;
    std::vector<std::string> key;  // the columns the rows are ordered by; empty: no order
    // A plain table's own rows only: the tables that inherit from it are copied themselves.
    // (A partitioned table's rows are those of its partitions.)
    bool only = true;
    // The rows read (--where, PostgreSQL's SQL checked by RowConditions); empty: every row.
    std::string condition;
  };
  // "ONLY "schema"."name"" or ""schema"."name"", as the table is read.
  static std::string TableName(const Table& table);

  // The SELECT that reads `table` in key order; with bounds only the rows whose first key
  // column is at least `from` and below `below` (integers as text; a missing one: no limit),
  // and of those only the ones that match the table's condition.
  static std::string SelectStatement(const Table& table, const std::optional<std::string>& from = std::nullopt,
                                     const std::optional<std::string>& below = std::nullopt);
  // "name" with its double quotes doubled.
  static std::string QuoteIdentifier(const std::string& name);

  // Connects and takes the snapshot; no rows are read before Open. Each FETCH asks for about
  // `batchBytes` of rows (by the rows read so far), at most `maxRows`.
  PostgresRowReader(const DatabaseUrl& url, const std::string& snapshot, const Table& table, int maxRows,
                    long long batchBytes);
  ~PostgresRowReader() override;

  // Reads every row, or the rows of one key range (see SelectStatement).
  void Open(const std::optional<std::string>& from = std::nullopt,
            const std::optional<std::string>& below = std::nullopt);
  PostgresConnection& Connection() { return *connection_; }

  bool Next(std::vector<CQVVariant>& row) override;
  // Counts the negative zeros of the floating-point columns there (shared by the readers of one
  // table; it outlives the reader).
  void SetNegativeZeros(NegativeZeros* zeros) { zeros_ = zeros; }

 private:
  std::string RowText(int row) const;

  const Table& table_;
  std::unique_ptr<PostgresConnection> connection_;
  int maxRows_;
  long long batchBytes_;
  int fetchRows_ = 100;  // the first batch finds out how large rows are
  long long bytesRead_ = 0;
  std::optional<PostgresResult> batch_;
  int position_ = 0;
  long long rowNumber_ = 0;
  bool open_ = false;
  bool done_ = true;
  NegativeZeros* zeros_ = nullptr;
};
