// The descriptions of history_store that a connection hands out, and the table they make.
#include "mysql/history_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/text.h"
#include "mysql/database_connection.h"
#include "mysql/table_set.h"
#include "tools/qvconvert/history_store_description.h"

namespace {

// Test messages and SCOPED_TRACE need narrow text, so UTF-16 names are converted to UTF-8 for
// them.
std::string A(const std::u16string& s) { return qv::Utf16ToUtf8(s); }

}  // namespace

// The prefix drops from 100 to 85 characters at 5.7.0: version 5.6.99 still gets 100. Version
// 0.0.0, which an unconnected connection reports, falls on the old side, and 10.11.19 on the new
// one.
TEST(HistoryStore, KeyPrefixFollowsTheServerVersion) {
  const struct {
    CQVMySQLVersion version;
    int subPart;
  } cases[] = {
      {{5, 6, 51}, 100}, {{5, 6, 99}, 100}, {{4, 1, 22}, 100}, {{0, 0, 0}, 100},   {{5, 7, 0}, 85},
      {{5, 7, 33}, 85},  {{6, 0, 0}, 85},   {{8, 0, 36}, 85},  {{10, 11, 19}, 85},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(A(qv::MySQLVersionText(c.version)));
    EXPECT_EQ(qv::MySQLHistoryKeySubPart(c.version), c.subPart);
    auto item = qv::NewHistoryStoreIndexFieldInfo(c.version);
    EXPECT_EQ(item->GetSubPart(), c.subPart);
    EXPECT_EQ(item->GetOrder(), 1);
    EXPECT_EQ(item->GetNULLable(), 0);
    // The item comes without a column. Whoever assembles the key must set the column id before
    // adding the item.
    EXPECT_TRUE(item->GetFieldID().empty());
  }
}

// The connection hands out loose parts: a table without columns, single columns, and a primary key
// without items. The caller owns each part and has to join them.
TEST(HistoryStore, ConnectionDescriptions) {
  CQVMySQLDatabaseConnection connection;  // not connected: no settings, version 0.0.0
  std::unique_ptr<CQVTableInfo> table(connection.CreateHistoryStoreTableInfo());
  ASSERT_NE(dynamic_cast<CQVMySQLTableInfo*>(table.get()), nullptr);
  EXPECT_EQ(table->GetName(), u"history_store");
  EXPECT_EQ(table->GetFieldCount(), 0);
  EXPECT_EQ(table->GetCharSet(), u"utf8");
  EXPECT_EQ(table->GetCollation(), u"utf8_bin");

  // The member pointers name the base class, yet the results must be MySQL columns, so the calls
  // have to reach the versions of the MySQL connection.
  const struct {
    CQVFieldInfo* (CQVDatabaseConnection::*make)();
    const char16_t* name;
    const char16_t* type;
  } columns[] = {
      {&CQVDatabaseConnection::CreateRecordStateFieldInfo, u"record_state", u"INT"},
      {&CQVDatabaseConnection::CreateTimeMarkFieldInfo, u"timemark", u"TIMESTAMP"},
      {&CQVDatabaseConnection::CreateTableNameFieldInfo, u"table_name", u"TINYTEXT"},
      {&CQVDatabaseConnection::CreatePrimaryKeySrcDataFieldInfo, u"pk_date_src", u"TEXT"},
      {&CQVDatabaseConnection::CreatePrimaryKeyDestDataFieldInfo, u"pk_date_dest", u"TEXT"},
  };
  CQVDatabaseConnection& base = connection;
  for (const auto& c : columns) {
    SCOPED_TRACE(A(c.name));
    std::unique_ptr<CQVFieldInfo> column((base.*c.make)());
    auto* mysql = dynamic_cast<CQVMySQLFieldInfo*>(column.get());
    ASSERT_NE(mysql, nullptr);
    EXPECT_EQ(column->GetName(), c.name);
    EXPECT_EQ(column->GetSQLType(), c.type);
    EXPECT_EQ(column->GetNULLable(), 0);
    EXPECT_EQ(mysql->BuildTypeString(), c.type);
  }

  std::unique_ptr<CQVIndexInfo> key(connection.CreatePrimaryKeyIndexInfo());
  ASSERT_NE(dynamic_cast<CQVMySQLIndexInfo*>(key.get()), nullptr);
  EXPECT_EQ(key->GetPrimaryKey(), 1);
  EXPECT_EQ(key->GetIndexFieldCount(), 0);
  std::unique_ptr<CQVIndexFieldInfo> item(connection.CreateIndexFieldInfo());
  ASSERT_NE(dynamic_cast<CQVMySQLIndexFieldInfo*>(item.get()), nullptr);
  // Version 0.0.0 is older than 5.7.0, hence the prefix of 100.
  EXPECT_EQ(static_cast<CQVMySQLIndexFieldInfo*>(item.get())->GetSubPart(), 100);
}

// The collation is the name of the character set followed by _bin, so latin1 gives latin1_bin. An
// empty character set falls back to utf8 and utf8_bin.
TEST(HistoryStore, TableInTheConnectionsCharacterSet) {
  const struct {
    const char16_t* charSet;
    const char16_t* collation;
  } cases[] = {{u"utf8", u"utf8_bin"}, {u"utf8mb4", u"utf8mb4_bin"}, {u"latin1", u"latin1_bin"}, {u"", u"utf8_bin"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(A(c.charSet));
    auto table = qv::NewHistoryStoreTableInfo(c.charSet);
    EXPECT_EQ(table->GetCharSet(), c.charSet[0] ? std::u16string(c.charSet) : u"utf8");
    EXPECT_EQ(table->GetCollation(), c.collation);
  }
}

// Both versions involved, 0.0.0 of the connection and the 5.6.51 passed in, lie below 5.7.0, so
// the prefix is 100 either way.
TEST(HistoryStore, AssembledTableStatement) {
  CQVMySQLDatabaseConnection connection;
  auto table = HistoryStoreDescription(connection, 0);
  const std::u16string statement = qv::MySQLCreateTableStatement(table.get(), {5, 6, 51});
  // Only the start and the end of the statement are compared. What stands between PRIMARY KEY and
  // the column list, the name of the key, is left open.
  EXPECT_TRUE(statement.starts_with(
      u"CREATE TABLE `history_store` (`timemark` TIMESTAMP NOT NULL   ,`table_name` TINYTEXT NOT NULL   ,"
      u"`pk_date_src` TEXT NOT NULL   ,`pk_date_dest` TEXT NOT NULL   ,`record_state` INT NOT NULL   ,PRIMARY KEY"))
      << A(statement);
  EXPECT_TRUE(
      statement.ends_with(u"(`table_name`(100) ASC,`pk_date_src`(100) ASC)) DEFAULT CHARSET=utf8 "
                          u"COLLATE=utf8_bin ENGINE=InnoDB"))
      << A(statement);
}
