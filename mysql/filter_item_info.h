// One condition of a MySQL row filter, as the text the row cursor and the record count put
// after " WHERE ".
#pragma once

#include <string>

#include "core/filter_item_info.h"
#include "base/qv_defs.h"

class QV_EXPORT CQVMySQLFilterItemInfo : public CQVFilterItemInfo {
 public:
  // No column, code 0, joined with AND, a NULL value.
  CQVMySQLFilterItemInfo();
  CQVMySQLFilterItemInfo(const CQVMySQLFilterItemInfo& other);
  CQVMySQLFilterItemInfo& operator=(const CQVMySQLFilterItemInfo& other);
  ~CQVMySQLFilterItemInfo() override;

  // The column in backquotes, the comparison and the value as a literal. A text value is
  // compared without regard to letter case: UPPER(`column`)=UPPER('value'). A NULL value
  // tests IS NULL (code 0) or IS NOT NULL (any other code). A comparison code outside 0..5
  // with a value throws engine number 7: there is no comparison to write.
  std::u16string BuildQuery() override;
  // A new copy, owned by the caller.
  CQVFilterItemInfo* Clone() const override;
};
