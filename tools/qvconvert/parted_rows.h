// The rows of several tables of a source as consecutive parts (the key ranges of a table, or a
// whole table), which readers on threads of their own read side by side over connections of
// their own: OrderedRowReads hands the rows out table after table, part after part, so that
// a script written from them is the one a single read writes.
#pragma once

#include <cstddef>

#include "tools/qvconvert/row_reader.h"

class PartedRows {
 public:
  // How a table is read: in `parts` parts (none: the table has no rows to read), of which at
  // most `sideBySide` are read at a time (0: as many as there are readers).
  struct Plan {
    size_t parts = 0;
    size_t sideBySide = 0;
  };

  virtual ~PartedRows() = default;
  // How many readers there are; each works on a thread of its own.
  virtual size_t Readers() const = 0;
  // Plans table `table` (in the order of the tables given) over reader `reader`'s connection,
  // on that reader's thread; once per table, before any of its parts is opened.
  virtual Plan PlanTable(size_t reader, size_t table) = 0;
  // Starts part `part` of table `table` on reader `reader` and returns it; its rows then come
  // from its NextValues. Called on that reader's thread only; the tables come in order.
  virtual RowReader& Open(size_t reader, size_t table, size_t part) = 0;
};
