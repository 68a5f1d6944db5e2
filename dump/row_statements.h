// The row statements of the dump, as UTF-8: one INSERT per row, or one INSERT with a
// parenthesised group of values per row for a bulk. Each statement is a single line; the
// table and column names are always between backquotes (backquotes inside them doubled),
// whatever the connection's quote-names setting, and every value is written by the engine's
// row-value literal (NULL, 0x.. for binary, '' for empty binary, numbers unquoted, text
// quoted with \0 \n \r \Z and a backslash before " ' \). A value that still holds its column's
// computed default (CURRENT_TIMESTAMP and the like, which is no value a server stores) is
// written as the keyword DEFAULT, so the loaded row gets what the server computes. A value of
// a spatial column, its well-known text (with "SRID=<n>;" in front for an SRID other than 0),
// is written as ST_GeomFromText('<text>') or ST_GeomFromText('<text>',<n>).
//
// The dump row cursor (dump/recordset.h) puts a statement together straight in the file's
// buffer: the head, one group for a row or the groups of a bulk separated by ",", and ";".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/qv_defs.h"

class CQVFieldInfo;
class CQVVariant;

namespace qv {

// The flag of AppendDumpRowValues for a generated column.
inline constexpr unsigned char kGeneratedColumn = 2;

// "INSERT INTO `table` (`a`,`b`) VALUES ", the start of every row statement of a table.
QV_EXPORT std::string DumpInsertHead(const std::u16string& table, const std::vector<std::u16string>& columns);

// Appends one group of values, "(1,'a',NULL)"; `values` holds `count` values. `computedDefaults`,
// when given, holds `count` texts: the computed default of each column, empty where it has
// none; a value whose text equals it (any letter case) is written DEFAULT. `spatial`, when
// given, holds `count` flags: 1 for a spatial column, kGeneratedColumn for a column the server
// computes, whose value is left out (the statement's column list leaves it out too). A null
// row: engine number 7.
QV_EXPORT void AppendDumpRowValues(const CQVVariant* values, size_t count, std::string& out,
                                   const std::u16string* computedDefaults = nullptr,
                                   const unsigned char* spatial = nullptr);

// Appends the literal of a spatial value: NULL, or ST_GeomFromText with the well-known text
// and, when it is not 0, the SRID.
QV_EXPORT void AppendDumpSpatialValue(const CQVVariant& value, std::string& out);

// The computed default of a column as the row statements test for it: the default of a date
// or time column that the server computes (CURRENT_TIMESTAMP and the like), empty for a plain
// default or none.
QV_EXPORT std::u16string DumpComputedDefault(CQVFieldInfo* column);

}  // namespace qv
