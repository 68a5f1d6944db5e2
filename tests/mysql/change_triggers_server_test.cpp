// Change tracking on the server: history_store made through the table set from the
// connection's descriptions, the triggers of live tables, and the history entries that real
// INSERT, UPDATE and DELETE statements from a second client leave.
#include <gtest/gtest.h>

#include <mysql.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "mysql/change_triggers.h"
#include "mysql/database_connection.h"
#include "mysql/table.h"
#include "mysql/table_set.h"
#include "tests/support/connection_support.h"
#include "tools/qvconvert/history_store_description.h"

namespace {

using qvtest::RawExec;
using qvtest::W;

std::string A(const std::u16string& s) { return qv::Utf16ToUtf8(s); }

// The rows of a statement on a raw session, NULL as "<null>"; fails the test on error.
std::vector<std::vector<std::string>> Query(MYSQL* db, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  if (mysql_query(db, sql.c_str()) != 0) {
    ADD_FAILURE() << sql << ": " << mysql_error(db);
    return rows;
  }
  MYSQL_RES* result = mysql_store_result(db);
  if (!result) return rows;
  const unsigned columns = mysql_num_fields(result);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    std::vector<std::string> values;
    for (unsigned i = 0; i < columns; ++i) values.push_back(row[i] ? row[i] : "<null>");
    rows.push_back(values);
  }
  mysql_free_result(result);
  return rows;
}

// The key text of a row of the orders tables below.
std::string K(int id, const std::string& code = "a") {
  return "<id>" + std::to_string(id) + "</id><code>" + code + "</code>";
}

class ChangeTracking : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_REQUIRE_SERVER();
    db_ = std::make_unique<qvtest::ScratchDatabase>("qvtrack");
    Open(u"utf8mb4");
    auto history = HistoryStoreDescription(connection_, 0);
    ASSERT_EQ(tableSet_.AddTableEx(history.get(), 1), 1);
    writer_ = qvtest::ConnectRaw();
    RawExec(writer_, "SET NAMES utf8mb4");
    RawExec(writer_, "USE `" + db_->name() + "`");
  }
  void TearDown() override {
    if (writer_) mysql_close(writer_);
  }

  void Open(const std::u16string& charSet) {
    auto settings = qvtest::ServerSettings(charSet, db_->wname());
    connection_.Create(&settings);
    tableSet_.Create(&connection_);
  }

  // Creates the table on the server, opens it as a live table and gives it the three
  // triggers under their standard names.
  std::unique_ptr<CQVMySQLTable> Track(const std::string& createTable, const std::u16string& name) {
    RawExec(writer_, createTable);
    auto table = std::make_unique<CQVMySQLTable>();
    table->Create(&tableSet_, name, u"", 0);
    table->CreateInsertTrigger(table->GetInsertTriggerName(), 1);
    table->CreateUpdateTrigger(table->GetUpdateTriggerName(), 1);
    table->CreateDeleteTrigger(table->GetDeleteTriggerName(), 1);
    return table;
  }

  // The entries of one table as "state|src|dest", sorted; entries whose time is not a recent
  // one get "|old".
  std::vector<std::string> History(const std::string& table) {
    std::vector<std::string> entries;
    for (const auto& row : Query(writer_,
                                 "SELECT record_state, pk_date_src, pk_date_dest, timemark < '2020-01-01' "
                                 "FROM history_store WHERE table_name = '" +
                                     table + "'")) {
      entries.push_back(row[0] + "|" + row[1] + "|" + row[2] + (row[3] == "1" ? "|old" : ""));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  int TriggerCount() { return static_cast<int>(Query(writer_, "SHOW TRIGGERS").size()); }

  std::unique_ptr<qvtest::ScratchDatabase> db_;
  CQVMySQLDatabaseConnection connection_;
  CQVMySQLTableSet tableSet_;
  MYSQL* writer_ = nullptr;
};

constexpr const char* kOrders =
    "CREATE TABLE orders (id INT NOT NULL, code VARCHAR(10) NOT NULL, v INT, PRIMARY KEY (id, code))";

}  // namespace

