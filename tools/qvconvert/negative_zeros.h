// A PostgreSQL double precision or real -0: MariaDB stores every negative zero as 0 (from a
// literal, a bound double or LOAD DATA alike), so the value arrives as 0. The readers of a
// table count such values column by column, and once the table's rows are read whole each
// column that held any is named in a warning; --strict counts them before anything is written.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tools/qvconvert/row_reader.h"

class CQVTableInfo;

class NegativeZeros {
 public:
  // The floating-point columns of `table` (the described table, whose names the warnings use):
  // `floating[i]` says whether its column i is one.
  NegativeZeros(CQVTableInfo* table, const std::vector<bool>& floating);
  NegativeZeros(const NegativeZeros&) = delete;
  NegativeZeros& operator=(const NegativeZeros&) = delete;

  // Whether a floating-point value's text (as PostgreSQL writes it) is a negative zero.
  static bool Is(const char* text, size_t length) { return length == 2 && text[0] == '-' && text[1] == '0'; }
  bool Floating(size_t column) const { return column < floating_.size() && floating_[column]; }
  // Counts a negative zero of column `column`; safe from several threads.
  void Count(size_t column) { counts_[column].fetch_add(1, std::memory_order_relaxed); }
  // One warning for each column that held any.
  void Warn() const;
  // The warning of one column of `table` that held -0 in `rows` rows.
  static void WarnColumn(const std::u16string& table, const std::u16string& column, long long rows);

  // `reader` as it is, but for the warnings given when it says its last row is read.
  static std::unique_ptr<RowReader> WarnAtEnd(std::unique_ptr<RowReader> reader,
                                              std::shared_ptr<const NegativeZeros> zeros);

 private:
  std::u16string table_;
  std::vector<std::u16string> names_;
  std::vector<bool> floating_;
  std::unique_ptr<std::atomic<long long>[]> counts_;
};
