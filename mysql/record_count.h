// The statement that counts the rows of a table, optionally under a row filter.
#pragma once

#include <string>

#include "core/enums.h"
#include "base/qv_defs.h"

class CQVFilterInfo;
class CQVTableInfo;

namespace qv {

// "SELECT count(*) FROM `%s`" for the table's source name (RoleSource) or its name (any
// other role), restricted by the filter (may be null):
// - a filter that uses its own SQL text (UseSQLQuery set, text not empty) counts the rows of
//   that text, as the row cursor reads that text instead of the table. A text whose first
//   "*" stands before its first FROM, with no COUNT before that FROM, has that "*" replaced
//   by "COUNT(*)"; any other text is counted as a derived table:
//   "SELECT count(*) FROM (%s) AS `qv_count`";
// - otherwise a filter with conditions appends " WHERE " and its condition text.
// A null table throws engine number 7.
QV_EXPORT std::u16string MySQLRecordCountStatement(CQVTableInfo* table, DBRoles role, CQVFilterInfo* filter);

}  // namespace qv
