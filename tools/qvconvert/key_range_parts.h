// A MySQL table read in ranges of its integer key (or the integer first column of its primary
// key), several ranges side by side over readers of
// their own: the server sends the rows of one range while those of the ranges before are
// written, and the rows still come out in key order, range after range. The ranges split the
// keys from the lowest to the highest evenly, into about as many ranges as the table has
// chunks of rows (by the server's estimate of its rows; fewer rows to a range where rows are
// large, so that a range's rows fit in memory three times over); the first range has no lower bound
// and the last no upper one, so that every row is read whatever the estimate. A range that
// holds more rows than a chunk is read in several chunks, as a whole table is.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/qvconvert/mysql_row_reader.h"
#include "tools/qvconvert/prefetch_row_reader.h"

class CQVTableInfo;

// The first key of each range after the first, for keys from `lowest` to `highest` (integers
// as text) and about `rows` rows in ranges of about `chunk` rows; none when the table holds
// fewer than two chunks of rows, or the keys are not integers.
std::vector<std::u16string> KeyRangeBounds(const std::u16string& lowest, const std::u16string& highest, long long rows,
                                           int chunk);

// Rows per range: `chunk`, or fewer where the table's rows are large (`dataBytes` for `rows`
// rows, as the server estimates them), so that the rows of a range take about 64 MB at most.
int KeyRangeRows(int chunk, long long rows, long long dataBytes);

// The name of the first column of the table's primary key when that is an integer column:
// ranges of it split the table, and within a range the rows still come in the order of the
// whole key (which the reader pages by).
std::optional<std::u16string> IntegerKeyColumn(CQVTableInfo& table);

class KeyRangeParts : public PrefetchRowReader::Parts {
 public:
  KeyRangeParts(std::vector<std::unique_ptr<MySqlRowReader>> readers, std::u16string key,
                std::vector<std::u16string> bounds);

  // How `table` is read in ranges of its integer column `key`: the bounds (none: in one read)
  // and the rows per range, which the readers take as their chunk. Asked over `connection`
  // (the server's estimate of the table's rows and bytes, the lowest and highest key).
  struct Plan {
    std::vector<std::u16string> bounds;
    int rows = 0;
  };
  static Plan Make(CQVDatabaseConnection* connection, const std::u16string& table, const std::u16string& key,
                   int chunk);

  size_t Count() const override { return bounds_.size() + 1; }
  size_t Readers() const override { return readers_.size(); }
  RowReader& Open(size_t reader, size_t part) override;

 private:
  std::vector<std::unique_ptr<MySqlRowReader>> readers_;
  std::u16string key_;
  std::vector<std::u16string> bounds_;
};
