// A condition of a MySQL row filter given as SQL text (a host's --where, say), beside the column conditions
// of the engine: the row cursor puts it, in parentheses, into every statement of a read, joined
// with AND to the key bounds of a range and to the key the chunks continue after. The host checks
// the text before: it must be one condition of the table's rows.
#pragma once

#include <string>

#include "mysql/filter_item_info.h"

class CQVMySQLConditionTextItem : public CQVMySQLFilterItemInfo {
 public:
  explicit CQVMySQLConditionTextItem(std::u16string text);

  // "(<text>)".
  std::u16string BuildQuery() override;
  CQVFilterItemInfo* Clone() const override;

 private:
  std::u16string text_;
};
