// Change tracking as text: trigger names, key texts, the clock correction and the trigger
// statements, built from table descriptions.
#include "mysql/change_triggers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/table_info.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/field_info.h"
#include "mysql/index_field_info.h"
#include "mysql/index_info.h"

namespace {

// Narrow text for SCOPED_TRACE, which shows the input of a failing loop pass.
std::string A(const std::u16string& s) { return qv::Utf16ToUtf8(s); }

// A table description with the given columns (type INT) and no index.
std::unique_ptr<CQVTableInfo> Table(const std::u16string& name, std::initializer_list<std::u16string> columns) {
  auto table = std::make_unique<CQVTableInfo>();
  table->SetName(name);
  for (const auto& column : columns) {
    // The column gets its ID inside the description; the tests read it back with GetID and never
    // set it themselves.
    auto field = std::make_unique<CQVMySQLFieldInfo>(column, u"int(11)", u"", u"", 0, u"");
    table->AddField(std::move(field));
  }
  return table;
}

// Adds an index over the named columns, its items referring to them by ID.
CQVMySQLIndexInfo* AddIndex(CQVTableInfo& table, const std::u16string& name, int primaryKey, int unique,
                            std::initializer_list<std::u16string> columns) {
  auto index = std::make_unique<CQVMySQLIndexInfo>(name, primaryKey, unique, 0, u"");
  for (const auto& column : columns) {
    // A name the table does not have yields a null field; the item then gets an empty ID instead
    // of the helper dereferencing null.
    CQVSourceFildInfo* field = table.GetFieldByName(column);
    // The item carries an ID and no name, so the column's name has to be looked up in the table
    // each time. The rename check further down depends on this.
    index->AddIndexField(new CQVMySQLIndexFieldInfo(field ? field->GetID() : u"", 1, 0, 0));
  }
  // The pointer lets a test append more items after the table has taken the index over. It must
  // not outlive the table.
  return static_cast<CQVMySQLIndexInfo*>(table.AddIndex(std::move(index)));
}

}  // namespace

// The names come back bare, as table name plus suffix. Quoting is left to the statement builders,
// so a caller must not quote the name first.
TEST(ChangeTriggerText, TriggerNames) {
  EXPECT_EQ(qv::MySQLInsertTriggerName(u"orders"), u"orders_after_insert");
  EXPECT_EQ(qv::MySQLUpdateTriggerName(u"orders"), u"orders_after_update");
  EXPECT_EQ(qv::MySQLDeleteTriggerName(u"orders"), u"orders_after_delete");
}

// A column name stands in two places with different rules: inside a string literal as the tag,
// where apostrophes and backslashes get a backslash, and as an identifier, where only a backtick
// is doubled.
TEST(ChangeTriggerText, KeyTextQuotesTheNamesForEachPlace) {
  // For a row with id 7 and code x the server evaluates this to <id>7</id><code>x</code>. The tags
  // keep neighbouring values apart: 1 and 23 cannot read the same as 12 and 3.
  EXPECT_EQ(qv::MySQLKeyText({u"id", u"code"}, u"NEW"),
            u"CONCAT('<id>',NEW.`id`,'</id>','<code>',NEW.`code`,'</code>')");
  // In the second name the backtick stays single in the tag but is doubled after OLD, while the
  // backslash is doubled in the tag and left alone after OLD.
  EXPECT_EQ(qv::MySQLKeyText({u"it's", u"a`b\\c"}, u"OLD"),
            u"CONCAT('<it\\'s>',OLD.`it's`,'</it\\'s>','<a`b\\\\c>',OLD.`a``b\\c`,'</a`b\\\\c>')");
}

