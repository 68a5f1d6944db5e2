// The names of the change tracking and the key texts its triggers record, for hosts that read
// or clear `history_store` themselves, or tell its table and triggers from the user's: the
// table and its columns, the trigger names of a table, the key columns that identify a row
// and the key-text expression over them (mysql/change_triggers.h builds the triggers from
// them).
#pragma once

#include <string>
#include <vector>

#include "base/qv_defs.h"

class CQVTableInfo;

namespace qv {

// The change-tracking table and its columns, as the triggers name them.
inline constexpr const char16_t* kHistoryStoreName = u"history_store";
inline constexpr const char16_t* kHistoryTimeMark = u"timemark";
inline constexpr const char16_t* kHistoryTableName = u"table_name";
inline constexpr const char16_t* kHistorySrcKey = u"pk_date_src";
inline constexpr const char16_t* kHistoryDestKey = u"pk_date_dest";
inline constexpr const char16_t* kHistoryRecordState = u"record_state";

// The trigger names of a table: the table name followed by "_after_insert",
// "_after_update" and "_after_delete".
QV_EXPORT std::u16string MySQLInsertTriggerName(const std::u16string& table);
QV_EXPORT std::u16string MySQLUpdateTriggerName(const std::u16string& table);
QV_EXPORT std::u16string MySQLDeleteTriggerName(const std::u16string& table);

// The names of the key columns that identify a row of the table: the columns of its primary
// key, else of its first unique index. The index columns' IDs are refreshed from their names
// first (UpdateAllIDs); each name is then that of the column with the item's ID, or the
// item's own column name when the table has no such column. Empty when the table has
// neither key. With `nullable` given, it receives for each name whether the column may hold
// NULL (a column the table does not describe counts as nullable).
QV_EXPORT std::vector<std::u16string> MySQLKeyColumnNames(CQVTableInfo& table, std::vector<bool>* nullable = nullptr);

// The key-text expression over the columns for the row prefix (NEW or OLD):
// "CONCAT('<c1>',NEW.`c1`,'</c1>',...)". Names are quoted for the string literals and for
// the backquotes they stand in.
//
// A column marked in `nullable` (same order as `columns`; missing entries count as NOT NULL)
// gets the group "IFNULL(CONCAT('<c>',NEW.`c`,'</c>'),'<c null=\"1\"/>')": a NULL would turn
// the whole CONCAT into NULL, which history_store refuses, failing the user's statement. A
// non-NULL value keeps its exact "<c>value</c>" text, and the NULL marker cannot be mistaken
// for any value, the empty string ("<c></c>") and the text NULL ("<c>NULL</c>") included.
// Columns that cannot hold NULL keep the plain group, so their trigger texts are unchanged.
// Rows that share NULL in a unique key share one key text: they cannot be told apart.
QV_EXPORT std::u16string MySQLKeyText(const std::vector<std::u16string>& columns, const std::u16string& prefix,
                                      const std::vector<bool>& nullable = {});

// The key text of the table's key. A table without primary key or unique index cannot be
// tracked: its rows cannot be told apart, so it is refused (CQVMySQLException naming the
// table) instead of building a trigger the server would reject.
QV_EXPORT std::u16string MySQLTableKeyText(CQVTableInfo& table, const std::u16string& tableName,
                                           const std::u16string& prefix);

}  // namespace qv
