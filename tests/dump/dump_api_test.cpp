// The dump writer as a host sees it: its classes constructed directly from the shared
// library and driven through the engine-neutral interfaces, settings kept in the host's
// JSON store.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/database_connection.h"
#include "core/database_connection_info.h"
#include "core/recordset.h"
#include "core/table.h"
#include "core/table_set.h"
#include "base/text.h"
#include "core/variant.h"
#include "dump/database_connection.h"
#include "dump/database_connection_info.h"
#include "dump/recordset.h"
#include "dump/table.h"
#include "dump/table_set.h"
#include "engine/QVCoreMySQL"
#include "engine/mysql_exception.h"
#include "mysql/field_info.h"
#include "mysql/table_info.h"
#include "settings/json_serializer.h"
#include "tests/support/engine_host.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wide_text.h"

namespace {

using qvtest::W;

using qvtest::ReadBytes;

class DumpHost : public qvtest::EngineHost {
 protected:
  qvtest::TempFolder dir_;
};

// Builds the chain settings, connection, table set, table, recordset through base class pointers,
// writes one row and compares the whole file byte for byte. Each Create takes the object before
// it, so the order of the steps cannot change.
TEST_F(DumpHost, WritesAScriptThroughTheBaseClasses) {
  const std::string path = dir_ / "host.sql";
  std::unique_ptr<CQVDatabaseConnectionInfo> settings(new CQVMySQLDumpDatabaseConnectionInfo);
  settings->SetOutputFileName(W(path));
  // The expected text at the end uses bare "\n" line ends; with another line feed setting the byte
  // comparison would fail.
  settings->SetLineFeedChars(u"\n");
  EXPECT_EQ(settings->GetDBType(), 3);
  EXPECT_EQ(settings->IsFileWriter(), 1);

  std::unique_ptr<CQVDatabaseConnection> connection(new CQVMySQLDumpDatabaseConnection);
  connection->Create(settings.get());
  connection->NewDB(u"shop");
  std::unique_ptr<CQVTableSet> tables(new CQVMySQLDumpTableSet);
  tables->Create(connection.get());
  CQVMySQLTableInfo description;
  description.SetName(u"t");
  description.SetCharSet(u"utf8mb4");
  // With an empty table type the script gets no ENGINE clause: the expected CREATE TABLE ends in
  // DEFAULT CHARSET=utf8mb4 alone.
  description.SetTableType(u"");
  description.AddField(std::make_unique<CQVMySQLFieldInfo>(u"a", u"varchar(10)", u"", u"", 1, u""));
  // The cast selects the CQVVariant* overload explicitly. The null default comes out as DEFAULT
  // NULL in the script.
  description.GetField(0)->SetDefault(static_cast<CQVVariant*>(nullptr), u"");
  EXPECT_EQ(tables->AddTableEx(&description, 1), 1);
  EXPECT_EQ(tables->GetTableName(), u"t");

  std::unique_ptr<CQVTable> table(new CQVMySQLDumpTable);
  table->Create(tables.get(), u"t", u"", 0);
  std::unique_ptr<CQVRecordset> rows(new CQVMySQLDumpRecordset);
  rows->Create(table.get(), nullptr, 0);
  rows->AddNew();
  // One UTF-16 unit here; the script must hold it as the two UTF-8 bytes c3 a9.
  CQVVariant value(u"\u00e9");
  rows->SetFieldValue(0, &value);
  EXPECT_EQ(rows->Update(1), 1);
  // A try block instead of EXPECT_THROW, so that both the number and the text of the exception can
  // be checked. ADD_FAILURE is reached only when MoveNext returns.
  try {
    rows->MoveNext();
    ADD_FAILURE() << "a dump cursor does not move";
  } catch (const CQVException& e) {
    EXPECT_EQ(e.GetErrNumber(), 1);
    EXPECT_EQ(e.GetErrString(), u"Unsupported operation.");
  }
  // Released in the reverse order of creation, each object before the one it was created from. The
  // file is read only after the connection is gone, so nothing can still be waiting to be written.
  rows.reset();
  table.reset();
  tables.reset();
  connection.reset();

  EXPECT_EQ(ReadBytes(path), "-- File name: " + path +
                                 "\n-- Created by Ketterly Studio \n\n"
                                 "CREATE DATABASE `shop`;\nUSE `shop`;\n\n"
                                 "\n--\n-- Table structure for table `t`\n--\n\n"
                                 "CREATE TABLE `t` (\n  `a` VARCHAR(10) NULL DEFAULT NULL\n) DEFAULT CHARSET=utf8mb4;\n"
                                 "\n--\n-- Dumping data for table `t`\n--\n\n"
                                 "INSERT INTO `t` (`a`) VALUES ('\xc3\xa9');\n");
}

// A round trip through two separate stores on the same file and key path: one object is saved, a
// fresh one is filled from the file, and its getters are compared.
TEST_F(DumpHost, SettingsLiveInTheJsonStore) {
  const std::string file = dir_ / "settings.json";
  CQVMySQLDumpDatabaseConnectionInfo info;
  info.SetOutputFileName(u"/tmp/out.sql");
  info.SetLineFeedChars(u"\n");
  info.SetVersionNew(0);
  const std::string key = dir_ / "settings.key";
  {
    // The inner scope ends this store before the second one opens the file, so the values read
    // back come from disk and not from the first store's memory.
    CQVJsonSerializer store(file, key);
    info.Serialize(&store);
    store.Save();
  }
  // Plain JSON would write a line feed as a backslash followed by n. The search is for those two
  // characters, anywhere in the file.
  EXPECT_EQ(ReadBytes(file).find("\\n"), std::string::npos) << "the line feed is stored encoded";
  CQVJsonSerializer store(file, key);
  store.Load();
  CQVMySQLDumpDatabaseConnectionInfo back;
  back.UnSerialize(&store);
  EXPECT_EQ(back.GetOutputFileName(), u"/tmp/out.sql");
  EXPECT_EQ(back.GetLineFeedChars(), u"\n");
  EXPECT_EQ(back.GetVersionNew(), 0);
  // This setting was not touched above, so 1 must survive the round trip without having been set
  // by the test.
  EXPECT_EQ(back.GetInsertComments(), 1);
}

}  // namespace

