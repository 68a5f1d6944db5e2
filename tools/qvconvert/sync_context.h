// What qvconvert sync knows of the tables it writes: each table's shape (columns, key, other
// unique keys, the kinds of change its options let through), the source's foreign keys whose
// actions change child rows, and the counts of what a run wrote, shared by its tables.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/qvconvert/live_target.h"
#include "tools/qvconvert/sql_session.h"

namespace qvsync {

// What the sync knows of a table: its columns, the key that names its rows in history_store,
// the columns of its other unique keys, and the kinds of change its options let through.
struct TableShape {
  std::u16string name, quoted, columnList, selectList, keyText, upsertTail;
  // What a read ahead selects at some keys to bring their rows into the server's buffer pool:
  // with a primary key, whose index holds the rows, a count; else the columns.
  std::u16string warmList;
  std::vector<std::u16string> columns, keyColumns;
  // Positions in `columns` of the key columns and of each other unique key's columns.
  std::vector<size_t> keyPositions;
  std::vector<std::vector<size_t>> uniques;
  // Positions in `columns` of the ENUM columns without the member '', whose error value
  // (index 0, read as '') a row is written with on its own (see EnumErrorValues).
  std::vector<size_t> errorValueColumns;
  bool enabled[4] = {false, true, true, true};
};

// The shape of a live table of the source; a table without a key to name its rows by is
// refused (ToolError).
TableShape ShapeOf(LiveSession& source, const std::u16string& table);

// A foreign key of the source whose action changes rows of its child table.
struct Cascade {
  std::u16string child, parent;
  std::vector<std::u16string> childColumns, parentColumns;
};

std::vector<Cascade> CascadesOf(SqlSession& source);

// What a sync did to the target's rows of one table.
struct Counts {
  long inserted = 0, updated = 0, deleted = 0, moved = 0;
  // The rows written with an ENUM's error value, by column.
  std::map<std::u16string, long> errorValues;
  Counts& operator+=(const Counts& other) {
    inserted += other.inserted;
    updated += other.updated;
    deleted += other.deleted;
    moved += other.moved;
    for (const auto& [column, rows] : other.errorValues) errorValues[column] += rows;
    return *this;
  }
};

// What one run shares between its tables: their shapes, the source's cascading keys and the
// counts of what was written.
class SyncContext {
 public:
  SyncContext(LiveSession& source, std::vector<Cascade> cascades) : source_(source), cascades_(std::move(cascades)) {}
  const TableShape& Shape(const std::u16string& table);
  // The shape of a table a cascade reaches, or null (with a warning, once) when it has no key
  // to write its rows by.
  const TableShape* ChildShape(const std::u16string& table);
  const std::vector<Cascade>& GetCascades() const { return cascades_; }
  Counts& CountsOf(const std::u16string& table);
  const std::vector<std::pair<std::u16string, Counts>>& AllCounts() const { return counts_; }

 private:
  LiveSession& source_;
  std::vector<Cascade> cascades_;
  std::vector<std::unique_ptr<TableShape>> shapes_;
  std::vector<std::pair<std::u16string, Counts>> counts_;
  std::vector<std::u16string> keyless_;
};

}  // namespace qvsync