TEST_F(ChangeTracking, HistoryStoreIsMadeThroughTheTableSet) {
  const auto create = Query(writer_, "SHOW CREATE TABLE history_store");
  ASSERT_EQ(create.size(), 1u);
  const std::string& text = create[0][1];
  // A 10.x server takes the short prefix.
  EXPECT_NE(text.find("PRIMARY KEY (`table_name`(85),`pk_date_src`(85))"), std::string::npos) << text;
  for (const char* column :
       {"`timemark` timestamp NOT NULL", "`table_name` tinytext NOT NULL", "`pk_date_src` text NOT NULL",
        "`pk_date_dest` text NOT NULL", "`record_state` int(11) NOT NULL"}) {
    EXPECT_NE(text.find(column), std::string::npos) << column << " in " << text;
  }
  EXPECT_NE(text.find("COLLATE=utf8mb4_bin"), std::string::npos) << text;

  // On a latin1 connection the table takes latin1 with its binary collation.
  RawExec(writer_, "DROP TABLE history_store");
  Open(u"latin1");
  auto history = HistoryStoreDescription(connection_, 0);
  ASSERT_EQ(tableSet_.AddTableEx(history.get(), 1), 1);
  const auto latin1 = Query(writer_, "SHOW CREATE TABLE history_store");
  ASSERT_EQ(latin1.size(), 1u);
  EXPECT_NE(latin1[0][1].find("CHARSET=latin1 COLLATE=latin1_bin"), std::string::npos) << latin1[0][1];
}

