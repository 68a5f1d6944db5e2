// The MySQL row filter: its conditions as the text the row cursor and the record count put
// after " WHERE ". A filter that uses its own SQL text is not turned into a clause; the
// callers run that text instead.
#pragma once

#include <string>

#include "core/filter_info.h"
#include "base/qv_defs.h"

class QV_EXPORT CQVMySQLFilterInfo : public CQVFilterInfo {
 public:
  CQVMySQLFilterInfo();
  // Copies the SQL text, its flag and a clone of every condition.
  CQVMySQLFilterInfo(const CQVMySQLFilterInfo& other);
  ~CQVMySQLFilterInfo() override;

  DBTypes GetDBType() override;
  // The conditions' texts in list order, joined by " AND ", or " OR " before a condition
  // whose ConditionAdd is set. No parentheses: AND binds before OR. No conditions: empty.
  std::u16string BuildQuery() override;
  // A new copy, owned by the caller.
  CQVFilterInfo* Clone() const override;
};
