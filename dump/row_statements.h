// The row statements of the dump, as UTF-8: one INSERT per row, or one INSERT with a
// parenthesised group of values per row for a bulk. Each statement is a single line; the
// table and column names are always between backquotes (backquotes inside them doubled),
// whatever the connection's quote-names setting, and every value is written by the engine's
// row-value literal (NULL, 0x.. for binary, '' for empty binary, numbers unquoted, text
// quoted with \0 \n \r \Z and a backslash before " ' \).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/qv_defs.h"

class CQVVariant;

namespace qv {

// "INSERT INTO `table` (`a`,`b`) VALUES ", the start of every row statement of a table.
QV_EXPORT std::string DumpInsertHead(const std::u16string& table, const std::vector<std::u16string>& columns);

// Appends one group of values, "(1,'a',NULL)"; `values` holds `count` values. A null row:
// engine number 7.
QV_EXPORT void AppendDumpRowValues(const CQVVariant* values, size_t count, std::string& out);

// The single-row statement: the head, one group, ";".
QV_EXPORT std::string DumpRowStatement(const std::u16string& table, const std::vector<std::u16string>& columns,
                                       const CQVVariant* values);

// The bulk statement: the head, one group per row separated by ",", ";". No rows: an empty
// text (nothing to write).
QV_EXPORT std::string DumpBulkStatement(const std::u16string& table, const std::vector<std::u16string>& columns,
                                        const std::vector<CQVVariant*>& rows);

}  // namespace qv
