#include "mysql/change_triggers.h"

#include <time.h>

#include <climits>
#include <cmath>

#include "core/clone_as.h"
#include "core/field_info.h"
#include "base/format.h"
#include "core/index_field_info.h"
#include "core/index_info.h"
#include "core/table_info.h"
#include "engine/mysql_exception.h"
#include "mysql/database_connection.h"
#include "mysql/name_quoting.h"
#include "mysql/recordset_query.h"
#include "mysql/table.h"

namespace {

constexpr const char16_t* kInsertTriggerSuffix = u"_after_insert";
constexpr const char16_t* kUpdateTriggerSuffix = u"_after_update";
constexpr const char16_t* kDeleteTriggerSuffix = u"_after_delete";

constexpr const char16_t* kKeyTextGroup = u"'<%s>',%s.`%s`,'</%s>'";
// The group of a column that may hold NULL: the plain group, or the NULL marker.
constexpr const char16_t* kNullableKeyTextGroup = u"IFNULL(CONCAT(%s),'<%s null=\"1\"/>')";
constexpr const char16_t* kCorrectedNow = u"DATE_ADD(NOW(), INTERVAL %d SECOND)";
constexpr const char16_t* kServerNow = u"select NOW()";

// Every entry a trigger reads before it decides is read with FOR UPDATE: the latest committed
// entry, locked until the writer's transaction ends. A plain read would see the transaction's
// snapshot, taken at its first read: an entry a sync has widened or removed since, or one that
// another writer's trigger has changed, would be decided on as it was, and the UPDATE or DELETE
// that follows (which always works on the latest entry) would then change the wrong thing or
// nothing, leaving a change of the row unrecorded.
//
// The insert trigger's template is written in two parts that are used one after the other.
// A new row with key K: entries with dest K of rows that have moved away from K since (states
// 1 and 2) get dest := src; every entry left with dest K goes; a new entry src K, dest K is
// written, state 1. When the history has an entry with dest K in state 2 or 3, the other side
// still has the row the last synchronisation put at K, either moved away since or deleted;
// the new row takes over that place instead:
//   - the new entry says state 2 (update the other side's row at K to the new row), so that
//     a later delete of the new row gives state 3 for K again;
//   - an entry in state 2 with dest K becomes state 1, time renewed, before its dest follows
//     its src: the other side has no row at the key its row has moved to.
// The part that does this is only added in front of the plain rule, which stays as it was.
constexpr const char16_t* kInsertTriggerHead =
    u"CREATE TRIGGER `%s` AFTER INSERT ON `%s`\t\t\t\t\t\tFOR EACH ROW BEGIN \t\t\t\t\t\tSET @time_mark = %s; "
    u"\t\t\t\t\t\t";
constexpr const char16_t* kInsertTriggerBody =
    u"SET @tbl_name = '%s'; \t\t\t\t\t\tSET @pk_d = %s; \t\t\t\t\t\tSET @rec_state = %d;\t\t\t\t\t\t"
    // the place a synchronised row held at the key
    u"SET @rs = 0;\t\t\t\t\t\tSELECT COUNT(*) INTO @rs FROM `%s` WHERE `%s` = @tbl_name AND `%s` = @pk_d AND "
    u"`%s` > %d FOR UPDATE;\t\t\t\t\t\tIF @rs > 0 THEN SET @rec_state = %d; UPDATE `%s` SET `%s` = @time_mark, `%s` = %d "
    u"WHERE `%s` = @tbl_name AND `%s` = @pk_d AND `%s` = %d; END IF;\t\t\t\t\t\t"
    // the plain rule
    u"UPDATE `%s` "
    u"SET `%s` = `%s` WHERE `%s` = @tbl_name AND `%s` = @pk_d AND (`%s` = %d OR `%s` = %d); \t\t\t\t\t\tDELETE "
    u"FROM `%s` WHERE `%s` = @tbl_name AND `%s` = @pk_d; \t\t\t\t\t\tINSERT INTO `%s`( `%s`, `%s`, `%s`,`%s`,`%s` "
    u") \t\t\t\t\t\tVALUES (@time_mark, @tbl_name, @pk_d, @pk_d, @rec_state); \t\t\t\t\t\tEND;";

// The chain step of the delete trigger below, which the update trigger takes too for the place
// a row leaves when it moves onto a deleted row's key. Its one text argument is the variable
// that holds the key the row leaves; the row's entry there has state 2 or 3. When another
// entry has that entry's dest as its src, the row's entry goes and the chain runs; otherwise
// nothing changes and the caller's state 3 update follows.
constexpr const char16_t* kMovedOntoChain =
    u"SELECT `%s` INTO @pk_d_at FROM `%s` WHERE `%s` = @tbl_name AND `%s` = %s FOR UPDATE;\t\t\t\t\t\tSET @rs_at = 0;"
    u"\t\t\t\t\t\tSELECT `%s`, `%s` INTO @rs_at, @pk_d_next FROM `%s` WHERE `%s` = @tbl_name AND `%s` = "
    u"@pk_d_at AND @pk_d_at <> %s FOR UPDATE;\t\t\t\t\t\tIF @rs_at > 0 THEN DELETE FROM `%s` WHERE `%s` = @tbl_name "
    u"AND `%s` = %s; END IF;\t\t\t\t\t\tWHILE @rs_at > 0 DO \t\t\t\t\t\tIF @rs_at = %d THEN SET @pk_d_drop = "
    u"@pk_d_next; END IF;\t\t\t\t\t\tUPDATE `%s` SET `%s` = "
    u"@time_mark, `%s` = %d, `%s` = `%s` WHERE `%s` = @tbl_name AND `%s` = @pk_d_at AND `%s` < %d;\t\t\t\t\t\t"
    u"IF @rs_at = %d AND @pk_d_next <> @pk_d_at THEN SET @pk_d_at = @pk_d_next; SET @rs_at = 0; SELECT `%s`, "
    u"`%s` INTO @rs_at, @pk_d_next FROM `%s` WHERE `%s` = @tbl_name AND `%s` = @pk_d_at FOR UPDATE;\t\t\t\t\t\tIF @rs_at = "
    u"0 THEN INSERT INTO `%s`( `%s`, `%s`, `%s`,`%s`, `%s` ) VALUES (@time_mark, @tbl_name, @pk_d_at,@pk_d_at, "
    u"%d ); END IF;\t\t\t\t\t\tELSE SET @rs_at = 0; END IF; END WHILE;\t\t\t\t\t\t";

// Every key a row leaves stays named by an entry. A copy made after tracking began holds each
// row where it was at the copy's moment, which may be any key the row has had since the last
// synchronisation: an entry that only remembers the row's first and last keys would leave the
// copy's row at a key between them for ever (and a row deleted there, with the children a
// cascade wrote for it). So the key a row leaves (by a key change or a delete), the key its
// entry named on the other side before (its dest), and the insert key a chain step takes from
// an entry of state 1 each keep an entry: when none has it as src, and the row's entry at its
// key now does not have it as dest, a delete (state 3) is written for it. Applied to a side
// without a row there, it does nothing.
// The row's entry's dest before the trigger changes it; the key a chain step gives up.
constexpr const char16_t* kFormerDest =
    u"SET @pk_d_left = NULL; SET @pk_d_drop = NULL;\t\t\t\t\t\tSELECT `%s` INTO @pk_d_left FROM `%s` WHERE `%s` = "
    u"@tbl_name AND `%s` = %s FOR UPDATE;\t\t\t\t\t\t";
// A delete for the key in the variable (first argument) when no entry names it.
constexpr const char16_t* kKeepKeyNamed =
    u"IF %s IS NOT NULL THEN SET @rs_named = 0;\t\t\t\t\t\tSELECT COUNT(*) INTO @rs_named FROM `%s` WHERE `%s` = "
    u"@tbl_name AND (`%s` = %s OR (`%s` = %s AND `%s` = %s)) FOR UPDATE;\t\t\t\t\t\tIF @rs_named = 0 THEN INSERT INTO "
    u"`%s`( `%s`, `%s`, `%s`,`%s`, `%s` ) VALUES (@time_mark, @tbl_name, %s,%s, %d ); END IF; END IF;\t\t\t\t\t\t";
// The update trigger leaves a key only when the key changes.
constexpr const char16_t* kIfKeyChanged = u"IF @pk_d <> @pk_d_old THEN %sEND IF; ";

// The update trigger. An update from key K0 to K normally moves the row's entry along (src := K)
// or adds one (state 2, src K, dest K0). When the history already has an entry with src K, the
// row lands on the key of a row deleted since the last synchronisation (no live row can hold K),
// and one entry per src cannot describe both rows. The arriving row then takes over the deleted
// row's place on the other side, and the place it leaves is deleted there:
//   - the entry with src K becomes state 2 (update the other side's row at its dest, K, to the
//     row now at K), time renewed;
//   - the row's own entry follows the delete rule for K0: none gives a new state 3 entry for
//     K0, state 1 is removed (the other side never had the row), states 2 and 3 become state 3
//     with src := dest (delete the other side's row at the key it had there); when another
//     row has moved onto that dest since, src := dest would give two entries with one src, and
//     the chain step of the delete trigger runs instead: the row's own entry goes and the row
//     now at that dest takes its place on the other side.
// Applied in any order, the entries leave the other side equal to this one. The part that
// does this is only added around the plain case, which stays as it was.
constexpr const char16_t* kUpdateTrigger =
    u"CREATE TRIGGER `%s` AFTER UPDATE ON `%s`\t\t\t\t\t\tFOR EACH ROW BEGIN\t\t\t\t\t\tSET @time_mark = %s; "
    u"\t\t\t\t\t\tSET @tbl_name = '%s';\t\t\t\t\t\tSET @pk_d_old = %s;\t\t\t\t\t\tSET @pk_d = %s;\t\t\t\t\t\tSET "
    u"@rec_state = %d;\t\t\t\t\t\tSET @rs = 0;\t\t\t\t\t\tSELECT `%s` INTO @rs FROM `%s` WHERE `%s` = @tbl_name "
    u"AND `%s` = @pk_d_old FOR UPDATE;\t\t\t\t\t\t%s"
    // the entry already at the new key, if the key changes
    u"SET @rs_new = 0;\t\t\t\t\t\tSELECT `%s` INTO @rs_new FROM `%s` WHERE `%s` = @tbl_name AND `%s` = @pk_d "
    u"AND @pk_d <> @pk_d_old FOR UPDATE;\t\t\t\t\t\tIF @rs_new > 0 THEN \t\t\t\t\t\tIF @rs = 1 THEN UPDATE `%s` SET "
    u"`%s` = @time_mark, `%s` = %d, `%s` = `%s` WHERE `%s` = @tbl_name AND `%s` = @pk_d_old; END IF; \t\t\t\t\t\tIF @rs > 1 THEN %sUPDATE `%s` SET `%s` = "
    u"@time_mark, `%s` = %d, `%s` = `%s` WHERE `%s` = @tbl_name AND `%s` = @pk_d_old; END IF; \t\t\t\t\t\tIF @rs = "
    u"0 THEN INSERT INTO `%s`( `%s`, `%s`, `%s`,`%s`, `%s` ) VALUES (@time_mark, @tbl_name, @pk_d_old,@pk_d_old, "
    u"%d ); END IF; \t\t\t\t\t\tUPDATE `%s` SET `%s` = @time_mark, `%s` = @rec_state WHERE `%s` = @tbl_name AND "
    u"`%s` = @pk_d;\t\t\t\t\t\tELSEIF @rs = 0 THEN \t\t\t\t\t\tINSERT INTO `%s`( `%s`, `%s`, `%s`,`%s`, `%s` "
    u") VALUES (@time_mark, @tbl_name, @pk_d,@pk_d_old, @rec_state );\t\t\t\t\t\tELSE \t\t\t\t\t\tUPDATE `%s` "
    u"SET `%s` = @time_mark, `%s` = @pk_d WHERE `%s` = @tbl_name AND `%s` = @pk_d_old;\t\t\t\t\t\tEND IF; %sEND;";

// The guard around the update trigger's body that leaves out a row an UPDATE IGNORE skipped:
// its key was to change, and a row is still at the old key.
constexpr const char16_t* kUpdateBodyStart = u"FOR EACH ROW BEGIN";
constexpr const char16_t* kSkippedUpdateGuard = u" IF (SELECT COUNT(*) FROM `%s` WHERE NOT (%s) AND %s) = 0 THEN ";
constexpr const char16_t* kSameKeyColumn = u"NEW.%s <=> OLD.%s";
constexpr const char16_t* kRowAtOldKeyColumn = u"%s <=> OLD.%s";

// A row inserted since the last synchronisation (state 1) that is deleted, or leaves its key
// for a deleted row's, leaves a delete (state 3) at the key it had, where the plain rule would
// drop its entry: the other side may have the row although its entry says it has not. A copy
// made after the insert has it, and so has the target of a sync whose entries a copy or a
// stopped run left as they were; and rows written there through a cascade of the row's
// foreign keys point at it. The sync deletes the row there, which costs nothing when there is
// none.
//
// The delete trigger. A delete of key K turns the entry of an inserted row into state 3 (above), adds a state 3
// entry for a row without one, and turns any other entry into state 3 with src := dest (delete
// the other side's row at the key D it had there). When the history already has an entry with
// src D, another row has moved onto D since, and one entry per src cannot describe both rows:
// the same two moves as a row moved onto a deleted row's key, made in the other order, and
// resolved the same way. The row now at D takes over the deleted row's place on the other
// side, and the place it left there is deleted:
//   - the entry with src D becomes state 2 with dest := D (update the other side's row at D to
//     the row now at D), time renewed; the deleted row's entry goes;
//   - if that entry was state 2 with a dest D' other than D, D' is deleted on the other side:
//     a new state 3 entry for D', or, when a row has moved onto D' since, that row's entry is
//     treated the same way in turn. An entry with state 1 left no place on the other side; one
//     with state 3 (its row deleted already) is left as it is.
// Each entry is turned at most once (its dest becomes its src), so the chain ends. The part that
// does this is only added in front of the state 3 update, which then finds nothing to change.
constexpr const char16_t* kDeleteTrigger =
    u"CREATE TRIGGER `%s` AFTER DELETE ON `%s`\t\t\t\t\t\tFOR EACH ROW BEGIN\t\t\t\t\t\tSET @time_mark = %s; "
    u"\t\t\t\t\t\tSET @tbl_name = '%s';\t\t\t\t\t\tSET @pk_d = %s;\t\t\t\t\t\tSET @rec_state = %d;\t\t\t\t\t\tSET "
    u"@rs = 0;\t\t\t\t\t\tSELECT `%s` INTO @rs FROM `%s` WHERE  `%s` = @tbl_name AND `%s` = @pk_d FOR UPDATE;\t\t\t\t\t\t%sIF "
    u"@rs = 1 THEN \t\t\t\t\t\tUPDATE `%s` SET `%s` = @time_mark, `%s` = %d, `%s` = `%s` WHERE `%s` = @tbl_name "
    u"AND `%s` = @pk_d; \t\t\t\t\t\tEND IF; "
    u"\t\t\t\t\t\tIF @rs > 1 THEN \t\t\t\t\t\t"
    // the entry of a row that has moved onto the synchronised key since
    u"%s"
    // the plain case
    u"UPDATE `%s` SET `%s` = @time_mark, `%s` = %d, `%s` = `%s` WHERE `%s` "
    u"= @tbl_name AND `%s` = @pk_d; \t\t\t\t\t\tEND IF; \t\t\t\t\t\tIF @rs = 0 THEN \t\t\t\t\t\tINSERT INTO `%s`( "
    u"`%s`, `%s`, `%s`,`%s`, `%s` ) VALUES (@time_mark, @tbl_name, @pk_d,@pk_d, @rec_state ); \t\t\t\t\t\tEND IF; "
    u"%sEND; ";

// The earlier trigger set. The percent sign that ends each LIKE pattern is the SQL wildcard;
// the formatter leaves a percent sign that starts no conversion as it stands.
constexpr const char16_t* kEarlierInsertTrigger =
    u"CREATE TRIGGER `%s` AFTER INSERT ON `%s`\t\t\tFOR EACH ROW BEGIN SET @tbl_name = '%s'; SET @pk_d = %s; SET "
    u"@rec_state = 1;\t\t\tDELETE FROM `history_store` WHERE `table_name` = @tbl_name AND `pk_date` LIKE "
    u"concat('<src>',@pk_d,'</src>%');\t\t\tINSERT INTO `history_store`( `history_store`.table_name, "
    u"`history_store`.pk_date, `history_store`.record_state ) VALUES (@tbl_name, @pk_d, @rec_state );END;";
constexpr const char16_t* kEarlierUpdateTriggerHead =
    u"CREATE TRIGGER `%s` AFTER UPDATE ON `%s`\t\t\t\t\t\t FOR EACH ROW BEGIN\t\t\t\t\t\t SET @tbl_name = "
    u"'%s';\t\t\t\t\t\t ";
constexpr const char16_t* kEarlierUpdateTriggerBody =
    u"SET @pk_d = %s;\t\t\t\t\t\t SET @rec_state = 2;\t\t\t\t\t\t DELETE FROM `history_store` WHERE table_name = "
    u"@tbl_name AND `pk_date` LIKE concat('<src>',@pk_d,'</src>%');\t\t\t\t\t\t INSERT INTO `history_store`( "
    u"table_name, pk_date, record_state )\t\t\t\t\t\t VALUES (@tbl_name, @pk_d, @rec_state );END;";
constexpr const char16_t* kEarlierDeleteTrigger =
    u"CREATE TRIGGER `%s` AFTER DELETE ON `%s`\t\t\t\t\t\t FOR EACH ROW BEGIN\t\t\t\t\t\t SET @tbl_name = "
    u"'%s';\t\t\t\t\t\t SET @pk_d = %s;\t\t\t\t\t\t SET @rec_state = 3;\t\t\t\t\t\t DELETE FROM `history_store` "
    u"WHERE table_name = @tbl_name AND `pk_date` LIKE concat('<src>',@pk_d,'</src>%');\t\t\t\t\t\t INSERT INTO "
    u"`history_store`( table_name, pk_date, record_state )\t\t\t\t\t\t VALUES (@tbl_name, @pk_d, @rec_state );END;";

constexpr const char16_t* kDropTriggerFirst = u"DROP TRIGGER IF EXISTS  `%s`";
constexpr const char16_t* kDropTrigger = u"DROP  TRIGGER /*!50032 IF EXISTS */ `%s`";
constexpr const char16_t* kShowTrigger = u"SHOW TRIGGERS WHERE `TRIGGER`='%s'";
// Whether the history store of the current database has the earlier layout's key column.
constexpr const char16_t* kShowEarlierKeyColumn = u"SHOW COLUMNS FROM `history_store` LIKE 'pk\\_date'";

constexpr const char16_t* kNoKeyMessage =
    u"Can't create change triggers: table `%s` has no primary key or unique index.";
constexpr const char16_t* kKeyColumnUnknownMessage =
    u"Can't create change triggers: a key column of table `%s` has no name.";
constexpr const char16_t* kServerTimeMessage = u"Can't read the server time: '%s'.";
constexpr const char16_t* kClockOffsetMessage = u"The server clock differs too much from the host clock.";
constexpr const char16_t* kEarlierLayoutMessage =
    u"Can't create the earlier change triggers: `history_store` has no column `pk_date`.";

constexpr int kRecordInserted = 1;
constexpr int kRecordUpdated = 2;
constexpr int kRecordDeleted = 3;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
long long DaysFromCivil(int year, int month, int day) {
  const long long y = static_cast<long long>(year) - (month <= 2 ? 1 : 0);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yearOfEra = y - era * 400;
  const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

const char16_t* Q(const std::u16string& text) { return text.c_str(); }

}  // namespace

namespace qv {

std::u16string MySQLInsertTriggerName(const std::u16string& table) { return table + kInsertTriggerSuffix; }
std::u16string MySQLUpdateTriggerName(const std::u16string& table) { return table + kUpdateTriggerSuffix; }
std::u16string MySQLDeleteTriggerName(const std::u16string& table) { return table + kDeleteTriggerSuffix; }

std::vector<std::u16string> MySQLKeyColumnNames(CQVTableInfo& table, std::vector<bool>* nullable) {
  table.UpdateAllIDs();
  CQVIndexInfo* key = table.GetPrimaryKeyIndex();
  if (!key) key = table.GetKeyIndex();
  std::vector<std::u16string> names;
  if (nullable) nullable->clear();
  if (!key) return names;
  for (int i = 0; i < key->GetIndexFieldCount(); ++i) {
    CQVIndexFieldInfo* item = key->GetIndexField(i);
    CQVSourceFildInfo* column = item->GetFieldID().empty() ? nullptr : table.GetFieldByID(item->GetFieldID());
    names.push_back(column ? column->GetName() : item->GetFieldName());
    if (nullable) {
      auto* field = dynamic_cast<CQVFieldInfo*>(column);
      nullable->push_back(!field || field->GetNULLable() != 0);
    }
  }
  return names;
}

std::u16string MySQLKeyText(const std::vector<std::u16string>& columns, const std::u16string& prefix,
                            const std::vector<bool>& nullable) {
  std::u16string text = u"CONCAT(";
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) text += u",";
    const std::u16string inString = QuoteInString(columns[i]);
    const std::u16string group = Format(kKeyTextGroup, Q(inString), Q(prefix), Q(QuoteName(columns[i])), Q(inString));
    text += i < nullable.size() && nullable[i] ? Format(kNullableKeyTextGroup, Q(group), Q(inString)) : group;
  }
  return text + u")";
}

