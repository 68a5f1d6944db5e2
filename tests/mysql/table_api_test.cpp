// Tables as a host works with them: every object from the exported factories, used through
// the engine-neutral base classes, descriptions kept in the host's JSON store and read back
// through its class factory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

#include "core/database_connection.h"
#include "core/database_connection_info.h"
#include "core/field.h"
#include "core/field_info.h"
#include "core/foreign_key_field_info.h"
#include "core/foreign_key_info.h"
#include "core/index_field_info.h"
#include "core/index_info.h"
#include "core/table.h"
#include "core/table_info.h"
#include "core/table_set.h"
#include "base/text.h"
#include "engine/QVCoreMySQL"
#include "settings/class_factory.h"
#include "settings/json_serializer.h"
#include "tests/support/engine_host.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_server.h"
#include "tests/support/wide_text.h"

namespace {

// The value of E_FAIL, expected when a get finds its slot taken or a free finds it empty.
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);

using qvtest::W;
std::string U8(const std::u16string& s) { return qv::Utf16ToUtf8(s); }

class MySQLTableHost : public qvtest::EngineHost {};

// A factory without arguments and its free function keep the slot rules.
template <class Base>
void ExpectSlotRules(HRESULT (*get)(Base**), HRESULT (*release)(Base**), DBTypes kind) {
  // The slot has to start null, because a get fills only an empty one. A failed ASSERT below
  // leaves just this helper, so the caller still goes on to its next kind.
  Base* object = nullptr;
  ASSERT_EQ(get(&object), 0);
  ASSERT_NE(object, nullptr);
  // The check is compiled only for classes derived from CQVObjectInfo; for other bases the branch
  // is discarded, so they need no GetDBType.
  if constexpr (std::is_base_of_v<CQVObjectInfo, Base>) {
    EXPECT_EQ(object->GetDBType(), kind);
  }
  // Keeps the address to show that the refused get leaves the slot as it was. Overwriting it would
  // lose the only pointer to the first object.
  Base* first = object;
  EXPECT_EQ(get(&object), kFail);
  EXPECT_EQ(object, first);
  EXPECT_EQ(release(&object), 0);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(release(&object), kFail);
}

}  // namespace

TEST_F(MySQLTableHost, FactorySlots) {
  ExpectSlotRules<CQVTableSet>(GetDBTableSet, FreeDBTableSet, DBTypeMySQL);
  ExpectSlotRules<CQVTableInfo>(GetDBTableInfo, FreeDBTableInfo, DBTypeMySQL);
  ExpectSlotRules<CQVTable>(GetDBTable, FreeDBTable, DBTypeMySQL);
  ExpectSlotRules<CQVField>(GetDBField, FreeDBField, DBTypeMySQL);
  ExpectSlotRules<CQVFieldInfo>(GetDBFieldInfo, FreeDBFieldInfo, DBTypeMySQL);
  ExpectSlotRules<CQVIndexInfo>(GetDBIndexInfo, FreeDBIndexInfo, DBTypeMySQL);
  ExpectSlotRules<CQVForeignKeyInfo>(GetDBForeignKeyInfo, FreeDBForeignKeyInfo, DBTypeMySQL);

  // The column items take their values from the arguments.
  CQVIndexFieldInfo* item = nullptr;
  ASSERT_EQ(GetDBIndexFieldInfo(u"{ID}", 0, 1, 12, &item), 0);
  EXPECT_EQ(item->GetFieldID(), u"{ID}");
  EXPECT_EQ(item->GetDBType(), DBTypeMySQL);
  CQVIndexFieldInfo* kept = item;
  EXPECT_EQ(GetDBIndexFieldInfo(u"{X}", 1, 0, 0, &item), kFail);
  EXPECT_EQ(item, kept);
  // The item was never added to an index, so the test still owns it and deletes it directly.
  delete item;

  CQVForeignKeyFieldInfo* pair = nullptr;
  // A null referenced ID is accepted and reads back as an empty string.
  ASSERT_EQ(GetDBForeignKeyFieldInfo(u"{A}", nullptr, &pair), 0);
  EXPECT_EQ(pair->GetFieldID(), u"{A}");
  EXPECT_EQ(pair->GetReferencedFieldID(), u"");
  EXPECT_EQ(GetDBForeignKeyFieldInfo(u"{A}", u"{B}", &pair), kFail);
  EXPECT_EQ(FreeDBForeignKeyFieldInfo(&pair), 0);
  EXPECT_EQ(FreeDBForeignKeyFieldInfo(&pair), kFail);

  // The host's class factory makes the same descriptions for the MySQL kind.
  CQVMySQLClassFactory factory;
  // The class factory returns raw pointers that the caller owns; the array holds them as base
  // pointers and frees them even when an ASSERT leaves the test early.
  std::unique_ptr<CQVObjectInfo> described[] = {
      std::unique_ptr<CQVObjectInfo>(factory.CreateTableInfo(DBTypeMySQL)),
      std::unique_ptr<CQVObjectInfo>(factory.CreateFieldInfo(DBTypeMySQL)),
      std::unique_ptr<CQVObjectInfo>(factory.CreateIndexInfo(DBTypeMySQL)),
      std::unique_ptr<CQVObjectInfo>(factory.CreateForeignKeyInfo(DBTypeMySQL)),
  };
  for (const auto& d : described) {
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetDBType(), DBTypeMySQL);
  }
}