// A column that may hold NULL gets a group that falls back to a NULL marker; the others keep
// the plain group.
TEST(ChangeTriggerText, NullableKeyColumnsGetANullMarker) {
  // CONCAT returns NULL as soon as one argument is NULL, so without the inner group a single NULL
  // column would wipe out the whole key. With id 7 and code NULL the result is <id>7</id><code
  // null="1"/>, which also differs from the <code></code> of an empty string.
  EXPECT_EQ(qv::MySQLKeyText({u"id", u"code"}, u"NEW", {false, true}),
            u"CONCAT('<id>',NEW.`id`,'</id>',IFNULL(CONCAT('<code>',NEW.`code`,'</code>'),'<code null=\"1\"/>'))");
  // The marker is a string literal too, so the name in it needs the same escaping as in the tags.
  // A single column still gets the outer CONCAT.
  EXPECT_EQ(qv::MySQLKeyText({u"it's"}, u"OLD", {true}),
            u"CONCAT(IFNULL(CONCAT('<it\\'s>',OLD.`it's`,'</it\\'s>'),'<it\\'s null=\"1\"/>'))");
  // Flags missing at the end count as NOT NULL.
  EXPECT_EQ(qv::MySQLKeyText({u"id", u"code"}, u"NEW", {true}),
            u"CONCAT(IFNULL(CONCAT('<id>',NEW.`id`,'</id>'),'<id null=\"1\"/>'),'<code>',NEW.`code`,'</code>')");

  // Nullability comes from the column descriptions; an item whose column is not described
  // counts as nullable.
  auto table = Table(u"t", {u"a", u"b"});
  // GetFieldByName hands back the more general field type, and the nullable flag is set through
  // CQVFieldInfo, hence the cast.
  dynamic_cast<CQVFieldInfo*>(table->GetFieldByName(u"a"))->SetNULLable(0);
  dynamic_cast<CQVFieldInfo*>(table->GetFieldByName(u"b"))->SetNULLable(1);
  CQVMySQLIndexInfo* unique = AddIndex(*table, u"u", 0, 1, {u"a", u"b"});
  // The ID matches no column of the table, which leaves the item's own name as the only way to
  // identify it.
  auto* loose = new CQVMySQLIndexFieldInfo(u"{no-such-column}", 1, 0, 0);
  loose->SetFieldName(u"gone");
  unique->AddIndexField(loose);
  std::vector<bool> nullable;
  // The flags come back in step with the names: entry i of one list describes entry i of the
  // other. Without a description nothing proves the column NOT NULL, so the marker form is chosen
  // for it.
  EXPECT_EQ(qv::MySQLKeyColumnNames(*table, &nullable), (std::vector<std::u16string>{u"a", u"b", u"gone"}));
  EXPECT_EQ(nullable, (std::vector<bool>{false, true, true}));
  // The table form must pass the flags on; dropping them would give b and gone the plain group,
  // and a NULL in either would make the key NULL.
  EXPECT_EQ(qv::MySQLTableKeyText(*table, u"t", u"NEW"), qv::MySQLKeyText({u"a", u"b", u"gone"}, u"NEW", nullable));
}

TEST(ChangeTriggerText, KeyColumnsComeFromThePrimaryKeyElseTheFirstUniqueIndex) {
  auto table = Table(u"t", {u"a", u"b", u"c", u"d"});
  // Having no usable key is an empty list here, not an error. The exception comes from the
  // function that has to build a key text.
  EXPECT_TRUE(qv::MySQLKeyColumnNames(*table).empty());
  try {
    // The message names the table given as the argument, not the description's own name t, and
    // quotes it as an identifier: the backtick is doubled, the apostrophe kept.
    qv::MySQLTableKeyText(*table, u"o'k`t", u"NEW");
    // Reached only when nothing was thrown; without it a missing exception would pass unnoticed.
    ADD_FAILURE() << "no exception";
  } catch (const CQVMySQLException& e) {
    EXPECT_EQ(e.GetErrString(), u"Can't create change triggers: table `o'k``t` has no primary key or unique index.");
  }

  // A plain index allows duplicates, so its columns cannot identify a row and it is passed over.
  AddIndex(*table, u"plain", 0, 0, {u"d"});
  EXPECT_TRUE(qv::MySQLKeyColumnNames(*table).empty());
  AddIndex(*table, u"u1", 0, 1, {u"c"});
  // Of two unique indexes the one added first is used, so c is expected and not d.
  AddIndex(*table, u"u2", 0, 1, {u"d"});
  EXPECT_EQ(qv::MySQLKeyColumnNames(*table), (std::vector<std::u16string>{u"c"}));
  // The primary key wins over unique indexes, in its own column order.
  AddIndex(*table, u"PRIMARY", 1, 1, {u"b", u"a"});
  // The primary key was added last and lists b before a, against the table's order. Neither
  // position in the index list nor table order may decide.
  EXPECT_EQ(qv::MySQLKeyColumnNames(*table), (std::vector<std::u16string>{u"b", u"a"}));
  // The text follows the key's column order. Two triggers that ordered the columns differently
  // would write different texts for the same row, and their entries would not match.
  EXPECT_EQ(qv::MySQLTableKeyText(*table, u"t", u"OLD"), u"CONCAT('<b>',OLD.`b`,'</b>','<a>',OLD.`a`,'</a>')");

  // A renamed column is named as it is now.
  table->GetFieldByName(u"b")->SetName(u"bb");
  // The items refer to columns by ID, which the rename leaves as it was, so the lookup finds the
  // new name bb.
  EXPECT_EQ(qv::MySQLKeyColumnNames(*table), (std::vector<std::u16string>{u"bb", u"a"}));
}