std::u16string MySQLTableKeyText(CQVTableInfo& table, const std::u16string& tableName, const std::u16string& prefix) {
  std::vector<bool> nullable;
  const std::vector<std::u16string> columns = MySQLKeyColumnNames(table, &nullable);
  if (columns.empty()) throw CQVMySQLException(Format(kNoKeyMessage, Q(QuoteName(tableName))), 0);
  for (const auto& column : columns) {
    if (column.empty()) throw CQVMySQLException(Format(kKeyColumnUnknownMessage, Q(QuoteName(tableName))), 0);
  }
  return MySQLKeyText(columns, prefix, nullable);
}

double MySQLDateScaleSeconds(const DateTimeParts& parts, double fraction) {
  const long long days = DaysFromCivil(parts.year, parts.month, parts.day) - DaysFromCivil(1899, 12, 30);
  const long long seconds = days * 86400LL + parts.hour * 3600LL + parts.minute * 60LL + parts.second;
  return static_cast<double>(seconds) + fraction;
}

double HostLocalTimeSeconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  DateTimeParts parts;
  parts.year = local.tm_year + 1900;
  parts.month = local.tm_mon + 1;
  parts.day = local.tm_mday;
  parts.hour = local.tm_hour;
  parts.minute = local.tm_min;
  // A leap second counts as the last second of its minute.
  parts.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return MySQLDateScaleSeconds(parts, static_cast<double>(now.tv_nsec) / 1e9);
}

