// Streams the rows of one source table, one value per column in table order.
#pragma once

#include <string_view>
#include <vector>

#include "core/variant.h"
#include "tools/qvconvert/row_text.h"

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
  // Rows as text: a reader that can turns each row into text by an instance of `make` on the
  // thread that reads it, and hands the rows out through NextText only. Called before the
  // first row; false (rows come as values) where the reader cannot.
  virtual bool SetRowText(RowTextMaker make) {
    (void)make;
    return false;
  }
  // The next row's text (valid until the next call) and its weight: the bytes of its values
  // plus 16 for each value, as the values would have been measured. False after the last row.
  virtual bool NextText(std::string_view& text, long long& weight) {
    (void)text;
    (void)weight;
    return false;
  }

 private:
  std::vector<CQVVariant> scratch_;
};
