// Streams the rows of one source table, one value per column in table order.
#pragma once

#include <vector>

#include "core/variant.h"

class RowReader {
 public:
  // Takes the values of one row, one by one in column order.
  class Sink {
   public:
    virtual void Take(const CQVVariant& value) = 0;

   protected:
    ~Sink() = default;
  };

  virtual ~RowReader() = default;
  // Fills `row` (resized to the column count) with the next row; false after the last one.
  // The values `row` holds on entry are overwritten; a reader may reuse their buffers.
  virtual bool Next(std::vector<CQVVariant>& row) = 0;
  // Hands the next row's values to `sink` as the reader holds them, valid only during the
  // call; false after the last one. Readers that hold their values anyway save a copy here.
  virtual bool NextValues(Sink& sink) {
    if (!Next(scratch_)) return false;
    for (const CQVVariant& value : scratch_) sink.Take(value);
    return true;
  }

 private:
  std::vector<CQVVariant> scratch_;
};
