// Filter conditions as a host adds them to a MySQL filter.
#pragma once

#include <string>

#include "core/variant.h"
#include "mysql/filter_item_info.h"

namespace qvtest {

// A new condition on `column` (its ID) with the condition code, the value (null `text`: a NULL
// of the kind) and, when `orJoined` is set, joined to the one before by OR. The filter that
// takes it owns it.
inline CQVMySQLFilterItemInfo* Condition(const std::u16string& column, int code, const char16_t* text, int kind,
                                         int orJoined = 0) {
  auto* item = new CQVMySQLFilterItemInfo();
  item->SetFieldID(column);
  item->SetCondition(code);
  item->SetConditionAdd(orJoined);
  item->GetValue()->SetWideString(text, kind);
  return item;
}

}  // namespace qvtest