int MySQLClockOffsetSeconds(const std::u16string& serverNow, double hostSeconds) {
  DateTimeParts server;
  if (!DateTimeFromText(serverNow, server)) throw CQVMySQLException(Format(kServerTimeMessage, Q(serverNow)), 0);
  const double difference = hostSeconds - MySQLDateScaleSeconds(server);
  const double rounded = difference < 0 ? std::ceil(difference - 0.5) : std::floor(difference + 0.5);
  if (rounded > INT_MAX || rounded < INT_MIN) throw CQVMySQLException(kClockOffsetMessage, 0);
  return static_cast<int>(rounded);
}

std::u16string MySQLCorrectedNow(int offsetSeconds) { return Format(kCorrectedNow, offsetSeconds); }

std::u16string MySQLInsertTriggerStatement(const std::u16string& trigger, const std::u16string& table,
                                           const std::u16string& timeMark, const std::u16string& newKey) {
  const std::u16string head = Format(kInsertTriggerHead, Q(QuoteName(trigger)), Q(QuoteName(table)), Q(timeMark));
  const std::u16string body =
      Format(kInsertTriggerBody, Q(QuoteInString(table)), Q(newKey), kRecordInserted,
             // the place a synchronised row held at the key
             kHistoryStoreName, kHistoryTableName, kHistoryDestKey, kHistoryRecordState, kRecordInserted,
             kRecordUpdated, kHistoryStoreName, kHistoryTimeMark, kHistoryRecordState, kRecordInserted,
             kHistoryTableName, kHistoryDestKey, kHistoryRecordState, kRecordUpdated,
             // entries of rows that moved away from the key keep their current key
             kHistoryStoreName, kHistoryDestKey, kHistorySrcKey, kHistoryTableName, kHistoryDestKey,
             kHistoryRecordState, kRecordUpdated, kHistoryRecordState, kRecordInserted,
             // every other entry with that synchronised key goes
             kHistoryStoreName, kHistoryTableName, kHistoryDestKey, kHistoryStoreName, kHistoryTimeMark,
             kHistoryTableName, kHistorySrcKey, kHistoryDestKey, kHistoryRecordState);
  return head + body;
}