TEST(ChangeTriggerText, KeyColumnIdsAreRefreshedFromTheirNames) {
  // As read from a server: index items carry column names and no IDs.
  auto table = Table(u"t", {u"id", u"code"});
  // Built by hand because the AddIndex helper fills in IDs, and this case needs items without
  // them.
  auto index = std::make_unique<CQVMySQLIndexInfo>(u"PRIMARY", 1, 1, 0, u"");
  for (const char16_t* name : {u"id", u"code"}) {
    auto* item = new CQVMySQLIndexFieldInfo(u"", 1, 0, 0);
    item->SetFieldName(name);
    index->AddIndexField(item);
  }
  CQVIndexInfo* key = table->AddIndex(std::move(index));
  EXPECT_EQ(qv::MySQLKeyColumnNames(*table), (std::vector<std::u16string>{u"id", u"code"}));
  // The item was created with an empty ID and now holds the one of the column it names.
  EXPECT_EQ(key->GetIndexField(0)->GetFieldID(), table->GetFieldByName(u"id")->GetID());

  // An item whose column the table does not describe keeps its own name; one without any
  // name cannot be tracked.
  auto* loose = new CQVMySQLIndexFieldInfo(u"{no-such-column}", 1, 0, 0);
  loose->SetFieldName(u"gone");
  key->AddIndexField(loose);
  // The unknown column is kept at its place in the key. Leaving it out would give a shorter key
  // that may no longer be unique.
  EXPECT_EQ(qv::MySQLKeyColumnNames(*table), (std::vector<std::u16string>{u"id", u"code", u"gone"}));
  key->AddIndexField(new CQVMySQLIndexFieldInfo(u"{no-such-column}", 1, 0, 0));
  // The refusal covers the whole key although three of its four items can be named, since a key
  // text missing one part could stand for several rows.
  EXPECT_THROW(qv::MySQLTableKeyText(*table, u"t", u"NEW"), CQVMySQLException);
}

TEST(ChangeTriggerText, ClockCorrectionInWholeSeconds) {
  // The same moment as the server text in the loop, in seconds, so each case only adds its
  // difference.
  const double server = qv::MySQLDateScaleSeconds({2024, 5, 1, 10, 0, 0});
  // The host time may carry a fraction, while the offset is whole seconds. Halves round away from
  // zero on both sides: 90.5 gives 91 and -90.5 gives -91. The last case is 172800 for two days
  // plus 3661 for 1:01:01, together 176461.
  const struct {
    double hostMinusServer;
    int offset;
  } cases[] = {
      {90, 90},     {-90, -90},
      {0, 0},       {90.49, 90},
      {90.5, 91},   {-90.49, -90},
      {-90.5, -91}, {86400.0 * 2 + 3661, 176461},  // days, hours, minutes and seconds all count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hostMinusServer);
    // The sign is host minus server, so adding the offset to the server's NOW() gives the host's
    // time. With the server at 10:00:00 and the host at 10:01:30 the offset is 90.
    EXPECT_EQ(qv::MySQLClockOffsetSeconds(u"2024-05-01 10:00:00", server + c.hostMinusServer), c.offset);
  }
  // A negative offset goes into the same DATE_ADD, as MySQL accepts a negative interval.
  EXPECT_EQ(qv::MySQLCorrectedNow(90), u"DATE_ADD(NOW(), INTERVAL 90 SECOND)");
  EXPECT_EQ(qv::MySQLCorrectedNow(-90), u"DATE_ADD(NOW(), INTERVAL -90 SECOND)");

  // Across midnight and a month end.
  EXPECT_EQ(qv::MySQLClockOffsetSeconds(u"2024-02-29 23:59:30", qv::MySQLDateScaleSeconds({2024, 3, 1, 0, 1, 0})), 90);
  // The start of the date scale, and the host's clock now.
  EXPECT_EQ(qv::MySQLDateScaleSeconds({1899, 12, 30, 0, 0, 0}), 0.0);
  // 1 January 1900 is two days after the start of the scale, so the sum is 172800 + 1 + 0.25. The
  // second argument is a fraction of a second added on top.
  EXPECT_EQ(qv::MySQLDateScaleSeconds({1900, 1, 1, 0, 0, 1}, 0.25), 2 * 86400 + 1.25);
  const double before = qv::HostLocalTimeSeconds();
  // Ties the host clock to this date scale: the start of 2020 lies at 43831 days, about 3.79
  // billion seconds, while a count from 1970 would be far smaller and fail.
  EXPECT_GT(before, qv::MySQLDateScaleSeconds({2020, 1, 1, 0, 0, 0}));
  EXPECT_LE(before, qv::HostLocalTimeSeconds());
}

