// Streams the rows of one source table, one value per column in table order.
#pragma once

#include <vector>

#include "core/variant.h"

class RowReader {
 public:
  virtual ~RowReader() = default;
  // Fills `row` (resized to the column count) with the next row; false after the last one.
  // The values `row` holds on entry are overwritten; a reader may reuse their buffers.
  virtual bool Next(std::vector<CQVVariant>& row) = 0;
};
