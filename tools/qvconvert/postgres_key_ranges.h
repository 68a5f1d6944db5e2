// A PostgreSQL table keyed by one integer column, read in ranges of that key by several
// readers side by side, each over a connection of its own inside the source's snapshot: the
// server sends the rows of one range while those of the ranges before are written, and the
// rows still come out in key order, range after range. The ranges are those of the MySQL
// source (KeyRangeBounds): the first has no lower bound and the last no upper one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/qvconvert/postgres_row_reader.h"
#include "tools/qvconvert/prefetch_row_reader.h"

class PostgresKeyRanges : public PrefetchRowReader::Parts {
 public:
  struct Plan {
    std::vector<std::string> bounds;  // the first key of each range after the first; none: one read
    int rows = 0;                     // rows per range, about
  };
  // How `table` is read, asked over `connection` (in the snapshot): the server's estimate of
  // the table's rows and bytes, its lowest and highest key.
  static Plan Make(PostgresConnection& connection, const PostgresRowReader::Table& table, int chunk);

  PostgresKeyRanges(std::vector<std::unique_ptr<PostgresRowReader>> readers, std::vector<std::string> bounds);

  size_t Count() const override { return bounds_.size() + 1; }
  size_t Readers() const override { return readers_.size(); }
  RowReader& Open(size_t reader, size_t part) override;

 private:
  std::vector<std::unique_ptr<PostgresRowReader>> readers_;
  std::vector<std::string> bounds_;
};
