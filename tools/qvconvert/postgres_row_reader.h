// The rows of one PostgreSQL table over a connection of its own, inside the snapshot the
// source exported: the reader's REPEATABLE READ, READ ONLY transaction takes that snapshot, so
// every reader of one run sees the database of the same moment. The rows come in key order
// through a server-side cursor, a batch of rows per FETCH, each value checked and turned into
// its MySQL form; a value that has none ends the read with the table, column and row named.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  };

  // The SELECT that reads `table` in key order.
  static std::string SelectStatement(const Table& table);
  // "name" with its double quotes doubled.
  static std::string QuoteIdentifier(const std::string& name);

  // Each FETCH asks for about `batchBytes` of rows (by the rows read so far), at most `maxRows`.
  PostgresRowReader(const DatabaseUrl& url, const std::string& snapshot, const Table& table, int maxRows,
                    long long batchBytes);
  ~PostgresRowReader() override;

  bool Next(std::vector<CQVVariant>& row) override;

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
  bool done_ = false;
};