TEST(ChangeTriggerText, UnknownServerTimeIsRefused) {
  // Against this host time the 1930 text below lies 34454 days and 10 hours back, which is
  // 2976861600 seconds and more than a 32-bit signed integer holds (2147483647). It is refused
  // rather than wrapped into a wrong offset.
  const double host = qv::MySQLDateScaleSeconds({2024, 5, 1, 10, 0, 0});
  // Empty text, text without a date, and text of the right shape whose month, day and hour are out
  // of range. The last shows that matching the pattern is not enough.
  for (const char16_t* text : {u"", u"not a time", u"2024-13-45 99:00:00"}) {
    SCOPED_TRACE(A(text));
    EXPECT_THROW(qv::MySQLClockOffsetSeconds(text, host), CQVMySQLException);
  }
  // A difference that does not fit the statement's integer.
  EXPECT_THROW(qv::MySQLClockOffsetSeconds(u"1930-01-01 00:00:00", host), CQVMySQLException);
}

// The trigger texts are the wire format with the server: compared whole, tabs included.
TEST(ChangeTriggerText, CurrentTriggerStatements) {
  // The builders take the time as finished SQL and set it into the statement unquoted.
  const std::u16string time = u"DATE_ADD(NOW(), INTERVAL 90 SECOND)";
  const std::u16string newKey = qv::MySQLKeyText({u"id", u"code"}, u"NEW");
  const std::u16string oldKey = qv::MySQLKeyText({u"id", u"code"}, u"OLD");
  // The keys a row leaves keep an entry: the dest of the row's entry read first, and a delete
  // written at the end for each key no entry names.
  const auto formerDest = [](const std::u16string& key) {
    // A SELECT INTO that finds no row leaves a user variable as it was, and user variables last
    // for the whole session. Without the NULLs, a value from an earlier row's trigger would be
    // taken for this row's. The read has to come before the trigger rewrites the entry, because
    // that may change its dest.
    return u"SET @pk_d_left = NULL; SET @pk_d_drop = NULL;\t\t\t\t\t\tSELECT `pk_date_dest` INTO @pk_d_left FROM "
           u"`history_store` WHERE `table_name` = @tbl_name AND `pk_date_src` = " +
           key + u" FOR UPDATE;\t\t\t\t\t\t";
  };
  const auto keepNamed = [](const std::u16string& key, const std::u16string& now) {
    // The NULL test skips @pk_d_left and @pk_d_drop when nothing was stored in them. A key counts
    // as named if it is the src of an entry, or the dest of the entry whose src is the row's
    // present key. Otherwise an entry with the key as both src and dest and state 3 is added.
    return u"IF " + key +
           u" IS NOT NULL THEN SET @rs_named = 0;\t\t\t\t\t\tSELECT COUNT(*) INTO @rs_named FROM "
           u"`history_store` WHERE `table_name` = @tbl_name AND (`pk_date_src` = " +
           key + u" OR (`pk_date_src` = " + now + u" AND `pk_date_dest` = " + key +
           u")) FOR UPDATE;\t\t\t\t\t\tIF @rs_named = 0 THEN INSERT INTO "
           u"`history_store`( `timemark`, `table_name`, `pk_date_src`,`pk_date_dest`, `record_state` ) VALUES "
           u"(@time_mark, @tbl_name, " +
           key + u"," + key + u", 3 ); END IF; END IF;\t\t\t\t\t\t";
  };
  const auto keepLeft = [&](const std::u16string& left, const std::u16string& now) {
    // The same key may turn up twice among the three. That is harmless: the first pass writes an
    // entry with that src, the second counts it and inserts nothing.
    return keepNamed(left, now) + keepNamed(u"@pk_d_left", now) + keepNamed(u"@pk_d_drop", now);
  };
  // Entries are written here as (src, dest, state); the triggers start from state 1 for insert, 2
  // for update and 3 for delete. Inserting K with no entry gives (K, K, 1). With (K, K, 3) present
  // the count is 1, so the old entry is deleted and (K, K, 2) written: delete plus insert becomes
  // an update. With (A, K, 2), a row moved from K to A, that entry first turns into (A, A, 1),
  // which saves it from the DELETE, and K gets (K, K, 2).
  const std::u16string insert =
      u"CREATE TRIGGER `orders_after_insert` AFTER INSERT ON `orders`\t\t\t\t\t\tFOR EACH ROW BEGIN \t\t"
      u"\t\t\t\tSET @time_mark = DATE_ADD(NOW(), INTERVAL 90 SECOND); \t\t\t\t\t\tSET @tbl_name = 'order"
      u"s'; \t\t\t\t\t\tSET @pk_d = CONCAT('<id>',NEW.`id`,'</id>','<code>',NEW.`code`,'</code>'); \t\t\t"
      u"\t\t\tSET @rec_state = 1;\t\t\t\t\t\t"
      // the place a synchronised row held at the key
      u"SET @rs = 0;\t\t\t\t\t\tSELECT COUNT(*) INTO @rs FROM `history_store` WHERE `table_name` = @tbl_na"
      u"me AND `pk_date_dest` = @pk_d AND `record_state` > 1 FOR UPDATE;\t\t\t\t\t\tIF @rs > 0 THEN SET @rec_state "
      u"= 2; UPDATE `history_store` SET `timemark` = @time_mark, `record_state` = 1 WHERE `table_name` = @t"
      u"bl_name AND `pk_date_dest` = @pk_d AND `record_state` = 2; END IF;\t\t\t\t\t\t"
      // the plain rule
      u"UPDATE `history_store` SET `pk_date_dest` = `pk_date_src` W"
      u"HERE `table_name` = @tbl_name AND `pk_date_dest` = @pk_d AND (`record_state` = 2 OR `record_stat"
      u"e` = 1); \t\t\t\t\t\tDELETE FROM `history_store` WHERE `table_name` = @tbl_name AND `pk_date_des"
      u"t` = @pk_d; \t\t\t\t\t\tINSERT INTO `history_store`( `timemark`, `table_name`, `pk_date_src`,`pk"
      u"_date_dest`,`record_state` ) \t\t\t\t\t\tVALUES (@time_mark, @tbl_name, @pk_d, @pk_d, @rec_state"
      u"); \t\t\t\t\t\tEND;";
  // Plain case: changing key 1 to 2 without an entry writes (2, 1, 2). Changing 2 to 3 then only
  // moves the src, giving (3, 1, 2), so dest still holds the first key; key 2 is now named nowhere
  // and gets (2, 2, 3) at the end. Landing on an existing entry: with (K, K, 3) present, a row
  // without an entry moving from B to K gives (B, B, 3) and turns K's entry to state 2. The lookup
  // for that entry requires the keys to differ, so an update that keeps its key takes the plain
  // case.
  const std::u16string update =
      u"CREATE TRIGGER `orders_after_update` AFTER UPDATE ON `orders`\t\t\t\t\t\tFOR EACH ROW BEGIN\t\t\t"
      u"\t\t\tSET @time_mark = DATE_ADD(NOW(), INTERVAL 90 SECOND); \t\t\t\t\t\tSET @tbl_name = 'orders'"
      u";\t\t\t\t\t\tSET @pk_d_old = CONCAT('<id>',OLD.`id`,'</id>','<code>',OLD.`code`,'</code>');\t\t\t"
      u"\t\t\tSET @pk_d = CONCAT('<id>',NEW.`id`,'</id>','<code>',NEW.`code`,'</code>');\t\t\t\t\t\tSET "
      u"@rec_state = 2;\t\t\t\t\t\tSET @rs = 0;\t\t\t\t\t\tSELECT `record_state` INTO @rs FROM `history_"
      u"store` WHERE `table_name` = @tbl_name AND `pk_date_src` = @pk_d_old FOR UPDATE;\t\t\t\t\t\t" +
      formerDest(u"@pk_d_old") +
      // a row landing on a deleted row's key
      u"SET @rs_new = 0;\t\t\t\t\t\tSELECT `record_state` INTO @rs_new FROM `history_store` WHERE `table_n"
      u"ame` = @tbl_name AND `pk_date_src` = @pk_d AND @pk_d <> @pk_d_old FOR UPDATE;\t\t\t\t\t\tIF @rs_new > 0 THEN "
      u"\t\t\t\t\t\tIF @rs = 1 THEN UPDATE `history_store` SET `timemark` = @time_mark, `record_state` = 3, "
      u"`pk_date_dest` = `pk_date_src` WHERE `table_name` = @tbl_name AND `pk_date_src` = @pk_d_old; END IF; "
      u"\t\t\t\t\t\tIF @rs > 1 THEN "
      // the place it leaves, taken since by another row
      u"SELECT `pk_date_dest` INTO @pk_d_at FROM `history_store` WHERE `table_name` = @tbl_name AND `pk_dat"
      u"e_src` = @pk_d_old FOR UPDATE;\t\t\t\t\t\tSET @rs_at = 0;\t\t\t\t\t\tSELECT `record_state`, `pk_date_dest` "
      u"INTO @rs_at, @pk_d_next FROM `history_store` WHERE `table_name` = @tbl_name AND `pk_date_src` = @pk_"
      u"d_at AND @pk_d_at <> @pk_d_old FOR UPDATE;\t\t\t\t\t\tIF @rs_at > 0 THEN DELETE FROM `history_store` WHERE `"
      u"table_name` = @tbl_name AND `pk_date_src` = @pk_d_old; END IF;\t\t\t\t\t\tWHILE @rs_at > 0 DO \t\t"
      u"\t\t\t\tIF @rs_at = 1 THEN SET @pk_d_drop = @pk_d_next; END IF;\t\t\t\t\t\tUPDATE `history_store` SET `timemark` = @time_mark, `record_state` = 2, `pk_date_dest` = `pk"
      u"_date_src` WHERE `table_name` = @tbl_name AND `pk_date_src` = @pk_d_at AND `record_state` < 3;\t\t"
      u"\t\t\t\tIF @rs_at = 2 AND @pk_d_next <> @pk_d_at THEN SET @pk_d_at = @pk_d_next; SET @rs_at = 0; S"
      u"ELECT `record_state`, `pk_date_dest` INTO @rs_at, @pk_d_next FROM `history_store` WHERE `table_nam"
      u"e` = @tbl_name AND `pk_date_src` = @pk_d_at FOR UPDATE;\t\t\t\t\t\tIF @rs_at = 0 THEN INSERT INTO `history_"
      u"store`( `timemark`, `table_name`, `pk_date_src`,`pk_date_dest`, `record_state` ) VALUES (@time_mar"
      u"k, @tbl_name, @pk_d_at,@pk_d_at, 3 ); END IF;\t\t\t\t\t\tELSE SET @rs_at = 0; END IF; END WHILE;"
      u"\t\t\t\t\t\t"
      u"UPDATE `history_store` SET `timemark` = "
      u"@time_mark, `record_state` = 3, `pk_date_src` = `pk_date_dest` WHERE `table_name` = @tbl_name AND `p"
      u"k_date_src` = @pk_d_old; END IF; \t\t\t\t\t\tIF @rs = 0 THEN INSERT INTO `history_store`( `timem"
      u"ark`, `table_name`, `pk_date_src`,`pk_date_dest`, `record_state` ) VALUES (@time_mark, @tbl_name, @p"
      u"k_d_old,@pk_d_old, 3 ); END IF; \t\t\t\t\t\tUPDATE `history_store` SET `timemark` = @time_mark, `r"
      u"ecord_state` = @rec_state WHERE `table_name` = @tbl_name AND `pk_date_src` = @pk_d;\t\t\t\t\t\t"
      // the plain case
      u"ELSEIF @rs = 0 THEN "
      u"\t\t\t\t\t\tINSERT INTO `history_store`( `timemark`, `table_name`, `pk_date_src`,`pk_date_dest`,"
      u" `record_state` ) VALUES (@time_mark, @tbl_name, @pk_d,@pk_d_old, @rec_state );\t\t\t\t\t\tELSE "
      u"\t\t\t\t\t\tUPDATE `history_store` SET `timemark` = @time_mark, `pk_date_src` = @pk_d WHERE `tab"
      u"le_name` = @tbl_name AND `pk_date_src` = @pk_d_old;\t\t\t\t\t\tEND IF; " +
      // the keys the row left
      u"IF @pk_d <> @pk_d_old THEN " + keepLeft(u"@pk_d_old", u"@pk_d") + u"END IF; END;";
  // With (B, A, 2), deleting B gives (A, A, 3), and the closing part adds (B, B, 3). If another
  // row has since moved from C to A, there is also (A, C, 2): the entry of B is deleted, A becomes
  // (A, A, 2), and the loop follows the old dest to C. Finding no entry there it writes (C, C, 3)
  // and stops. A state 1 entry also ends the loop, its dest first kept in @pk_d_drop. The next key
  // is read before the UPDATE, which overwrites dest with src.
  const std::u16string remove =
      u"CREATE TRIGGER `orders_after_delete` AFTER DELETE ON `orders`\t\t\t\t\t\tFOR EACH ROW BEGIN\t\t\t"
      u"\t\t\tSET @time_mark = DATE_ADD(NOW(), INTERVAL 90 SECOND); \t\t\t\t\t\tSET @tbl_name = 'orders'"
      u";\t\t\t\t\t\tSET @pk_d = CONCAT('<id>',OLD.`id`,'</id>','<code>',OLD.`code`,'</code>');\t\t\t\t\t"
      u"\tSET @rec_state = 3;\t\t\t\t\t\tSET @rs = 0;\t\t\t\t\t\tSELECT `record_state` INTO @rs FROM `hi"
      u"story_store` WHERE  `table_name` = @tbl_name AND `pk_date_src` = @pk_d FOR UPDATE;\t\t\t\t\t\t" +
      formerDest(u"@pk_d") +
      u"IF @rs = 1 TH"
      u"EN \t\t\t\t\t\tUPDATE `history_store` SET `timemark` = @time_mark, `record_state` = 3, `pk_date_dest` = "
      u"`pk_date_src` WHERE `table_name` = @tbl_name AND `pk_date_src` = @pk_d; \t\t\t\t\t\tEND IF; \t\t\t\t\t\tIF @rs > 1 THEN \t\t\t\t\t\t"
      // a row that has moved onto the synchronised key since
      u"SELECT `pk_date_dest` INTO @pk_d_at FROM `history_store` WHERE `table_name` = @tbl_name AND `pk_dat"
      u"e_src` = @pk_d FOR UPDATE;\t\t\t\t\t\tSET @rs_at = 0;\t\t\t\t\t\tSELECT `record_state`, `pk_date_dest` INT"
      u"O @rs_at, @pk_d_next FROM `history_store` WHERE `table_name` = @tbl_name AND `pk_date_src` = @pk_d"
      u"_at AND @pk_d_at <> @pk_d FOR UPDATE;\t\t\t\t\t\tIF @rs_at > 0 THEN DELETE FROM `history_store` WHERE `tab"
      u"le_name` = @tbl_name AND `pk_date_src` = @pk_d; END IF;\t\t\t\t\t\tWHILE @rs_at > 0 DO \t\t\t\t"
      u"\t\tIF @rs_at = 1 THEN SET @pk_d_drop = @pk_d_next; END IF;\t\t\t\t\t\tUPDATE `history_store` SET `timemark` = @time_mark, `record_state` = 2, `pk_date_dest` = `pk_d"
      u"ate_src` WHERE `table_name` = @tbl_name AND `pk_date_src` = @pk_d_at AND `record_state` < 3;\t\t\t"
      u"\t\t\tIF @rs_at = 2 AND @pk_d_next <> @pk_d_at THEN SET @pk_d_at = @pk_d_next; SET @rs_at = 0; SE"
      u"LECT `record_state`, `pk_date_dest` INTO @rs_at, @pk_d_next FROM `history_store` WHERE `table_name"
      u"` = @tbl_name AND `pk_date_src` = @pk_d_at FOR UPDATE;\t\t\t\t\t\tIF @rs_at = 0 THEN INSERT INTO `history_s"
      u"tore`( `timemark`, `table_name`, `pk_date_src`,`pk_date_dest`, `record_state` ) VALUES (@time_mark"
      u", @tbl_name, @pk_d_at,@pk_d_at, 3 ); END IF;\t\t\t\t\t\tELSE SET @rs_at = 0; END IF; END WHILE;"
      u"\t\t\t\t\t\t"
      // the plain case
      u"UPDATE `history_store` SET `tim"
      u"emark` = @time_mark, `record_state` = 3, `pk_date_src` = `pk_date_dest` WHERE `table_name` = @tb"
      u"l_name AND `pk_date_src` = @pk_d; \t\t\t\t\t\tEND IF; \t\t\t\t\t\tIF @rs = 0 THEN \t\t\t\t\t\tIN"
      u"SERT INTO `history_store`( `timemark`, `table_name`, `pk_date_src`,`pk_date_dest`, `record_state"
      u"` ) VALUES (@time_mark, @tbl_name, @pk_d,@pk_d, @rec_state ); \t\t\t\t\t\tEND IF; " +
      // the keys the row left
      keepLeft(u"@pk_d", u"@pk_d") + u"END; ";
  EXPECT_EQ(qv::MySQLInsertTriggerStatement(u"orders_after_insert", u"orders", time, newKey), insert);
  // The old key comes before the new one; both are text, so swapping them would compile. An insert
  // has no OLD row and a delete no NEW row, which is why the other two builders take a single key.
  EXPECT_EQ(qv::MySQLUpdateTriggerStatement(u"orders_after_update", u"orders", time, oldKey, newKey), update);
  EXPECT_EQ(qv::MySQLDeleteTriggerStatement(u"orders_after_delete", u"orders", time, oldKey), remove);
}

