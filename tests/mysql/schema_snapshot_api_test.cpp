// The database description, the row filter and the record count as a host sees them: created
// by the exported factories, used through the engine-neutral base classes, a filter kept in
// the host's JSON store and read back through the class factory.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "core/database_connection.h"
#include "core/database_connection_info.h"
#include "core/database_info.h"
#include "core/filter_info.h"
#include "core/filter_item_info.h"
#include "core/table_info.h"
#include "base/text.h"
#include "core/variant.h"
#include "engine/QVCoreMySQL"
#include "mysql/database_connection.h"
#include "settings/class_factory.h"
#include "settings/json_serializer.h"
#include "tests/support/engine_host.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_server.h"
#include "tests/support/wide_text.h"

namespace {

// Drives the exported Get and Free factory pairs and then works mainly through the base-class
// pointers they hand out. A Get call wants an empty slot and fills it, a Free call empties it
// again, and either one on a slot in the wrong state answers kFail. The first test walks through
// these states, the second sends a filter through a JSON file and compares the clause text, and
// the third creates a database on a live server, describes it and counts its rows.
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);

using qvtest::W;

class MySQLSnapshotHost : public qvtest::EngineHost {};

TEST_F(MySQLSnapshotHost, FactorySlots) {
  CQVDatabaseInfo* database = nullptr;
  ASSERT_EQ(GetDBDatabaseInfo(&database), 0);
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(database->GetDBType(), DBTypeMySQL);
  EXPECT_EQ(database->GetHaveTriggers(), 1);
  EXPECT_TRUE(database->GetIsEngineThreadSafe());
  ASSERT_NE(database->GetSupportedTableTypes(), nullptr);
  EXPECT_EQ(database->GetSupportedTableTypes()->size(), 5u);
  CQVDatabaseInfo* first = database;
  // The slot is still filled, so the call must fail and leave the pointer alone; overwriting it
  // would lose the first object. The comparison with first checks that.
  EXPECT_EQ(GetDBDatabaseInfo(&database), kFail);
  EXPECT_EQ(database, first);
  EXPECT_EQ(FreeDBDatabaseInfo(&database), 0);
  EXPECT_EQ(database, nullptr);
  // The slot is null by now, so a second release reports failure instead of deleting twice.
  EXPECT_EQ(FreeDBDatabaseInfo(&database), kFail);

  CQVFilterInfo* filter = nullptr;
  ASSERT_EQ(GetDBFilterInfo(&filter), 0);
  EXPECT_EQ(filter->GetDBType(), DBTypeMySQL);
  EXPECT_EQ(filter->BuildQuery(), u"");
  EXPECT_EQ(GetDBFilterInfo(&filter), kFail);
  EXPECT_EQ(FreeDBFilterInfo(&filter), 0);
  EXPECT_EQ(FreeDBFilterInfo(&filter), kFail);

  CQVFilterItemInfo* item = nullptr;
  ASSERT_EQ(GetDBFilterItemInfo(&item), 0);
  item->SetFieldID(u"a");
  // The item was given neither a value nor a condition code, and an unset value is written as IS
  // NULL rather than as a comparison.
  EXPECT_EQ(item->BuildQuery(), u"`a` IS NULL");
  EXPECT_EQ(GetDBFilterItemInfo(&item), kFail);
  EXPECT_EQ(FreeDBFilterItemInfo(&item), 0);
  EXPECT_EQ(FreeDBFilterItemInfo(&item), kFail);
}