// The dump writer's factory pairs follow the slot rules of every factory: a full slot is
// refused, a free nulls the slot and refuses an empty one; what they make is the dump writer.
TEST_F(DumpHost, FactoriesMakeTheDumpObjectsUnderTheSlotRules) {
  // The value does not fit a signed 32-bit literal, hence the cast. It is the standard E_FAIL
  // code.
  constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);
  const std::string path = dir_ / "factories.sql";
  // The slot has to start as null, because a factory refuses a full one. The refused second call
  // must leave the object in place: the lines after it go on using the same pointer.
  CQVDatabaseConnectionInfo* settings = nullptr;
  ASSERT_EQ(GetDumpConnectInfo(&settings), 0);
  EXPECT_EQ(GetDumpConnectInfo(&settings), kFail);
  EXPECT_EQ(settings->GetDBType(), 3);
  settings->SetOutputFileName(W(path));
  settings->SetLineFeedChars(u"\n");
  CQVDatabaseConnection* connection = nullptr;
  ASSERT_EQ(GetDumpConnect(&connection), 0);
  EXPECT_EQ(GetDumpConnect(&connection), kFail);
  connection->Create(settings);
  connection->NewDB(u"shop");
  CQVTableSet* tables = nullptr;
  ASSERT_EQ(GetDumpTableSet(&tables), 0);
  EXPECT_EQ(GetDumpTableSet(&tables), kFail);
  tables->Create(connection);
  CQVTable* table = nullptr;
  ASSERT_EQ(GetDumpTable(&table), 0);
  EXPECT_EQ(GetDumpTable(&table), kFail);
  CQVRecordset* rows = nullptr;
  ASSERT_EQ(GetDumpRecordSet(&rows), 0);
  EXPECT_EQ(GetDumpRecordSet(&rows), kFail);
  // The casts check the concrete class behind each base pointer. The table and the recordset are
  // never given a Create call here, so their frees below also cover objects that were made but not
  // opened.
  EXPECT_NE(dynamic_cast<CQVMySQLDumpRecordset*>(rows), nullptr);
  EXPECT_NE(dynamic_cast<CQVMySQLDumpTable*>(table), nullptr);
  EXPECT_NE(dynamic_cast<CQVMySQLDumpTableSet*>(tables), nullptr);

  // Freed from the recordset back to the settings. The first call nulls the slot, which is why the
  // second call on the same slot has to fail.
  EXPECT_EQ(FreeDumpRecordSet(&rows), 0);
  EXPECT_EQ(rows, nullptr);
  EXPECT_EQ(FreeDumpRecordSet(&rows), kFail);
  EXPECT_EQ(FreeDumpTable(&table), 0);
  EXPECT_EQ(FreeDumpTable(&table), kFail);
  EXPECT_EQ(FreeDumpTableSet(&tables), 0);
  EXPECT_EQ(FreeDumpTableSet(&tables), kFail);
  EXPECT_EQ(FreeDumpConnect(&connection), 0);
  EXPECT_EQ(FreeDumpConnect(&connection), kFail);
  EXPECT_EQ(FreeDumpConnectInfo(&settings), 0);
  EXPECT_EQ(FreeDumpConnectInfo(&settings), kFail);
  EXPECT_NE(ReadBytes(path).find("CREATE DATABASE `shop`;"), std::string::npos) << ReadBytes(path);
}