TEST(ChangeTriggerText, EarlierTriggerStatementsKeepTheirWildcard) {
  const std::u16string newKey = qv::MySQLKeyText({u"id", u"code"}, u"NEW");
  const std::u16string oldKey = qv::MySQLKeyText({u"id", u"code"}, u"OLD");
  // This form keeps a single pk_date column and no time mark, and derives the trigger name from
  // the table, so the builder needs only the table and the key.
  const std::u16string insert =
      u"CREATE TRIGGER `orders_after_insert` AFTER INSERT ON `orders`\t\t\tFOR EACH ROW BEGIN SET @tbl_n"
      u"ame = 'orders'; SET @pk_d = CONCAT('<id>',NEW.`id`,'</id>','<code>',NEW.`code`,'</code>'); SET @"
      u"rec_state = 1;\t\t\tDELETE FROM `history_store` WHERE `table_name` = @tbl_name AND `pk_date` LIK"
      u"E concat('<src>',@pk_d,'</src>%');\t\t\tINSERT INTO `history_store`( `history_store`.table_name,"
      u" `history_store`.pk_date, `history_store`.record_state ) VALUES (@tbl_name, @pk_d, @rec_state );"
      u"END;";
  // Only the NEW key is recorded, so no old key is passed. The line breaks differ from the insert
  // above, with six tabs and a space in place of three tabs, and the comparison is exact.
  const std::u16string update =
      u"CREATE TRIGGER `orders_after_update` AFTER UPDATE ON `orders`\t\t\t\t\t\t FOR EACH ROW BEGIN\t\t"
      u"\t\t\t\t SET @tbl_name = 'orders';\t\t\t\t\t\t SET @pk_d = CONCAT('<id>',NEW.`id`,'</id>','<code"
      u">',NEW.`code`,'</code>');\t\t\t\t\t\t SET @rec_state = 2;\t\t\t\t\t\t DELETE FROM `history_store"
      u"` WHERE table_name = @tbl_name AND `pk_date` LIKE concat('<src>',@pk_d,'</src>%');\t\t\t\t\t\t I"
      u"NSERT INTO `history_store`( table_name, pk_date, record_state )\t\t\t\t\t\t VALUES (@tbl_name, @"
      u"pk_d, @rec_state );END;";
  const std::u16string remove =
      u"CREATE TRIGGER `orders_after_delete` AFTER DELETE ON `orders`\t\t\t\t\t\t FOR EACH ROW BEGIN\t\t"
      u"\t\t\t\t SET @tbl_name = 'orders';\t\t\t\t\t\t SET @pk_d = CONCAT('<id>',OLD.`id`,'</id>','<code"
      u">',OLD.`code`,'</code>');\t\t\t\t\t\t SET @rec_state = 3;\t\t\t\t\t\t DELETE FROM `history_store"
      u"` WHERE table_name = @tbl_name AND `pk_date` LIKE concat('<src>',@pk_d,'</src>%');\t\t\t\t\t\t I"
      u"NSERT INTO `history_store`( table_name, pk_date, record_state )\t\t\t\t\t\t VALUES (@tbl_name, @"
      u"pk_d, @rec_state );END;";
  EXPECT_EQ(qv::MySQLEarlierInsertTriggerStatement(u"orders", newKey), insert);
  EXPECT_EQ(qv::MySQLEarlierUpdateTriggerStatement(u"orders", newKey), update);
  EXPECT_EQ(qv::MySQLEarlierDeleteTriggerStatement(u"orders", oldKey), remove);
}