// Takes one description through the store, uses the result to set up a table on the server, reads
// that table back, changes it through live columns and finally removes it.
TEST_F(MySQLTableHost, DescribedStoredCreatedAndReadBack) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase scratch("qvtableapi");
  qvtest::TempFolder folder;
  const qvtest::ServerParams& server = qvtest::Server();

  CQVDatabaseConnectionInfo* settings = nullptr;
  ASSERT_EQ(GetDBConnectInfo(&settings), 0);
  settings->SetHostName(W(server.host));
  settings->SetHostPort(static_cast<int>(server.port));
  settings->SetCharSet(u"utf8mb4");
  settings->SetUserName(W(server.user));
  settings->SetUserPass(W(server.password));
  settings->SetDatabaseName(scratch.wname());
  CQVDatabaseConnection* connection = nullptr;
  ASSERT_EQ(GetDBConnect(&connection), 0);
  CQVTableSet* tables = nullptr;
  ASSERT_EQ(GetDBTableSet(&tables), 0);
  // The four slots are declared and filled outside the try block, so the frees at the end still
  // reach them after a CQVException.
  CQVTable* table = nullptr;
  ASSERT_EQ(GetDBTable(&table), 0);

  try {
    // The order matters: the table set is created over the connection, which must be set up from
    // the settings first.
    connection->Create(settings);
    tables->Create(connection);

    // The host describes a table with the factories' descriptions.
    CQVTableInfo* made = nullptr;
    ASSERT_EQ(GetDBTableInfo(&made), 0);
    made->SetName(u"orders");
    made->SetCharSet(u"utf8mb4");
    made->SetCollation(u"utf8mb4_bin");
    CQVFieldInfo* id = nullptr;
    ASSERT_EQ(GetDBFieldInfo(&id), 0);
    id->SetName(u"id");
    id->SetSQLType(u"INT");
    id->SetSQLLength(11);
    id->SetNULLable(0);
    id->SetAutoIncrement(1);
    // Ownership passes to the table description. The raw pointer is only borrowed from here on,
    // and is used again below for the column's ID.
    made->AddField(std::unique_ptr<CQVFieldInfo>(id));
    CQVFieldInfo* label = nullptr;
    ASSERT_EQ(GetDBFieldInfo(&label), 0);
    label->SetName(u"label");
    label->SetSQLType(u"VARCHAR");
    label->SetSQLLength(40);
    label->SetDefault(u"none", u"");
    made->AddField(std::unique_ptr<CQVFieldInfo>(label));
    CQVIndexInfo* key = nullptr;
    ASSERT_EQ(GetDBIndexInfo(&key), 0);
    key->SetName(u"PRIMARY");
    key->SetPrimaryKey(1);
    CQVIndexFieldInfo* item = nullptr;
    // Index items refer to their column by ID, not by name, so the column has to exist before its
    // item is made.
    ASSERT_EQ(GetDBIndexFieldInfo(id->GetID().c_str(), 1, 0, 0, &item), 0);
    // The index takes over the raw item, which is why nothing here deletes it.
    key->AddIndexField(item);
    made->AddIndex(std::unique_ptr<CQVIndexInfo>(key));

    // It goes through the host's store and comes back through the class factory.
    {
      // The inner scope ends this store before a second one opens the same two files, so the
      // values read later come from disk and not from memory.
      CQVJsonSerializer store(folder / "tables.json", folder / "tables.key");
      made->Serialize(&store);
      store.Save();
    }
    CQVMySQLClassFactory factory;
    std::unique_ptr<CQVTableInfo> stored(factory.CreateTableInfo(DBTypeMySQL));
    ASSERT_NE(stored, nullptr);
    {
      CQVJsonSerializer store(folder / "tables.json", folder / "tables.key");
      store.Load();
      // The factory is passed along so that the parts can be created as MySQL descriptions while
      // they are read.
      stored->UnSerialize(&store, &factory);
    }
    stored->LinkParts();
    ASSERT_EQ(stored->GetFieldCount(), 2);
    EXPECT_EQ(stored->GetCollation(), u"utf8mb4_bin");
    // Only the base values travel: the column types are the host's to set again.
    EXPECT_EQ(stored->GetField(0)->GetSQLType(), u"");
    // The stored description is a separate object and outlives this one. The pointers id, label,
    // key and item must not be used after this call.
    EXPECT_EQ(FreeDBTableInfo(&made), 0);

    // The table the host made, created and read back as the server has it.
    CQVTableInfo* fresh = nullptr;
    ASSERT_EQ(GetDBTableInfo(&fresh), 0);
    // Brings over the name and the collation, neither of which is set on fresh directly, but no
    // columns: stored has two fields, while the table created from fresh has only the one added
    // below.
    fresh->Configure(stored.get(), DBTypeMySQL);
    fresh->SetTableType(u"MyISAM");
    CQVFieldInfo* column = nullptr;
    ASSERT_EQ(GetDBFieldInfo(&column), 0);
    column->SetName(u"id");
    column->SetSQLType(u"INT");
    column->SetSQLLength(11);
    column->SetNULLable(0);
    fresh->AddField(std::unique_ptr<CQVFieldInfo>(column));
    // The set does not take ownership of the description, unlike AddField with its unique_ptr, so
    // the test frees it afterwards.
    EXPECT_EQ(tables->AddTableEx(fresh, 1), 1);
    // The lookup ignores case, and the name then reads back as it was created: ORDERS finds
    // orders. A result of 1 means found, 0 not found.
    EXPECT_EQ(tables->MoveTo(u"ORDERS"), 1);
    EXPECT_EQ(tables->GetTableName(), u"orders");
    EXPECT_EQ(FreeDBTableInfo(&fresh), 0);

    table->Create(tables, u"orders", u"", 0);
    EXPECT_EQ(table->GetFieldCount(), 1);
    EXPECT_EQ(table->GetTableSet(), tables);
    EXPECT_EQ(table->GetDatabaseConnection(), connection);
    // Borrowed from the live table, so it is not freed here.
    CQVTableInfo* read = table->GetTableInfo();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetDBType(), DBTypeMySQL);
    EXPECT_EQ(read->GetTableType(), u"MyISAM");
    EXPECT_EQ(read->GetCollation(), u"utf8mb4_bin");
    // The string joins type, length and nullability: INT, 11 and a nullable value of 0 give
    // "INT(11), NOT NULL".
    EXPECT_EQ(read->GetField(0)->GetSQLTypeString(), u"INT(11), NOT NULL");

    // A column added through the base class, then changed through its live column.
    CQVFieldInfo* added = nullptr;
    ASSERT_EQ(GetDBFieldInfo(&added), 0);
    added->SetName(u"qty");
    added->SetSQLType(u"SMALLINT");
    EXPECT_EQ(table->AddFieldEx(added, 1), 1);
    EXPECT_EQ(FreeDBFieldInfo(&added), 0);
    ASSERT_EQ(table->GetFieldCount(), 2);
    // The new column comes after id, at index 1. This pointer belongs to the table, unlike the one
    // from GetDBField below, which the test has to free.
    CQVField* qty = table->GetField(1);
    EXPECT_EQ(qty->GetSQLType(), u"SMALLINT");
    EXPECT_EQ(qty->SetNullable(0, 1), 1);
    EXPECT_EQ(qty->GetNullable(), 0);
    EXPECT_EQ(qty->GetTable(), table);

    // One column read on its own through the factory's live column.
    CQVField* single = nullptr;
    ASSERT_EQ(GetDBField(&single), 0);
    single->Create(table, u"qty");
    EXPECT_EQ(single->GetFieldName(), u"qty");
    // A second object sees the 0 set through qty, so the change is not just held in that one
    // column object.
    EXPECT_EQ(single->GetNullable(), 0);
    EXPECT_EQ(FreeDBField(&single), 0);

    EXPECT_EQ(tables->RemoveTable(u"orders", 1), 1);
    // The name that was found before now gives 0, which confirms the removal.
    EXPECT_EQ(tables->MoveTo(u"orders"), 0);
  } catch (const CQVException& e) {
    // Records the failure without leaving the test, so the frees below still run.
    ADD_FAILURE() << e.GetErrNumber() << ": " << U8(e.GetErrString());
  }

  // Freed in reverse order of dependence: the table was created on the set, the set on the
  // connection, and the connection from the settings.
  EXPECT_EQ(FreeDBTable(&table), 0);
  EXPECT_EQ(FreeDBTableSet(&tables), 0);
  EXPECT_EQ(FreeDBConnect(&connection), 0);
  EXPECT_EQ(FreeDBConnectInfo(&settings), 0);
}
