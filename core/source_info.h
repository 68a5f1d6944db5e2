// Intermediate base of the descriptions rows come from: tables and stored queries.
#pragma once

#include <string>

#include "core/object_info.h"

class CQVSourceFildInfo;

class QV_EXPORT CQVSourceInfo : public CQVObjectInfo {
 public:
  CQVSourceInfo();
  CQVSourceInfo(const CQVSourceInfo& other);
  CQVSourceInfo& operator=(const CQVSourceInfo& other);
  ~CQVSourceInfo() override;

  // Column lookups; null when there is no such column.
  virtual CQVSourceFildInfo* GetFieldByID(const std::u16string& id) = 0;
  virtual CQVSourceFildInfo* GetFieldByName(const std::u16string& name) = 0;
  virtual CQVSourceFildInfo* GetFieldBySrcName(const std::u16string& srcName) = 0;
  // Validation of the description together with its parts; with the flag set, parts that are
  // left out count as errors.
  virtual QVTypeErrors GetCorrectAll(int all) = 0;
};
