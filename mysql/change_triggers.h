// Change tracking on a MySQL table: the three triggers that record in `history_store` which
// rows were inserted, updated or deleted since the last synchronisation, and the texts they
// are made of.
//
// Each entry of `history_store` identifies one row of one table by its key text, an
// expression over the row's key columns that evaluates to, for key columns id and code,
// "<id>5</id><code>AB</code>". The entry holds the key the row has now (pk_date_src), the key
// it had at the last synchronisation (pk_date_dest), its state (1 inserted, 2 updated,
// 3 deleted) and the time of its last change on the host computer's clock. The triggers keep
// one entry per row: an insert over the key of a row inserted since and moved away replaces
// its entry; an insert over the key a synchronised row held, deleted or moved away since,
// takes over that row's place on the other side (an update there), and a row that moved away
// counts as new at its key; an update moves the entry's current key along, except that a row moved onto the
// key of a deleted row takes over that row's entry and leaves a delete for its own old place
// (or, when another row has moved onto that place since, hands it to that row as a delete does);
// a delete of an inserted row removes its entry, any other delete marks it 3 with its
// synchronised key, except that a row moved onto that key since takes over the deleted row's
// place and leaves a delete for its own old place. Every key a row leaves (by a key change or a
// delete) and every key its entry named on the other side keep an entry, a delete when no other
// entry names them: a copy made since the last synchronisation may hold the row at any of them.
// A key column that may hold NULL contributes a NULL marker to the key text.
//
// The statements are built by pure functions of the table's name and description, and run
// by the operations at the end, which the live table's trigger operations call. The
// correction of the server's clock to the host's and the key columns are fixed in a trigger
// when it is created; after a key change or a clock adjustment the triggers must be created
// again.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/qv_defs.h"
#include "mysql/change_tracking.h"
#include "platform/date_time.h"

class CQVMySQLDatabaseConnection;
class CQVMySQLTable;
class CQVTableInfo;

namespace qv {

// The names and key texts of the change tracking (the table, its columns, the trigger names,
// the key columns) are in mysql/change_tracking.h.

// A local date and time, with an optional fraction of a second, as seconds from the start of
// the date scale (1899-12-30 00:00:00).
QV_EXPORT double MySQLDateScaleSeconds(const DateTimeParts& parts, double fraction = 0.0);
// The host computer's current local time on that scale.
QV_EXPORT double HostLocalTimeSeconds();

// The clock correction from the server to the host, in whole seconds: host time minus the
// server's time text (its NOW(), read in the user's date order), rounded half away from zero.
// A server text that cannot be read as a date and time, or a difference beyond the range of
// int, throws CQVMySQLException: no trigger is built on a correction that is not known.
QV_EXPORT int MySQLClockOffsetSeconds(const std::u16string& serverNow, double hostSeconds);
// "DATE_ADD(NOW(), INTERVAL <seconds> SECOND)": the server's time on the host's clock.
QV_EXPORT std::u16string MySQLCorrectedNow(int offsetSeconds);

// The CREATE TRIGGER statements of the current trigger set, for `history_store` with the
// columns timemark, table_name, pk_date_src, pk_date_dest and record_state. `timeMark` is
// the corrected time expression, the keys are key texts of the NEW and OLD rows. The trigger
// and table names are quoted here.
QV_EXPORT std::u16string MySQLInsertTriggerStatement(const std::u16string& trigger, const std::u16string& table,
                                                     const std::u16string& timeMark, const std::u16string& newKey);
// With `keyColumns` the update trigger records nothing for a row whose key an UPDATE IGNORE
// meant to change but skipped (another row holds the new key): the server runs the trigger for
// it all the same, with the NEW values it did not write, and the row's entry would then name a
// key the row never took and lose the one it has.
QV_EXPORT std::u16string MySQLUpdateTriggerStatement(const std::u16string& trigger, const std::u16string& table,
                                                     const std::u16string& timeMark, const std::u16string& oldKey,
                                                     const std::u16string& newKey,
                                                     const std::vector<std::u16string>& keyColumns = {});
QV_EXPORT std::u16string MySQLDeleteTriggerStatement(const std::u16string& trigger, const std::u16string& table,
                                                     const std::u16string& timeMark, const std::u16string& oldKey);

// The statements of the earlier trigger set, for a `history_store` of the earlier layout
// with the columns table_name, pk_date and record_state.
QV_EXPORT std::u16string MySQLEarlierInsertTriggerStatement(const std::u16string& table, const std::u16string& newKey);
QV_EXPORT std::u16string MySQLEarlierUpdateTriggerStatement(const std::u16string& table, const std::u16string& newKey);
QV_EXPORT std::u16string MySQLEarlierDeleteTriggerStatement(const std::u16string& table, const std::u16string& oldKey);

// "DROP TRIGGER IF EXISTS  `name`", sent before a trigger is created again.
QV_EXPORT std::u16string MySQLDropTriggerFirstStatement(const std::u16string& trigger);
// "DROP  TRIGGER /*!50032 IF EXISTS */ `name`".
QV_EXPORT std::u16string MySQLDropTriggerStatement(const std::u16string& trigger);
// "SHOW TRIGGERS WHERE `TRIGGER`='name'".
QV_EXPORT std::u16string MySQLShowTriggerStatement(const std::u16string& trigger);

// Operations on the server, through the connection. Server errors pass on as
// CQVMySQLException.

// The columns and indexes of a live table as last read, as a new description owned by the
// caller: what the triggers take the key from. The table's own description (GetTableInfo)
// is left alone, so a host holding it keeps it.
QV_EXPORT std::unique_ptr<CQVTableInfo> MySQLTrackedTableDescription(CQVMySQLTable& table);

// The server's current time on the host's clock, as fixed into a trigger: "select NOW()" on
// the server, compared with the host's clock now.
QV_EXPORT std::u16string MySQLServerCorrectedNow(CQVMySQLDatabaseConnection& connection);
// 1 when exactly one trigger of that name exists in the current database, else 0.
QV_EXPORT int MySQLTriggerExists(CQVMySQLDatabaseConnection& connection, const std::u16string& trigger);
// Create one trigger of the current set on the table the description describes. The key
// is checked and the statement built before anything is sent; with dropFirst non-zero a
// trigger of that name is dropped first.
QV_EXPORT void MySQLCreateInsertTrigger(CQVMySQLDatabaseConnection& connection, const std::u16string& table,
                                        CQVTableInfo& description, const std::u16string& trigger, int dropFirst);
QV_EXPORT void MySQLCreateUpdateTrigger(CQVMySQLDatabaseConnection& connection, const std::u16string& table,
                                        CQVTableInfo& description, const std::u16string& trigger, int dropFirst);
QV_EXPORT void MySQLCreateDeleteTrigger(CQVMySQLDatabaseConnection& connection, const std::u16string& table,
                                        CQVTableInfo& description, const std::u16string& trigger, int dropFirst);
QV_EXPORT void MySQLDropTrigger(CQVMySQLDatabaseConnection& connection, const std::u16string& trigger);
// Drops the insert, update and delete triggers of the table, in that order.
QV_EXPORT void MySQLDropTriggers(CQVMySQLDatabaseConnection& connection, const std::u16string& table);
// Creates the earlier trigger set under the standard names, without dropping first. Its
// triggers write a `pk_date` column, so they are refused unless the current database's
// `history_store` has one: on a `history_store` of the current layout every later change of
// the table would fail.
QV_EXPORT void MySQLCreateEarlierTriggers(CQVMySQLDatabaseConnection& connection, const std::u16string& table,
                                          CQVTableInfo& description);

}  // namespace qv
