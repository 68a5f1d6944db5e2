// The row statements of the dump: one INSERT per row, or one INSERT with a parenthesised
// group of values per row for a bulk. Each statement is a single line; the table and column
// names are always between backquotes (backquotes inside them doubled), whatever the
// connection's quote-names setting, and every value is written by the engine's row-value
// literal (NULL, 0x.. for binary, '' for empty binary, numbers unquoted, text quoted with
// \0 \n \r \Z and backslashes before " ' \).
#pragma once

#include <string>
#include <vector>

#include "core/qv_defs.h"

class CQVVariant;

namespace qv {

// "INSERT INTO `table` (`a`,`b`) VALUES (" with the values in column order, then ");".
// `values` holds one value per column.
QV_EXPORT std::u16string DumpRowStatement(const std::u16string& table,
                                          const std::vector<std::u16string>& columns,
                                          const CQVVariant* values);

// "INSERT INTO `table` (`a`,`b`) VALUES " with one "(...)" per row, separated by ",", then
// ";". Each row points at one value per column. No rows: an empty text (nothing to write).
QV_EXPORT std::u16string DumpBulkStatement(const std::u16string& table,
                                           const std::vector<std::u16string>& columns,
                                           const std::vector<CQVVariant*>& rows);

}  // namespace qv
