// Typed clones of descriptions: Clone answers the base class, owners keep their parts
// under their own class.
#pragma once

#include <memory>

#include "core/object_info.h"
#include "engine/mysql_exception.h"

namespace qv {

// part->Clone(selectedOnly) as a Part. A clone of another class means a broken engine class
// and is refused like a missing one.
template <typename Part>
std::unique_ptr<Part> CloneAs(Part* part, int selectedOnly) {
  std::unique_ptr<CQVObjectInfo> clone(RequireArgument(part)->Clone(selectedOnly));
  auto* typed = dynamic_cast<Part*>(clone.get());
  RequireArgument(typed);
  clone.release();
  return std::unique_ptr<Part>(typed);
}

}  // namespace qv
