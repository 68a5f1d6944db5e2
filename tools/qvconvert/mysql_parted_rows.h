// The tables of a MySQL source as PartedRows: a table keyed by an integer column (or whose
// primary key starts with one) is read in ranges of that column, as KeyRangeParts reads it,
// any other table in one part; every reader holds one session of the run's snapshot for the
// whole read, and keeps its reader of the table it is on until it goes on to the next table.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/qvconvert/key_range_parts.h"
#include "tools/qvconvert/mysql_row_reader.h"
#include "tools/qvconvert/parted_rows.h"
#include "tools/qvconvert/snapshot_sessions.h"

class MySqlPartedRows : public PartedRows {
 public:
  // One table: its name in the source, the row condition (--where; empty: every row) and its
  // integer key column, if it has one.
  struct Table {
    std::u16string name;
    std::u16string condition;
    std::optional<std::u16string> key;
  };
  // Rows per chunk of a table read in one part, by the server's estimate of its rows.
  using ChunkRows = std::function<int(CQVDatabaseConnection*, const std::u16string&)>;

  // `sessions` readers (at least one), chunks of at most `chunk` rows and about `chunkBytes`.
  MySqlPartedRows(std::vector<SnapshotSessions::Lease> sessions, std::vector<Table> tables, int chunk,
                  size_t chunkBytes, ChunkRows chunkRows);

  size_t Readers() const override { return readers_.size(); }
  Plan PlanTable(size_t reader, size_t table) override;
  RowReader& Open(size_t reader, size_t table, size_t part) override;

 private:
  struct TablePlan {
    std::vector<std::u16string> bounds;  // of the key ranges; none: in one part
    int rows = 0;                        // per chunk
  };
  struct Reader {
    SnapshotSessions::Lease session;
    std::unique_ptr<MySqlRowReader> rows;  // of table `table`
    size_t table = 0;
  };

  std::vector<Reader> readers_;
  std::vector<Table> tables_;
  // Written by the reader that plans a table before any part of it is opened.
  std::vector<TablePlan> plans_;
  int chunk_;
  size_t chunkBytes_;
  ChunkRows chunkRows_;
};
