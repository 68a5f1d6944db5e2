// Intermediate base of the columns of a row source: table columns and query aliases.
// It adds nothing to CQVObjectInfo; lookups of CQVSourceInfo return this type.
#pragma once

#include "core/object_info.h"

class QV_EXPORT CQVSourceFildInfo : public CQVObjectInfo {
 public:
  CQVSourceFildInfo();
  CQVSourceFildInfo(const CQVSourceFildInfo& other);
  CQVSourceFildInfo& operator=(const CQVSourceFildInfo& other);
  ~CQVSourceFildInfo() override;
};
