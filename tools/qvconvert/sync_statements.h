// The statement texts of qvconvert sync, as named templates (filled with qv::Format), and the
// conditions that select rows by their key values. Names and values go in already quoted: names
// through Name (backquotes), texts through Text (a string literal).
#pragma once

#include <string>
#include <vector>

#include "tools/qvconvert/key_text.h"

namespace qvsync {

// Keys named by one statement; rows and text size at which an upsert is sent and another begun.
inline constexpr size_t kKeysPerStatement = 1000;
inline constexpr size_t kUpsertRows = 125;
inline constexpr size_t kUpsertText = 1 << 20;

// Run on every target connection that writes rows. Foreign keys are not checked: the target is
// a copy of a consistent source whose keys are checked there, and rows arrive in key order, not
// parents first; nor does any cascade or restriction of the target act on what the sync writes
// (a parent's change would otherwise delete or block children the source still has). The
// variable tells the target's own triggers that the row comes from a sync (see
// CheckTargetTriggers).
inline constexpr const char16_t* kApplySession = u"SET FOREIGN_KEY_CHECKS = 0, @qvconvert_sync = 1";
// The session variable a trigger of the target tests to leave the sync's rows alone.
inline constexpr const char* kSyncVariable = "@qvconvert_sync";

// A row written: an insert that updates the target's row at the key when it has one. Unlike
// REPLACE it never deletes that row, so no ON DELETE CASCADE of the target runs.
inline constexpr const char16_t* kUpsertHead = u"INSERT INTO %s (%s) VALUES ";
inline constexpr const char16_t* kUpsertTail = u" ON DUPLICATE KEY UPDATE ";
// A row whose key changed: the target's row at the old key takes the source's row.
inline constexpr const char16_t* kMove = u"UPDATE %s SET %s WHERE %s";
inline constexpr const char16_t* kDelete = u"DELETE FROM %s WHERE %s";
// Columns of a table's rows that a condition selects (the key text first where it is asked for).
inline constexpr const char16_t* kSelectRows = u"SELECT %s FROM %s WHERE %s";
// The locks of a locking read: rows (shared), without waiting where the server can.
inline constexpr const char16_t* kShareLock = u" LOCK IN SHARE MODE";
inline constexpr const char16_t* kShareLockNoWait = u" LOCK IN SHARE MODE NOWAIT";

// The source's foreign keys whose actions change child rows. The server runs no trigger for a
// row a cascade changes, so history_store has no entry for it.
inline constexpr const char16_t* kCascadingKeys =
    u"SELECT rc.`TABLE_NAME`, rc.`REFERENCED_TABLE_NAME`, rc.`CONSTRAINT_NAME`, k.`COLUMN_NAME`, "
    u"k.`REFERENCED_COLUMN_NAME` FROM information_schema.REFERENTIAL_CONSTRAINTS rc JOIN "
    u"information_schema.KEY_COLUMN_USAGE k ON k.`CONSTRAINT_SCHEMA` = rc.`CONSTRAINT_SCHEMA` AND "
    u"k.`CONSTRAINT_NAME` = rc.`CONSTRAINT_NAME` AND k.`TABLE_NAME` = rc.`TABLE_NAME` WHERE "
    u"rc.`CONSTRAINT_SCHEMA` = DATABASE() AND rc.`UNIQUE_CONSTRAINT_SCHEMA` = DATABASE() AND "
    u"(rc.`DELETE_RULE` IN ('CASCADE', 'SET NULL', 'SET DEFAULT') OR rc.`UPDATE_RULE` IN ('CASCADE', "
    u"'SET NULL', 'SET DEFAULT')) ORDER BY rc.`TABLE_NAME`, rc.`CONSTRAINT_NAME`, k.`ORDINAL_POSITION`";
// The target's child rows whose parent row it lacks (see TableSync::SweepOrphans).
inline constexpr const char16_t* kOrphans = u"SELECT %s FROM %s WHERE %s AND NOT EXISTS (SELECT 1 FROM %s p WHERE %s)";

// history_store: whether the source has one, the tables with entries, a table's entries (read,
// or locked at some src keys, with " NOWAIT" or nothing), their removal once applied, and their
// widening (see TableSync::Widen). The statements that lock entries name the primary key: for
// a long list of keys the optimizer otherwise reads all of the table's entries (by table_name
// alone, or the whole table), and in REPEATABLE READ every entry read stays locked, so one
// batch's statement held every entry of the table and writers' triggers and the sync's other
// connections waited for it.
inline constexpr const char16_t* kHasHistoryStore = u"SHOW TABLES LIKE 'history\\_store'";
inline constexpr const char16_t* kTablesWithEntries =
    u"SELECT DISTINCT `table_name` FROM `history_store` ORDER BY `table_name`";
inline constexpr const char16_t* kReadEntries =
    u"SELECT `timemark`, `pk_date_src`, `pk_date_dest`, `record_state` FROM `history_store` WHERE `table_name` = %s";
inline constexpr const char16_t* kLockEntries =
    u"SELECT `timemark`, `pk_date_src`, `pk_date_dest`, `record_state` FROM `history_store` FORCE INDEX (PRIMARY) "
    u"WHERE `table_name` = %s AND `pk_date_src` IN (%s) FOR UPDATE%s";
inline constexpr const char16_t* kNoWait = u" NOWAIT";
// The multiple-table form: a single-table DELETE takes no index hint.
inline constexpr const char16_t* kForgetEntries =
    u"DELETE `history_store` FROM `history_store` FORCE INDEX (PRIMARY) WHERE `table_name` = %s AND `pk_date_src` IN "
    u"(%s)";
// The time mark is named so that it keeps its value (an auto-updated TIMESTAMP would not; the
// entry would then look changed to the locking read that follows, and wait for the next pass).
inline constexpr const char16_t* kWidenEntries =
    u"UPDATE `history_store` FORCE INDEX (PRIMARY) SET `timemark` = `timemark`, `record_state` = 2, `pk_date_dest` = "
    u"`pk_date_src` WHERE `table_name` = %s AND `pk_date_src` IN (%s)";
// Delete entries added by the widening: the head, then one row of values per entry, joined by ", ".
inline constexpr const char16_t* kAddEntriesHead =
    u"INSERT INTO `history_store` (`timemark`, `table_name`, `pk_date_src`, `pk_date_dest`, `record_state`) VALUES ";
inline constexpr const char16_t* kDeleteEntryValues = u"(%s, %s, %s, %s, 3)";

// The room a server leaves for more connections.
inline constexpr const char16_t* kConnectionLimits = u"SELECT @@max_connections, @@max_user_connections";
inline constexpr const char16_t* kConnectedThreads = u"SHOW STATUS LIKE 'Threads_connected'";
inline constexpr const char16_t* kShowTriggers = u"SHOW TRIGGERS";

// A name between backquotes, a text as a string literal.
std::u16string Name(const std::u16string& name);
std::u16string Text(const std::u16string& text);

// The condition selecting the rows at a key.
std::u16string KeyCondition(const std::vector<std::u16string>& columns, const KeyValues& values);
// The condition selecting the rows at any of the keys: one column's values as an IN list (plus
// IS NULL), several columns as one condition per key joined by OR.
std::u16string KeysCondition(const std::vector<std::u16string>& columns, const std::vector<KeyValues>& keys);

}  // namespace qvsync
