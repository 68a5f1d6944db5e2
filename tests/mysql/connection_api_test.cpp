// The connection, its settings and the statement cursor as a host sees them: created by the
// exported factories, used through the engine-neutral base classes, settings kept in the
// host's JSON store.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/database_connection.h"
#include "core/database_connection_info.h"
#include "core/recordset_query.h"
#include "base/text.h"
#include "core/variant.h"
#include "engine/QVCoreMySQL"
#include "mysql/database_connection.h"
#include "mysql/recordset_query.h"
#include "settings/json_serializer.h"
#include "tests/support/engine_host.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_server.h"
#include "tests/support/wide_text.h"

namespace {

using qvtest::W;

class MySQLHost : public qvtest::EngineHost {};

TEST_F(MySQLHost, FactorySlots) {
  // A factory fills only a slot that holds null. On an occupied slot it reports failure and leaves
  // the pointer as it was; freeing sets the slot back to null, so a second free fails instead of
  // deleting twice.
  CQVDatabaseConnection* connection = nullptr;
  ASSERT_EQ(GetDBConnect(&connection), 0);
  ASSERT_NE(connection, nullptr);
  CQVDatabaseConnection* first = connection;
  EXPECT_EQ(GetDBConnect(&connection), static_cast<HRESULT>(0x80004005));
  EXPECT_EQ(connection, first);
  EXPECT_EQ(connection->GetSpecialSymbols(), u"|'\"\\:/*<>.");
  EXPECT_EQ(FreeDBConnect(&connection), 0);
  EXPECT_EQ(connection, nullptr);
  EXPECT_EQ(FreeDBConnect(&connection), static_cast<HRESULT>(0x80004005));

  CQVDatabaseConnectionInfo* info = nullptr;
  ASSERT_EQ(GetDBConnectInfo(&info), 0);
  EXPECT_EQ(info->GetDBType(), 1);
  EXPECT_EQ(GetDBConnectInfo(&info), static_cast<HRESULT>(0x80004005));
  EXPECT_EQ(FreeDBConnectInfo(&info), 0);
  EXPECT_EQ(FreeDBConnectInfo(&info), static_cast<HRESULT>(0x80004005));

  CQVRecordsetQuery* query = nullptr;
  ASSERT_EQ(GetDBRecordQuery(&query), 0);
  // A cursor that has run no statement reports -1, which keeps it distinct from a result with 0
  // rows.
  EXPECT_EQ(query->GetRecordCount(), -1);
  EXPECT_EQ(GetDBRecordQuery(&query), static_cast<HRESULT>(0x80004005));
  EXPECT_EQ(FreeDBRecordQuery(&query), 0);
  EXPECT_EQ(FreeDBRecordQuery(&query), static_cast<HRESULT>(0x80004005));
  // The address of the slot may itself be null; that too is answered with the failure code.
  EXPECT_EQ(FreeDBConnect(nullptr), static_cast<HRESULT>(0x80004005));
}

TEST_F(MySQLHost, ConnectThroughTheBaseClasses) {
  QV_REQUIRE_SERVER();
  const qvtest::ServerParams& server = qvtest::Server();
  qvtest::TempFolder folder;

  // The host fills the settings and keeps them in its store.
  CQVDatabaseConnectionInfo* info = nullptr;
  ASSERT_EQ(GetDBConnectInfo(&info), 0);
  info->SetHostName(W(server.host));
  info->SetHostPort(static_cast<int>(server.port));
  info->SetCharSet(u"utf8mb4");
  info->SetUserName(W(server.user));
  info->SetUserPass(W(server.password));
  const std::u16string summary = info->GetDatabaseConnectionInfo();
  EXPECT_NE(summary.find(u"Password: Yes"), std::u16string::npos);
  // The summary tells that a password is set but must not contain it. Searching for an empty text
  // succeeds at position 0, so this check and the one on the file below need a test server with a
  // non-empty password.
  EXPECT_EQ(summary.find(W(server.password)), std::u16string::npos);
  {
    // The block ends this store's life before the file is read. Save is what writes the file;
    // Serialize hands the settings to the store.
    CQVJsonSerializer store(folder / "settings.json", folder / "settings.key");
    info->Serialize(&store);
    store.Save();
  }
  std::ifstream file(folder / "settings.json");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str().find(server.password), std::string::npos);

  CQVDatabaseConnectionInfo* stored = nullptr;
  ASSERT_EQ(GetDBConnectInfo(&stored), 0);
  {
    // A new store on the same two paths and a fresh settings object: the password compared below
    // can have come only from disk, not from the first store's memory.
    CQVJsonSerializer store(folder / "settings.json", folder / "settings.key");
    store.Load();
    stored->UnSerialize(&store);
  }
  EXPECT_EQ(stored->GetUserPass(), W(server.password));

  CQVDatabaseConnection* connection = nullptr;
  ASSERT_EQ(GetDBConnect(&connection), 0);
  try {
    // Connects with the settings read back, not with those typed in, so a value lost in the store
    // would show up as a failed login.
    connection->Create(stored);
  } catch (const CQVException& e) {
    FAIL() << e.GetErrNumber() << ": " << qv::Utf16ToUtf8(e.GetErrString());
  }
  ASSERT_NE(connection->GetDatabaseConnectionInfo(), nullptr);

  // The process id in the name keeps test runs on the same server from using each other's
  // database.
  const std::u16string name = W("qvapi_" + std::to_string(::getpid()));
  connection->NewDB(name);
  EXPECT_EQ(connection->ExistDB(name), 1);
  connection->SelectDB(name);

  // The cursor from its factory, created on this connection.
  CQVRecordsetQuery* query = nullptr;
  ASSERT_EQ(GetDBRecordQuery(&query), 0);
  // Opening a statement takes the MySQL class, while the results are read through the base
  // pointer. Both point to one object, so mysqlQuery is dead once query is freed.
  auto* mysqlQuery = dynamic_cast<CQVMySQLRecordsetQuery*>(query);
  ASSERT_NE(mysqlQuery, nullptr);
  mysqlQuery->Create(dynamic_cast<CQVMySQLDatabaseConnection*>(connection), u"SELECT DATABASE(), 7", 0);
  EXPECT_EQ(query->GetFieldCount(), 2);
  // DATABASE() returns the session's current database, which proves that SelectDB and the cursor
  // worked on the same session.
  EXPECT_EQ(std::u16string(query->GetFieldValue(0)->GetWideString()), name);
  EXPECT_EQ(query->GetDatabaseConnection(), connection);
  // The cursor is freed while its connection still exists.
  EXPECT_EQ(FreeDBRecordQuery(&query), 0);

  connection->DeleteDB(name, 0);
  EXPECT_EQ(connection->ExistDB(name), 0);
  // A failure reaches the host as the engine-neutral exception.
  try {
    connection->SelectDB(name);
    ADD_FAILURE() << "selecting a dropped database worked";
  } catch (const CQVException& e) {
    // The two numbers have different sources: GetErrNumber is the engine's own, GetErrCode carries
    // the MySQL server's, here 1049 for an unknown database.
    EXPECT_EQ(e.GetErrNumber(), -6);
    EXPECT_EQ(e.GetErrCode(), 1049);
    EXPECT_NE(e.GetErrMessage().find(name), std::u16string::npos);
  }

  // The connection goes before the settings it was created from, an order that holds whether or
  // not it still refers to them.
  EXPECT_EQ(FreeDBConnect(&connection), 0);
  EXPECT_EQ(FreeDBConnectInfo(&stored), 0);
  EXPECT_EQ(FreeDBConnectInfo(&info), 0);
}

}  // namespace
