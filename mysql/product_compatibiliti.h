// The database kinds the MySQL engine and its dump writer work together with.
#pragma once

#include "core/product_compatibility.h"

class QV_EXPORT CQVMySQLProductCompatibiliti : public CQVProductCompatibility {
 public:
  // Fills the first list, then the second.
  CQVMySQLProductCompatibiliti();
  void FillFirstKinds() override;
  void FillSecondKinds() override;
  ~CQVMySQLProductCompatibiliti() override;
};