TEST_F(MySQLSnapshotHost, AStoredFilterReadsBackAsMySQLConditions) {
  qvtest::TempFolder folder;
  CQVFilterInfo* filter = nullptr;
  ASSERT_EQ(GetDBFilterInfo(&filter), 0);
  for (int i = 0; i < 2; ++i) {
    CQVFilterItemInfo* item = nullptr;
    ASSERT_EQ(GetDBFilterItemInfo(&item), 0);
    item->SetFieldID(i == 0 ? u"id" : u"name");
    item->SetCondition(i == 0 ? 4 : 0);
    // The flag joins an item to the one before it: 0 on the first has nothing to join, 1 on the
    // second gives the OR in the clause below.
    item->SetConditionAdd(i);
    // The second value is the four-letter text NULL, not a null value, so it has to come back
    // quoted.
    item->GetValue()->SetWideString(i == 0 ? u"10" : u"NULL", i == 0 ? DataTypeNumber : DataTypeString);
    filter->AddCondition(item);
  }
  const std::u16string clause = filter->BuildQuery();
  EXPECT_EQ(clause, u"`id`>10 OR UPPER(`name`)=UPPER('NULL')");
  {
    // The writer lives in its own block and is gone before a second serializer opens the same two
    // files, so the reading below depends on what Save wrote.
    CQVJsonSerializer store(folder / "settings.json", folder / "settings.key");
    store.EnterSection(u"Filter", 1);
    filter->Serialize(&store);
    store.LeaveSection();
    store.Save();
  }

  CQVFilterInfo* stored = nullptr;
  ASSERT_EQ(GetDBFilterInfo(&stored), 0);
  {
    CQVJsonSerializer store(folder / "settings.json", folder / "settings.key");
    store.Load();
    store.EnterSection(u"Filter", 0);
    // The factory supplies the item objects while the filter is read; the equal clause below shows
    // that they quote as MySQL items do.
    CQVMySQLClassFactory factory;
    stored->UnSerialize(&store, &factory);
    store.LeaveSection();
  }
  ASSERT_EQ(stored->GetConditionCount(), 2);
  EXPECT_EQ(stored->BuildQuery(), clause);
  std::unique_ptr<CQVFilterInfo> copy(stored->Clone());
  EXPECT_EQ(copy->BuildQuery(), clause);
  EXPECT_EQ(FreeDBFilterInfo(&stored), 0);
  EXPECT_EQ(FreeDBFilterInfo(&filter), 0);
}

TEST_F(MySQLSnapshotHost, DescribesADatabaseAndCountsItsRows) {
  QV_REQUIRE_SERVER();
  const qvtest::ServerParams& server = qvtest::Server();
  const std::u16string name = W("qvsnapapi_" + std::to_string(::getpid()));

  CQVDatabaseConnectionInfo* info = nullptr;
  ASSERT_EQ(GetDBConnectInfo(&info), 0);
  info->SetHostName(W(server.host));
  info->SetHostPort(static_cast<int>(server.port));
  info->SetCharSet(u"utf8mb4");
  info->SetUserName(W(server.user));
  info->SetUserPass(W(server.password));
  CQVDatabaseConnection* connection = nullptr;
  ASSERT_EQ(GetDBConnect(&connection), 0);
  auto* mysql = dynamic_cast<CQVMySQLDatabaseConnection*>(connection);
  ASSERT_NE(mysql, nullptr);
  try {
    // The database does not exist yet, so the first Create connects without a name. NewDB makes
    // it, and the second Create connects again with the name in the settings.
    connection->Create(info);
    connection->NewDB(name);
    info->SetDatabaseName(name);
    connection->Create(info);
    mysql->Execute(u"CREATE TABLE people (id INT PRIMARY KEY, name VARCHAR(20))");
    mysql->Execute(u"INSERT INTO people VALUES (1, 'Ann'), (2, 'ann'), (3, 'Bob')");

    CQVDatabaseInfo* database = connection->GetDatabaseInfo(1, 0);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(database->GetDBType(), DBTypeMySQL);
    EXPECT_FALSE(database->GetSupportedCharSets()->empty());
    ASSERT_EQ(database->GetTableCount(), 1);
    CQVTableInfo* people = database->GetTable(0);
    EXPECT_EQ(people->GetName(), u"people");
    EXPECT_EQ(people->GetFieldCount(), 2);
    EXPECT_EQ(people->GetIndexCount(), 1);

    CQVFilterInfo* filter = nullptr;
    ASSERT_EQ(GetDBFilterInfo(&filter), 0);
    CQVFilterItemInfo* item = nullptr;
    ASSERT_EQ(GetDBFilterItemInfo(&item), 0);
    item->SetFieldID(u"name");
    item->GetValue()->SetWideString(u"ANN", DataTypeString);
    filter->AddCondition(item);
    EXPECT_EQ(connection->GetRecordsCountTable(people, RoleSource, nullptr), 3);
    // The filter compares in upper case, so ANN selects both Ann and ann but not Bob.
    EXPECT_EQ(connection->GetRecordsCountTable(people, RoleDestination, filter), 2);
    EXPECT_EQ(FreeDBFilterInfo(&filter), 0);
    connection->DeleteDB(name, 0);
  } catch (const CQVException& e) {
    ADD_FAILURE() << e.GetErrNumber() << ": " << qv::Utf16ToUtf8(e.GetErrString());
  }
  EXPECT_EQ(FreeDBConnect(&connection), 0);
  EXPECT_EQ(FreeDBConnectInfo(&info), 0);
}

}  // namespace