namespace {
// The chain step for the row that leaves the key held in the variable `key`.
std::u16string MovedOntoChain(const char16_t* key) {
  return Format(kMovedOntoChain, kHistoryDestKey, kHistoryStoreName, kHistoryTableName, kHistorySrcKey, key,
                kHistoryRecordState, kHistoryDestKey, kHistoryStoreName, kHistoryTableName, kHistorySrcKey, key,
                kHistoryStoreName, kHistoryTableName, kHistorySrcKey, key, kRecordInserted, kHistoryStoreName,
                kHistoryTimeMark, kHistoryRecordState, kRecordUpdated, kHistoryDestKey, kHistorySrcKey,
                kHistoryTableName, kHistorySrcKey, kHistoryRecordState, kRecordDeleted, kRecordUpdated,
                kHistoryRecordState, kHistoryDestKey, kHistoryStoreName, kHistoryTableName, kHistorySrcKey,
                kHistoryStoreName, kHistoryTimeMark, kHistoryTableName, kHistorySrcKey, kHistoryDestKey,
                kHistoryRecordState, kRecordDeleted);
}

// Reads the dest of the row's entry at the key in `key` before the trigger changes it.
std::u16string FormerDest(const char16_t* key) {
  return Format(kFormerDest, kHistoryDestKey, kHistoryStoreName, kHistoryTableName, kHistorySrcKey, key);
}

// Keeps the key in the variable `key` named; `now` holds the row's key after the change.
std::u16string KeepKeyNamed(const char16_t* key, const char16_t* now) {
  return Format(kKeepKeyNamed, key, kHistoryStoreName, kHistoryTableName, kHistorySrcKey, key, kHistorySrcKey, now,
                kHistoryDestKey, key, kHistoryStoreName, kHistoryTimeMark, kHistoryTableName, kHistorySrcKey,
                kHistoryDestKey, kHistoryRecordState, key, key, kRecordDeleted);
}

// The keys the row left, its entry's former dest and the key a chain step gave up, kept named.
std::u16string KeepLeftKeysNamed(const char16_t* left, const char16_t* now) {
  return KeepKeyNamed(left, now) + KeepKeyNamed(u"@pk_d_left", now) + KeepKeyNamed(u"@pk_d_drop", now);
}

}  // namespace

