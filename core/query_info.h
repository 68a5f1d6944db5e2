// Engine-neutral description of a stored query (a view) of a database description.
#pragma once

#include "core/source_info.h"

class QV_EXPORT CQVQueryInfo : public CQVSourceInfo {
 public:
  CQVQueryInfo() = default;
  CQVQueryInfo(const CQVQueryInfo& other) = default;
  ~CQVQueryInfo() override = default;
};
