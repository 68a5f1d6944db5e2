// Turns the values of rows into text on the thread that reads them: a reader that can hands
// its rows out as this text (a script's groups of values, say), and the thread that takes
// them only moves bytes. Each reading thread has an instance of its own.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/variant.h"

class RowText {
 public:
  virtual ~RowText() = default;
  // Appends what the next value of the row being read (the values come in column order)
  // becomes to `out`.
  virtual void Take(const CQVVariant& value, std::string& out) = 0;
  // The row is complete: appends its end to `out`; the next value begins another row.
  virtual void EndRow(std::string& out) = 0;
};

// Makes the instance of one reading thread.
using RowTextMaker = std::function<std::unique_ptr<RowText>()>;