// Every cell of the entry states, each driven from a fresh table and an empty history. "sync"
// stands for the host clearing the history after a synchronisation; "host:" for an entry the
// host rewrote itself, dated long ago.
TEST_F(ChangeTracking, EntriesFollowTheStatesOfTheirRows) {
  auto orders = Track(kOrders, u"orders");
  const std::string row1 = "(1, 'a', 0)";
  const struct {
    const char* what;
    std::vector<std::string> steps;
    std::vector<std::string> entries;
  } cases[] = {
      {"insert", {"INSERT INTO orders VALUES " + row1}, {"1|" + K(1) + "|" + K(1)}},
      {"insert over the key a synchronised row moved away from",
       {"INSERT INTO orders VALUES " + row1, "sync", "UPDATE orders SET id = 2 WHERE id = 1",
        "INSERT INTO orders VALUES " + row1},
       {"1|" + K(2) + "|" + K(2), "2|" + K(1) + "|" + K(1)}},
      {"insert over the key a new row moved away from",
       {"INSERT INTO orders VALUES " + row1, "UPDATE orders SET id = 2 WHERE id = 1",
        "INSERT INTO orders VALUES " + row1},
       {"1|" + K(1) + "|" + K(1), "1|" + K(2) + "|" + K(2)}},
      {"insert over the key of a deleted row",
       {"INSERT INTO orders VALUES (7, 'a', 0)", "sync", "DELETE FROM orders WHERE id = 7",
        "INSERT INTO orders VALUES (7, 'a', 1)"},
       {"2|" + K(7) + "|" + K(7)}},
      {"update of a synchronised row",
       {"INSERT INTO orders VALUES " + row1, "sync", "UPDATE orders SET id = 2, code = 'b' WHERE id = 1"},
       {"2|" + K(2, "b") + "|" + K(1)}},
      {"update that keeps the key",
       {"INSERT INTO orders VALUES " + row1, "sync", "UPDATE orders SET v = 5"},
       {"2|" + K(1) + "|" + K(1)}},
      {"update of an inserted row",
       {"INSERT INTO orders VALUES " + row1, "UPDATE orders SET id = 2 WHERE id = 1"},
       {"1|" + K(2) + "|" + K(1)}},
      {"update of an updated row",
       {"INSERT INTO orders VALUES " + row1, "sync", "UPDATE orders SET id = 2 WHERE id = 1",
        "UPDATE orders SET id = 3 WHERE id = 2"},
       {"2|" + K(3) + "|" + K(1), "3|" + K(2) + "|" + K(2)}},
      {"update of a row whose entry says deleted",
       {"INSERT INTO orders VALUES " + row1, "sync", "host:3|" + K(1) + "|" + K(9),
        "UPDATE orders SET id = 2 WHERE id = 1"},
       {"3|" + K(1) + "|" + K(1), "3|" + K(2) + "|" + K(9)}},
      {"delete of a synchronised row",
       {"INSERT INTO orders VALUES " + row1, "sync", "DELETE FROM orders"},
       {"3|" + K(1) + "|" + K(1)}},
      // A deleted row inserted since leaves a delete at its key: the other side may have it
      // (a copy made meanwhile, children written there through a cascade). For the same reason
      // every key a row leaves, and the key its entry named before, keeps a delete when no
      // other entry names it: a copy made in between holds the row there.
      {"delete of an inserted row",
       {"INSERT INTO orders VALUES " + row1, "DELETE FROM orders"},
       {"3|" + K(1) + "|" + K(1)}},
      {"insert, update and delete",
       {"INSERT INTO orders VALUES " + row1, "UPDATE orders SET id = 2 WHERE id = 1", "DELETE FROM orders"},
       {"3|" + K(1) + "|" + K(1), "3|" + K(2) + "|" + K(2)}},
      {"delete of an updated row",
       {"INSERT INTO orders VALUES " + row1, "sync", "UPDATE orders SET id = 2 WHERE id = 1", "DELETE FROM orders"},
       {"3|" + K(1) + "|" + K(1), "3|" + K(2) + "|" + K(2)}},
      {"delete of a row whose entry says deleted",
       {"INSERT INTO orders VALUES " + row1, "sync", "host:3|" + K(1) + "|" + K(9), "DELETE FROM orders"},
       {"3|" + K(1) + "|" + K(1), "3|" + K(9) + "|" + K(9)}},
      {"delete of a row whose entry says updated",
       {"INSERT INTO orders VALUES " + row1, "sync", "host:2|" + K(1) + "|" + K(9), "DELETE FROM orders"},
       {"3|" + K(1) + "|" + K(1), "3|" + K(9) + "|" + K(9)}},
      {"rows are tracked one by one",
       {"INSERT INTO orders VALUES (1, 'a', 0), (2, 'a', 0)", "sync", "DELETE FROM orders WHERE id = 1",
        "INSERT INTO orders VALUES (3, 'a', 0)", "UPDATE orders SET v = 1 WHERE id = 2"},
       {"1|" + K(3) + "|" + K(3), "2|" + K(2) + "|" + K(2), "3|" + K(1) + "|" + K(1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawExec(writer_, "TRUNCATE TABLE orders");
    RawExec(writer_, "DELETE FROM history_store");
    for (const std::string& step : c.steps) {
      if (step == "sync") {
        RawExec(writer_, "DELETE FROM history_store");
      } else if (step.rfind("host:", 0) == 0) {
        const std::string entry = step.substr(5);
        const size_t a = entry.find('|'), b = entry.rfind('|');
        RawExec(writer_, "INSERT INTO history_store VALUES ('2001-01-01 00:00:00', 'orders', '" +
                             entry.substr(a + 1, b - a - 1) + "', '" + entry.substr(b + 1) + "', " +
                             entry.substr(0, a) + ")");
      } else {
        RawExec(writer_, step);
      }
    }
    EXPECT_EQ(History("orders"), c.entries);
  }
}

TEST_F(ChangeTracking, AnInsertLeavesOtherTablesEntriesAlone) {
  auto orders = Track(kOrders, u"orders");
  RawExec(writer_,
          "INSERT INTO history_store VALUES ('2001-01-01 00:00:00', 'other', '" + K(5) + "', '" + K(1) + "', 2)");
  RawExec(writer_,
          "INSERT INTO history_store VALUES ('2001-01-01 00:00:00', 'other', '" + K(1) + "', '" + K(1) + "', 3)");
  RawExec(writer_, "INSERT INTO orders VALUES (1, 'a', 0)");
  EXPECT_EQ(History("other"),
            (std::vector<std::string>{"2|" + K(5) + "|" + K(1) + "|old", "3|" + K(1) + "|" + K(1) + "|old"}));
  EXPECT_EQ(History("orders"), (std::vector<std::string>{"1|" + K(1) + "|" + K(1)}));
}

TEST_F(ChangeTracking, TableWithOnlyAUniqueKey) {
  auto codes = Track("CREATE TABLE codes (n INT, code VARCHAR(10) NOT NULL, UNIQUE KEY u (code))", u"codes");
  EXPECT_EQ(codes->GetPKData(u"NEW"), u"CONCAT('<code>',NEW.`code`,'</code>')");
  RawExec(writer_, "INSERT INTO codes VALUES (1, 'x'), (2, 'y')");
  RawExec(writer_, "DELETE FROM history_store");
  RawExec(writer_, "UPDATE codes SET code = 'z' WHERE code = 'x'");
  RawExec(writer_, "DELETE FROM codes WHERE code = 'y'");
  RawExec(writer_, "INSERT INTO codes VALUES (3, 'w')");
  EXPECT_EQ(History("codes"),
            (std::vector<std::string>{"1|<code>w</code>|<code>w</code>", "2|<code>z</code>|<code>x</code>",
                                      "3|<code>y</code>|<code>y</code>"}));
}

TEST_F(ChangeTracking, TriggersAreFoundRecreatedAndDropped) {
  auto orders = Track(kOrders, u"orders");
  for (const std::u16string& name :
       {orders->GetInsertTriggerName(), orders->GetUpdateTriggerName(), orders->GetDeleteTriggerName()}) {
    SCOPED_TRACE(A(name));
    EXPECT_EQ(orders->IsExistTrigger(name), 1);
  }
  EXPECT_EQ(orders->IsExistTrigger(u"orders_after_nothing"), 0);
  EXPECT_EQ(orders->IsExistTrigger(u"orders_after_insert_"), 0);

  // Without dropFirst an existing trigger is the server's error; with it, again and again.
  auto again = qvtest::ErrorOf([&] { orders->CreateInsertTrigger(orders->GetInsertTriggerName(), 0); });
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->GetErrNumber(), -6);
  orders->CreateInsertTrigger(orders->GetInsertTriggerName(), 1);
  orders->CreateInsertTrigger(orders->GetInsertTriggerName(), 1);
  orders->CreateUpdateTrigger(orders->GetUpdateTriggerName(), 1);
  orders->CreateDeleteTrigger(orders->GetDeleteTriggerName(), 1);
  EXPECT_EQ(TriggerCount(), 3);
  RawExec(writer_, "INSERT INTO orders VALUES (1, 'a', 0)");
  EXPECT_EQ(History("orders"), (std::vector<std::string>{"1|" + K(1) + "|" + K(1)}));

  // Triggers under other names work the same way.
  orders->CreateDeleteTrigger(u"extra", 0);
  EXPECT_EQ(orders->IsExistTrigger(u"extra"), 1);
  orders->DropTrigger(u"extra");
  EXPECT_EQ(orders->IsExistTrigger(u"extra"), 0);
  orders->DropTrigger(u"extra");  // gone already: nothing to do

  orders->DropTriggers();
  EXPECT_EQ(TriggerCount(), 0);
  orders->DropTriggers();
  RawExec(writer_, "DELETE FROM orders");
  EXPECT_EQ(History("orders"), (std::vector<std::string>{"1|" + K(1) + "|" + K(1)}));
}

TEST_F(ChangeTracking, NamesWithApostrophesAndBackquotesGetWorkingTriggers) {
  auto quoted = Track("CREATE TABLE `it's` (`key'col` INT NOT NULL PRIMARY KEY, v INT)", u"it's");
  auto ticked = Track("CREATE TABLE `back``tick\\x` (`a``b` INT NOT NULL PRIMARY KEY, v INT)", u"back`tick\\x");
  EXPECT_EQ(TriggerCount(), 6);
  EXPECT_EQ(quoted->IsExistTrigger(u"it's_after_insert"), 1);
  EXPECT_EQ(ticked->IsExistTrigger(u"back`tick\\x_after_delete"), 1);
  for (const char* table : {"`it's`", "`back``tick\\x`"}) {
    RawExec(writer_, std::string("INSERT INTO ") + table + " VALUES (1, 0), (2, 0)");
    RawExec(writer_, std::string("UPDATE ") + table + " SET v = 1 WHERE v = 0 LIMIT 1");
  }
  RawExec(writer_, "DELETE FROM history_store");
  RawExec(writer_, "UPDATE `it's` SET `key'col` = 3 WHERE `key'col` = 1");
  RawExec(writer_, "DELETE FROM `back``tick\\x` WHERE `a``b` = 2");
  EXPECT_EQ(History("it\\'s"), (std::vector<std::string>{"2|<key'col>3</key'col>|<key'col>1</key'col>"}));
  EXPECT_EQ(History("back`tick\\\\x"), (std::vector<std::string>{"3|<a`b>2</a`b>|<a`b>2</a`b>"}));
}

TEST_F(ChangeTracking, TableWithoutKeyIsRefusedBeforeAnyTriggerStatement) {
  RawExec(writer_, "CREATE TABLE loose (a INT, b INT, KEY plain (a))");
  // Triggers of the standard names already there must survive a refused creation with
  // dropFirst: nothing is sent.
  for (const char* event : {"insert", "update", "delete"}) {
    RawExec(writer_, std::string("CREATE TRIGGER loose_after_") + event + " AFTER " + event +
                         " ON loose FOR EACH ROW SET @seen = 1");
  }
  CQVMySQLTable loose;
  loose.Create(&tableSet_, u"loose", u"", 0);
  const std::function<void()> calls[] = {
      [&] { loose.CreateInsertTrigger(loose.GetInsertTriggerName(), 1); },
      [&] { loose.CreateUpdateTrigger(loose.GetUpdateTriggerName(), 1); },
      [&] { loose.CreateDeleteTrigger(loose.GetDeleteTriggerName(), 1); },
      [&] { loose.CreateTriggers(); },
      [&] { loose.GetPKData(u"NEW"); },
  };
  for (const auto& call : calls) {
    auto error = qvtest::ErrorOf(call);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->GetErrString(),
              u"Can't create change triggers: table `loose` has no primary key or unique index.");
  }
  EXPECT_EQ(TriggerCount(), 3);
  EXPECT_EQ(loose.IsExistTrigger(u"loose_after_insert"), 1);
}

// The correction fixed in a trigger is the host's clock minus the server's, in whole seconds.
// The server's clock is moved by giving the engine's session another time zone.
TEST_F(ChangeTracking, TriggersCarryTheClockCorrection) {
  auto orders = Track(kOrders, u"orders");
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const long hostUtcOffset = local.tm_gmtoff;
  const struct {
    const char* zone;
    long serverUtcOffset;
  } cases[] = {{"+05:00", 5 * 3600}, {"-03:30", -(3 * 3600 + 1800)}, {"+00:00", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    connection_.Execute(W(std::string("SET time_zone = '") + c.zone + "'"));
    const long expected = hostUtcOffset - c.serverUtcOffset;
    const std::u16string corrected = orders->GetDiffDateTime();
    bool matches = false;
    for (long e : {expected - 1, expected, expected + 1})
      matches = matches || corrected == qv::MySQLCorrectedNow(static_cast<int>(e));
    EXPECT_TRUE(matches) << A(corrected) << " for " << expected;

    orders->CreateInsertTrigger(orders->GetInsertTriggerName(), 1);
    // SHOW CREATE TRIGGER reads the trigger itself; information_schema.TRIGGERS may pass over a
    // table that other sessions of a busy server hold open.
    const auto body = Query(writer_, "SHOW CREATE TRIGGER `orders_after_insert`");
    ASSERT_EQ(body.size(), 1u);
    ASSERT_GE(body[0].size(), 3u);
    bool carried = false;
    for (long e : {expected - 1, expected, expected + 1})
      carried = carried || body[0][2].find(A(qv::MySQLCorrectedNow(static_cast<int>(e)))) != std::string::npos;
    EXPECT_TRUE(carried) << body[0][0];
  }
  // Entries made in a session on the server's own clock carry the host's time.
  connection_.Execute(u"SET time_zone = SYSTEM");
  orders->CreateInsertTrigger(orders->GetInsertTriggerName(), 1);
  RawExec(writer_, "INSERT INTO orders VALUES (1, 'a', 0)");
  const auto stamp = Query(writer_, "SELECT ABS(TIMESTAMPDIFF(SECOND, timemark, NOW())) FROM history_store");
  ASSERT_EQ(stamp.size(), 1u);
  EXPECT_LE(std::stol(stamp[0][0]), 2);
}

TEST_F(ChangeTracking, EarlierTriggerSetOnlyOnTheEarlierLayout) {
  auto orders = Track(kOrders, u"orders");
  orders->DropTriggers();
  auto refused = qvtest::ErrorOf([&] { orders->CreateTriggers(); });
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(TriggerCount(), 0);

  RawExec(writer_, "DROP TABLE history_store");
  RawExec(writer_,
          "CREATE TABLE history_store (table_name TINYTEXT NOT NULL, pk_date TEXT NOT NULL, "
          "record_state INT NOT NULL)");
  EXPECT_EQ(orders->GetInsertTrigger(), qv::MySQLEarlierInsertTriggerStatement(u"orders", orders->GetPKData(u"NEW")));
  orders->CreateTriggers();
  EXPECT_EQ(TriggerCount(), 3);
  RawExec(writer_, "INSERT INTO orders VALUES (1, 'a', 0)");
  RawExec(writer_, "UPDATE orders SET v = 1");
  RawExec(writer_, "DELETE FROM orders");
  const auto rows = Query(writer_,
                          "SELECT record_state, pk_date FROM history_store WHERE table_name = 'orders' "
                          "ORDER BY record_state");
  ASSERT_EQ(rows.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rows[i][0], std::to_string(i + 1));
    EXPECT_EQ(rows[i][1], K(1));
  }
}

namespace {

// The key text of a row of the moves tables below.
std::string M(int id) { return "<id>" + std::to_string(id) + "</id>"; }

// A synchronisation as a host would run it: each entry applied to a copy of the table made at
// the last synchronisation. State 1 inserts the source row found by src; state 2 updates the
// copy's row found by dest to the source row found by src; state 3 deletes the copy's row
// found by dest.
void ApplyHistory(MYSQL* db, const std::string& source, const std::string& copy, bool deletesFirst) {
  const std::string keyOf = "CONCAT('<id>',%.id,'</id>')";
  auto key = [&](const std::string& alias) {
    std::string text = keyOf;
    return text.replace(text.find('%'), 1, alias);
  };
  auto entries = Query(db, std::string("SELECT record_state, pk_date_src, pk_date_dest FROM history_store "
                                       "WHERE table_name = '") +
                               source + "' ORDER BY record_state " + (deletesFirst ? "DESC" : "ASC"));
  for (const auto& e : entries) {
    const std::string src = "'" + e[1] + "'", dest = "'" + e[2] + "'";
    if (e[0] == "1") {
      RawExec(db, "INSERT INTO " + copy + " SELECT * FROM " + source + " s WHERE " + key("s") + " = " + src);
    } else if (e[0] == "2") {
      RawExec(db, "UPDATE " + copy + " c JOIN " + source + " s ON " + key("s") + " = " + src +
                      " SET c.id = s.id, c.v = s.v WHERE " + key("c") + " = " + dest);
    } else {
      RawExec(db, "DELETE FROM " + copy + " WHERE " + key(copy) + " = " + dest);
    }
  }
}

}  // namespace

// A row that moves onto the key of a row deleted since the last synchronisation takes over
// that row's place on the other side; the place it leaves is deleted there. Driven on a
// history_store with the host's primary key and on one without any key, and checked by
// applying the entries to a copy in both orders.
TEST_F(ChangeTracking, ARowMovedOntoADeletedRowsKey) {
  const struct {
    const char* what;
    std::vector<std::string> rows;
    std::vector<std::string> steps;
    std::vector<std::string> entries;
  } cases[] = {
      {"synchronised row",
       {"(1, 1)", "(2, 2)"},
       {"DELETE FROM moves WHERE id = 1", "UPDATE moves SET id = 1, v = 20 WHERE id = 2"},
       {"2|" + M(1) + "|" + M(1), "3|" + M(2) + "|" + M(2)}},
      {"and changed again",
       {"(1, 1)", "(2, 2)"},
       {"DELETE FROM moves WHERE id = 1", "UPDATE moves SET id = 1 WHERE id = 2", "UPDATE moves SET v = 9",
        "UPDATE moves SET v = 10 WHERE id = 1"},
       {"2|" + M(1) + "|" + M(1), "3|" + M(2) + "|" + M(2)}},
      {"row that had moved already",
       {"(1, 1)", "(2, 2)", "(3, 3)"},
       {"UPDATE moves SET id = 4 WHERE id = 2", "DELETE FROM moves WHERE id = 1",
        "UPDATE moves SET id = 1, v = 40 WHERE id = 4"},
       {"2|" + M(1) + "|" + M(1), "3|" + M(2) + "|" + M(2), "3|" + M(4) + "|" + M(4)}},
      {"and its synchronised key taken since",
       {"(1, 1)", "(2, 2)", "(3, 3)"},
       {"UPDATE moves SET id = 4 WHERE id = 2", "UPDATE moves SET id = 2 WHERE id = 3",
        "DELETE FROM moves WHERE id = 1", "UPDATE moves SET id = 1 WHERE id = 4"},
       {"2|" + M(1) + "|" + M(1), "2|" + M(2) + "|" + M(2), "3|" + M(3) + "|" + M(3), "3|" + M(4) + "|" + M(4)}},
      {"row inserted since",
       {"(1, 1)"},
       {"INSERT INTO moves VALUES (5, 5)", "DELETE FROM moves WHERE id = 1", "UPDATE moves SET id = 1 WHERE id = 5"},
       {"2|" + M(1) + "|" + M(1), "3|" + M(5) + "|" + M(5)}},
      {"and back onto its own deleted key",
       {"(1, 1)", "(2, 2)"},
       {"DELETE FROM moves WHERE id = 1", "UPDATE moves SET id = 1 WHERE id = 2",
        "UPDATE moves SET id = 2, v = 7 WHERE id = 1"},
       {"2|" + M(2) + "|" + M(2), "3|" + M(1) + "|" + M(1)}},
      {"and deleted",
       {"(1, 1)", "(2, 2)"},
       {"DELETE FROM moves WHERE id = 1", "UPDATE moves SET id = 1 WHERE id = 2", "DELETE FROM moves"},
       {"3|" + M(1) + "|" + M(1), "3|" + M(2) + "|" + M(2)}},
      {"rows of one statement",
       {"(1, 1)", "(2, 2)", "(3, 3)"},
       {"DELETE FROM moves WHERE id = 1", "UPDATE moves SET id = id - 1 ORDER BY id"},
       {"2|" + M(1) + "|" + M(1), "2|" + M(2) + "|" + M(2), "3|" + M(3) + "|" + M(3)}},
      // A new row at a deleted row's key takes over its place the same way.
      {"new row at a deleted row's key",
       {"(1, 1)"},
       {"DELETE FROM moves WHERE id = 1", "INSERT INTO moves VALUES (1, 10)"},
       {"2|" + M(1) + "|" + M(1)}},
      {"and deleted again",
       {"(1, 1)"},
       {"DELETE FROM moves WHERE id = 1", "INSERT INTO moves VALUES (1, 10)", "DELETE FROM moves WHERE id = 1"},
       {"3|" + M(1) + "|" + M(1)}},
      {"and moved away",
       {"(1, 1)"},
       {"DELETE FROM moves WHERE id = 1", "INSERT INTO moves VALUES (1, 10)", "UPDATE moves SET id = 3 WHERE id = 1"},
       {"2|" + M(3) + "|" + M(1)}},
      {"and moved away and deleted",
       {"(1, 1)", "(2, 2)"},
       {"DELETE FROM moves WHERE id = 1", "INSERT INTO moves VALUES (1, 10)", "UPDATE moves SET id = 3 WHERE id = 1",
        "DELETE FROM moves WHERE id = 3"},
       {"3|" + M(1) + "|" + M(1), "3|" + M(3) + "|" + M(3)}},
      {"new row at the key a synchronised row moved away from",
       {"(1, 1)", "(2, 2)"},
       {"UPDATE moves SET id = 3 WHERE id = 1", "INSERT INTO moves VALUES (1, 10)"},
       {"1|" + M(3) + "|" + M(3), "2|" + M(1) + "|" + M(1)}},
      {"and deleted",
       {"(1, 1)", "(2, 2)"},
       {"UPDATE moves SET id = 3 WHERE id = 1", "INSERT INTO moves VALUES (1, 10)", "DELETE FROM moves WHERE id = 1"},
       {"1|" + M(3) + "|" + M(3), "3|" + M(1) + "|" + M(1)}},
      {"and the moved row deleted",
       {"(1, 1)", "(2, 2)"},
       {"UPDATE moves SET id = 3 WHERE id = 1", "INSERT INTO moves VALUES (1, 10)", "DELETE FROM moves WHERE id = 3"},
       {"2|" + M(1) + "|" + M(1), "3|" + M(3) + "|" + M(3)}},
      // The same moves in the other order: the row moves first, the row synchronised at that
      // key is deleted afterwards.
      {"row whose synchronised key was taken is deleted",
       {"(1, 1)", "(2, 2)"},
       {"UPDATE moves SET id = 3 WHERE id = 1", "UPDATE moves SET id = 1, v = 20 WHERE id = 2",
        "DELETE FROM moves WHERE id = 3"},
       {"2|" + M(1) + "|" + M(1), "3|" + M(2) + "|" + M(2), "3|" + M(3) + "|" + M(3)}},
      {"and the key taken was taken from another",
       {"(1, 1)", "(2, 2)", "(3, 3)"},
       {"UPDATE moves SET id = 4 WHERE id = 1", "UPDATE moves SET id = 1, v = 20 WHERE id = 2",
        "UPDATE moves SET id = 2, v = 30 WHERE id = 3", "DELETE FROM moves WHERE id = 4"},
       {"2|" + M(1) + "|" + M(1), "2|" + M(2) + "|" + M(2), "3|" + M(3) + "|" + M(3), "3|" + M(4) + "|" + M(4)}},
      {"and the row that took it inserted since",
       {"(1, 1)"},
       {"INSERT INTO moves VALUES (5, 5)", "UPDATE moves SET id = 3 WHERE id = 1",
        "UPDATE moves SET id = 1 WHERE id = 5", "DELETE FROM moves WHERE id = 3"},
       {"2|" + M(1) + "|" + M(1), "3|" + M(3) + "|" + M(3), "3|" + M(5) + "|" + M(5)}},
  };
  RawExec(writer_, "CREATE TABLE moves_copy (id INT NOT NULL PRIMARY KEY, v INT)");
  auto moves = Track("CREATE TABLE moves (id INT NOT NULL PRIMARY KEY, v INT)", u"moves");
  for (const bool keyed : {true, false}) {
    SCOPED_TRACE(keyed ? "history_store with its key" : "history_store without a key");
    if (!keyed) {
      RawExec(writer_, "DROP TABLE history_store");
      RawExec(writer_,
              "CREATE TABLE history_store (timemark TIMESTAMP NOT NULL, table_name TINYTEXT NOT NULL, "
              "pk_date_src TEXT NOT NULL, pk_date_dest TEXT NOT NULL, record_state INT NOT NULL)");
    }
    for (const auto& c : cases) {
      for (const bool deletesFirst : {true, false}) {
        SCOPED_TRACE(std::string(c.what) + (deletesFirst ? ", deletes applied first" : ", deletes applied last"));
        RawExec(writer_, "TRUNCATE TABLE moves");
        std::string values;
        for (const auto& row : c.rows) values += (values.empty() ? "" : ", ") + row;
        RawExec(writer_, "INSERT INTO moves VALUES " + values);
        RawExec(writer_, "DELETE FROM moves_copy");
        RawExec(writer_, "INSERT INTO moves_copy SELECT * FROM moves");
        RawExec(writer_, "DELETE FROM history_store");
        for (const std::string& step : c.steps) RawExec(writer_, step);
        EXPECT_EQ(History("moves"), c.entries);
        ApplyHistory(writer_, "moves", "moves_copy", deletesFirst);
        EXPECT_EQ(Query(writer_, "SELECT * FROM moves_copy ORDER BY id"),
                  Query(writer_, "SELECT * FROM moves ORDER BY id"));
      }
    }
  }
}

// A NULL in a nullable unique key gives a key text of its own, apart from the empty string
// and the text NULL; the statements of a strict session go through.
TEST_F(ChangeTracking, NullInANullableUniqueKey) {
  RawExec(writer_, "SET SESSION sql_mode = 'STRICT_ALL_TABLES'");
  auto tags = Track(
      "CREATE TABLE tags (n INT NOT NULL, code VARCHAR(10) NULL, part INT NOT NULL, "
      "UNIQUE KEY u (code, part))",
      u"tags");
  EXPECT_EQ(
      tags->GetPKData(u"NEW"),
      u"CONCAT(IFNULL(CONCAT('<code>',NEW.`code`,'</code>'),'<code null=\"1\"/>'),'<part>',NEW.`part`,'</part>')");
  const std::string null = "<code null=\"1\"/><part>0</part>";
  const std::string empty = "<code></code><part>0</part>";
  const std::string text = "<code>NULL</code><part>0</part>";
  RawExec(writer_, "INSERT INTO tags VALUES (1, NULL, 0), (2, '', 0), (3, 'NULL', 0)");
  EXPECT_EQ(History("tags"),
            (std::vector<std::string>{"1|" + null + "|" + null, "1|" + empty + "|" + empty, "1|" + text + "|" + text}));
  RawExec(writer_, "DELETE FROM history_store");
  RawExec(writer_, "UPDATE tags SET code = 'x' WHERE n = 1");
  RawExec(writer_, "UPDATE tags SET code = NULL WHERE n = 2");
  RawExec(writer_, "DELETE FROM tags WHERE n = 3");
  const std::string x = "<code>x</code><part>0</part>";
  EXPECT_EQ(History("tags"),
            (std::vector<std::string>{"2|" + null + "|" + empty, "2|" + x + "|" + null, "3|" + text + "|" + text}));
}