std::u16string MySQLUpdateTriggerStatement(const std::u16string& trigger, const std::u16string& table,
                                           const std::u16string& timeMark, const std::u16string& oldKey,
                                           const std::u16string& newKey,
                                           const std::vector<std::u16string>& keyColumns) {
  std::u16string statement = Format(
      kUpdateTrigger, Q(QuoteName(trigger)), Q(QuoteName(table)), Q(timeMark), Q(QuoteInString(table)), Q(oldKey),
      Q(newKey), kRecordUpdated, kHistoryRecordState, kHistoryStoreName, kHistoryTableName, kHistorySrcKey,
      Q(FormerDest(u"@pk_d_old")),
      // a row landing on a deleted row's key
      kHistoryRecordState, kHistoryStoreName, kHistoryTableName, kHistorySrcKey, kHistoryStoreName, kHistoryTimeMark,
      kHistoryRecordState, kRecordDeleted, kHistoryDestKey, kHistorySrcKey, kHistoryTableName, kHistorySrcKey,
      Q(MovedOntoChain(u"@pk_d_old")), kHistoryStoreName, kHistoryTimeMark, kHistoryRecordState, kRecordDeleted,
      kHistorySrcKey, kHistoryDestKey, kHistoryTableName, kHistorySrcKey, kHistoryStoreName, kHistoryTimeMark,
      kHistoryTableName, kHistorySrcKey, kHistoryDestKey, kHistoryRecordState, kRecordDeleted, kHistoryStoreName,
      kHistoryTimeMark, kHistoryRecordState, kHistoryTableName, kHistorySrcKey,
      // the plain case
      kHistoryStoreName, kHistoryTimeMark, kHistoryTableName, kHistorySrcKey, kHistoryDestKey, kHistoryRecordState,
      kHistoryStoreName, kHistoryTimeMark, kHistorySrcKey, kHistoryTableName, kHistorySrcKey,
      // the keys the row left
      Q(Format(kIfKeyChanged, Q(KeepLeftKeysNamed(u"@pk_d_old", u"@pk_d")))));
  if (keyColumns.empty()) return statement;
  // The row is still at its old key after the statement changed its key: the change was
  // skipped. Compared under the columns' own collation, so a key that changed only in letter
  // case (the row stays at its key) is recorded as before.
  std::u16string same, stays;
  for (size_t i = 0; i < keyColumns.size(); ++i) {
    const std::u16string column = u"`" + QuoteName(keyColumns[i]) + u"`";
    same += (i ? u" AND " : u"") + Format(kSameKeyColumn, Q(column), Q(column));
    stays += (i ? u" AND " : u"") + Format(kRowAtOldKeyColumn, Q(column), Q(column));
  }
  const size_t begin = statement.find(kUpdateBodyStart) + std::u16string(kUpdateBodyStart).size();
  const size_t end = statement.rfind(u"END;");
  return statement.substr(0, begin) + Format(kSkippedUpdateGuard, Q(QuoteName(table)), Q(same), Q(stays)) +
         statement.substr(begin, end - begin) + u"END IF; " + statement.substr(end);
}

