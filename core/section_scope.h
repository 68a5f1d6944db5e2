// Enters a section of a settings store and leaves it again on every path, so that a
// Serialize or UnSerialize that fails half-way still leaves the store's current section as
// it found it.
#pragma once

#include <string>

#include "core/serializer.h"

namespace qv {

class SectionScope {
 public:
  SectionScope(CQVSerializer* serializer, const std::u16string& name, int create) : serializer_(serializer) {
    serializer_->EnterSection(name, create);
    entered_ = true;
  }
  SectionScope(const SectionScope&) = delete;
  SectionScope& operator=(const SectionScope&) = delete;
  // Leaves the section on the normal path; failures of the store propagate from here.
  void Leave() {
    if (!entered_) return;
    entered_ = false;
    serializer_->LeaveSection();
  }
  // Leaves a section still entered because an exception is on its way; a failure of the
  // store then must not replace that exception.
  ~SectionScope() {
    if (!entered_) return;
    try {
      serializer_->LeaveSection();
    } catch (...) {
    }
  }

 private:
  CQVSerializer* serializer_;
  bool entered_ = false;
};

}  // namespace qv
