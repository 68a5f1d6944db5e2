// Abstract base of the engine's exceptions, as hosts catch them.
#pragma once

#include <string>

#include "base/qv_defs.h"

class QV_EXPORT CQVException {
 public:
  // Defined inline so every library of the family can use the base without linking the engine.
  virtual ~CQVException() = default;
  // Shows GetErrMessage() with the engine's version text as title, through the host's
  // message-box handler.
  virtual void DoMessageBox(HWND parent) const = 0;
  virtual int GetErrNumber() const = 0;
  virtual int GetErrCode() const = 0;
  // The stored message, unformatted.
  virtual std::u16string GetErrString() const = 0;
  // The message formatted for display.
  virtual std::u16string GetErrMessage() const = 0;
};