std::u16string MySQLDeleteTriggerStatement(const std::u16string& trigger, const std::u16string& table,
                                           const std::u16string& timeMark, const std::u16string& oldKey) {
  return Format(kDeleteTrigger, Q(QuoteName(trigger)), Q(QuoteName(table)), Q(timeMark), Q(QuoteInString(table)),
                Q(oldKey), kRecordDeleted, kHistoryRecordState, kHistoryStoreName, kHistoryTableName, kHistorySrcKey,
                Q(FormerDest(u"@pk_d")), kHistoryStoreName, kHistoryTimeMark, kHistoryRecordState, kRecordDeleted,
                kHistoryDestKey, kHistorySrcKey, kHistoryTableName, kHistorySrcKey,
                // a row that has moved onto the synchronised key since
                Q(MovedOntoChain(u"@pk_d")),
                // the plain case
                kHistoryStoreName, kHistoryTimeMark, kHistoryRecordState, kRecordDeleted, kHistorySrcKey,
                kHistoryDestKey, kHistoryTableName, kHistorySrcKey, kHistoryStoreName, kHistoryTimeMark,
                kHistoryTableName, kHistorySrcKey, kHistoryDestKey, kHistoryRecordState,
                // the keys the row left
                Q(KeepLeftKeysNamed(u"@pk_d", u"@pk_d")));
}

