// Lists of the database kinds (DBTypes values) an engine works together with. The host
// reads both lists; each engine fills them in its own class.
#pragma once

#include <vector>

#include "base/qv_defs.h"

class QV_EXPORT CQVProductCompatibility {
 public:
  CQVProductCompatibility() = default;
  CQVProductCompatibility(const CQVProductCompatibility&) = delete;
  CQVProductCompatibility& operator=(const CQVProductCompatibility&) = delete;

  // The host contract puts the two fill operations before the destructor in the vtable.
  virtual void FillFirstKinds() = 0;
  virtual void FillSecondKinds() = 0;
  virtual ~CQVProductCompatibility();

  const std::vector<int>& GetFirstKinds() const { return firstKinds_; }
  const std::vector<int>& GetSecondKinds() const { return secondKinds_; }

 protected:
  std::vector<int> firstKinds_;
  std::vector<int> secondKinds_;
};