TEST(ChangeTriggerText, NamesAreQuotedWhereTheyStand) {
  // Holds an apostrophe, a backtick and a backslash, so each quoting rule has something to act on.
  const std::u16string table = u"o'k`t\\x";
  const std::u16string insert = qv::MySQLInsertTriggerStatement(qv::MySQLInsertTriggerName(table), table, u"T", u"K");
  // The raw trigger name is quoted by the builder together with the table name; as identifiers,
  // both double the backtick and leave the apostrophe and backslash alone.
  EXPECT_TRUE(insert.starts_with(u"CREATE TRIGGER `o'k``t\\x_after_insert` AFTER INSERT ON `o'k``t\\x`\t"));
  // As a string literal the name is escaped the other way round, so that on the server @tbl_name
  // holds exactly the original name.
  EXPECT_NE(insert.find(u"SET @tbl_name = 'o\\'k`t\\\\x';"), std::u16string::npos);
  const std::u16string update = qv::MySQLUpdateTriggerStatement(u"u", table, u"T", u"K0", u"K");
  // The trigger name is plain here, so the match can only come from the quoted table name.
  EXPECT_NE(update.find(u"AFTER UPDATE ON `o'k``t\\x`"), std::u16string::npos);
  EXPECT_NE(update.find(u"SET @tbl_name = 'o\\'k`t\\\\x';"), std::u16string::npos);
  const std::u16string remove = qv::MySQLDeleteTriggerStatement(u"d", table, u"T", u"K");
  EXPECT_NE(remove.find(u"AFTER DELETE ON `o'k``t\\x`"), std::u16string::npos);
  EXPECT_NE(remove.find(u"SET @tbl_name = 'o\\'k`t\\\\x';"), std::u16string::npos);
  EXPECT_NE(qv::MySQLEarlierDeleteTriggerStatement(table, u"K").find(u"SET @tbl_name = 'o\\'k`t\\\\x';"),
            std::u16string::npos);

  EXPECT_EQ(qv::MySQLDropTriggerFirstStatement(u"a`b'c"), u"DROP TRIGGER IF EXISTS  `a``b'c`");
  // MySQL runs the text inside this kind of comment only from the version given in it and ignores
  // it on older servers.
  EXPECT_EQ(qv::MySQLDropTriggerStatement(u"a`b'c"), u"DROP  TRIGGER /*!50032 IF EXISTS */ `a``b'c`");
  // Here the name is a value compared with a column, so it follows the literal's rules: backtick
  // single, apostrophe and backslash escaped.
  EXPECT_EQ(qv::MySQLShowTriggerStatement(u"a`b'c\\"), u"SHOW TRIGGERS WHERE `TRIGGER`='a`b\\'c\\\\'");
}