std::u16string MySQLEarlierInsertTriggerStatement(const std::u16string& table, const std::u16string& newKey) {
  return Format(kEarlierInsertTrigger, Q(QuoteName(MySQLInsertTriggerName(table))), Q(QuoteName(table)),
                Q(QuoteInString(table)), Q(newKey));
}

std::u16string MySQLEarlierUpdateTriggerStatement(const std::u16string& table, const std::u16string& newKey) {
  return Format(kEarlierUpdateTriggerHead, Q(QuoteName(MySQLUpdateTriggerName(table))), Q(QuoteName(table)),
                Q(QuoteInString(table))) +
         Format(kEarlierUpdateTriggerBody, Q(newKey));
}

std::u16string MySQLEarlierDeleteTriggerStatement(const std::u16string& table, const std::u16string& oldKey) {
  return Format(kEarlierDeleteTrigger, Q(QuoteName(MySQLDeleteTriggerName(table))), Q(QuoteName(table)),
                Q(QuoteInString(table)), Q(oldKey));
}

std::u16string MySQLDropTriggerFirstStatement(const std::u16string& trigger) {
  return Format(kDropTriggerFirst, Q(QuoteName(trigger)));
}

std::u16string MySQLDropTriggerStatement(const std::u16string& trigger) {
  return Format(kDropTrigger, Q(QuoteName(trigger)));
}

std::u16string MySQLShowTriggerStatement(const std::u16string& trigger) {
  return Format(kShowTrigger, Q(QuoteInString(trigger)));
}

std::unique_ptr<CQVTableInfo> MySQLTrackedTableDescription(CQVMySQLTable& table) {
  auto description = std::make_unique<CQVTableInfo>();
  description->SetName(table.GetTableName());
  for (int i = 0; i < table.GetFieldCount(); ++i) description->AddField(CloneAs(table.GetField(i)->GetFieldInfo(), 0));
  for (int i = 0; i < table.GetIndexCount(); ++i) description->AddIndex(CloneAs(table.GetIndex(i)->GetIndexInfo(), 0));
  return description;
}

std::u16string MySQLServerCorrectedNow(CQVMySQLDatabaseConnection& connection) {
  CQVMySQLRecordsetQuery query;
  query.Create(&connection, kServerNow, 0);
  std::u16string serverNow;
  if (!query.GetEOF()) {
    const char16_t* text = query.GetFieldValue(0)->GetWideString();
    if (text) serverNow = text;
  }
  return MySQLCorrectedNow(MySQLClockOffsetSeconds(serverNow, HostLocalTimeSeconds()));
}

int MySQLTriggerExists(CQVMySQLDatabaseConnection& connection, const std::u16string& trigger) {
  CQVMySQLRecordsetQuery query;
  query.Create(&connection, MySQLShowTriggerStatement(trigger), 0);
  return query.GetRecordCount() == 1 ? 1 : 0;
}

namespace {

void RunCreation(CQVMySQLDatabaseConnection& connection, const std::u16string& trigger, int dropFirst,
                 const std::u16string& statement) {
  if (dropFirst) connection.Execute(MySQLDropTriggerFirstStatement(trigger));
  connection.Execute(statement);
}

}  // namespace

void MySQLCreateInsertTrigger(CQVMySQLDatabaseConnection& connection, const std::u16string& table,
                              CQVTableInfo& description, const std::u16string& trigger, int dropFirst) {
  const std::u16string newKey = MySQLTableKeyText(description, table, u"NEW");
  const std::u16string statement =
      MySQLInsertTriggerStatement(trigger, table, MySQLServerCorrectedNow(connection), newKey);
  RunCreation(connection, trigger, dropFirst, statement);
}

void MySQLCreateUpdateTrigger(CQVMySQLDatabaseConnection& connection, const std::u16string& table,
                              CQVTableInfo& description, const std::u16string& trigger, int dropFirst) {
  const std::u16string oldKey = MySQLTableKeyText(description, table, u"OLD");
  const std::u16string newKey = MySQLTableKeyText(description, table, u"NEW");
  const std::u16string statement = MySQLUpdateTriggerStatement(trigger, table, MySQLServerCorrectedNow(connection),
                                                               oldKey, newKey, MySQLKeyColumnNames(description));
  RunCreation(connection, trigger, dropFirst, statement);
}

void MySQLCreateDeleteTrigger(CQVMySQLDatabaseConnection& connection, const std::u16string& table,
                              CQVTableInfo& description, const std::u16string& trigger, int dropFirst) {
  const std::u16string oldKey = MySQLTableKeyText(description, table, u"OLD");
  const std::u16string statement =
      MySQLDeleteTriggerStatement(trigger, table, MySQLServerCorrectedNow(connection), oldKey);
  RunCreation(connection, trigger, dropFirst, statement);
}

void MySQLDropTrigger(CQVMySQLDatabaseConnection& connection, const std::u16string& trigger) {
  connection.Execute(MySQLDropTriggerStatement(trigger));
}

void MySQLDropTriggers(CQVMySQLDatabaseConnection& connection, const std::u16string& table) {
  MySQLDropTrigger(connection, MySQLInsertTriggerName(table));
  MySQLDropTrigger(connection, MySQLUpdateTriggerName(table));
  MySQLDropTrigger(connection, MySQLDeleteTriggerName(table));
}

void MySQLCreateEarlierTriggers(CQVMySQLDatabaseConnection& connection, const std::u16string& table,
                                CQVTableInfo& description) {
  const std::u16string newKey = MySQLTableKeyText(description, table, u"NEW");
  const std::u16string oldKey = MySQLTableKeyText(description, table, u"OLD");
  {
    CQVMySQLRecordsetQuery layout;
    layout.Create(&connection, kShowEarlierKeyColumn, 0);
    if (layout.GetRecordCount() != 1) throw CQVMySQLException(kEarlierLayoutMessage, 0);
  }
  connection.Execute(MySQLEarlierInsertTriggerStatement(table, newKey));
  connection.Execute(MySQLEarlierUpdateTriggerStatement(table, newKey));
  connection.Execute(MySQLEarlierDeleteTriggerStatement(table, oldKey));
}

}  // namespace qv
