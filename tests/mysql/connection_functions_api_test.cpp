// The functions a host uses on a live connection beyond the engine interfaces, through the
// shared library and the public headers only: statements and cursors, the server version, the
// client session with its lock, the MySQL settings; and the engine's refusal of another
// engine's objects.
#include <gtest/gtest.h>

#include <mysql.h>

#include <memory>
#include <string>

#include "base/text.h"
#include "module/QVCoreMySQL.h"
#include "tests/support/test_server.h"

namespace {

std::u16string W(const std::string& s) { return qv::Utf8ToUtf16(s); }

constexpr int kWrongDatabaseType = 4;

class MySQLHostFunctions : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(QVMySQLInit(W(QV_LIB_DIR).c_str()), 1); }
  void TearDown() override {
    if (connection_) FreeDBConnect(&connection_);
    if (settings_) FreeDBConnectInfo(&settings_);
    QVMySQLDestroy();
  }

  void Connect() {
    const qvtest::ServerParams& server = qvtest::Server();
    ASSERT_EQ(GetDBConnectInfo(&settings_), 0);
    settings_->SetHostName(W(server.host));
    settings_->SetHostPort(static_cast<int>(server.port));
    settings_->SetCharSet(u"utf8mb4");
    settings_->SetUserName(W(server.user));
    settings_->SetUserPass(W(server.password));
    ASSERT_EQ(GetDBConnect(&connection_), 0);
    connection_->Create(settings_);
  }

  CQVDatabaseConnectionInfo* settings_ = nullptr;
  CQVDatabaseConnection* connection_ = nullptr;
};

TEST_F(MySQLHostFunctions, StatementsCursorsVersionAndSession) {
  QV_REQUIRE_SERVER();
  Connect();
  qvtest::ScratchDatabase db("qvhostfn");
  connection_->SelectDB(db.wname());

  QVMySQLExecute(connection_, u"CREATE TABLE t (id INT PRIMARY KEY, name VARCHAR(20))");
  QVMySQLExecute(connection_, u"INSERT INTO t VALUES (1, 'one'), (2, 'zwei ✓')");

  CQVRecordsetQuery* cursor = nullptr;
  ASSERT_EQ(GetDBRecordQuery(&cursor), 0);
  std::unique_ptr<CQVRecordsetQuery, void (*)(CQVRecordsetQuery*)> owned(
      cursor, [](CQVRecordsetQuery* p) { FreeDBRecordQuery(&p); });
  QVMySQLOpenQuery(cursor, connection_, u"SELECT name, VERSION() FROM t ORDER BY id");
  ASSERT_EQ(cursor->GetFieldCount(), 2);
  EXPECT_EQ(cursor->GetDatabaseConnection(), connection_);
  EXPECT_EQ(std::u16string(cursor->GetFieldValue(0)->GetWideString()), u"one");
  const std::u16string versionText = cursor->GetFieldValue(1)->GetWideString();
  cursor->MoveNext();
  EXPECT_EQ(std::u16string(cursor->GetFieldValue(0)->GetWideString()), u"zwei ✓");
  cursor->MoveNext();
  EXPECT_TRUE(cursor->GetEOF());

  // The version the connection read is the server's own text's.
  const CQVMySQLVersion version = QVMySQLGetVersion(connection_);
  EXPECT_EQ(version, qv::ParseMySQLVersion(versionText));
  EXPECT_GE(version, (CQVMySQLVersion{5, 0, 0}));
  EXPECT_EQ(QVMySQLGetCharSet(connection_), CharSetUTF8);

  // The client session is the connection's: what the statement did is read from it under the
  // connection's lock.
  {
    std::lock_guard<std::recursive_mutex> guard(QVMySQLGetLock(connection_));
    MYSQL* handle = QVMySQLGetHandle(connection_);
    ASSERT_NE(handle, nullptr);
    QVMySQLExecute(connection_, u"UPDATE t SET name = 'uno' WHERE id <= 2");
    EXPECT_EQ(mysql_affected_rows(handle), 2u);
  }

  // A statement the server refuses arrives as the engine's exception with the server's number.
  try {
    QVMySQLExecute(connection_, u"INSERT INTO t VALUES (1, 'again')");
    ADD_FAILURE() << "a duplicate key was taken";
  } catch (const CQVException& e) {
    EXPECT_EQ(e.GetErrNumber(), -6);
    EXPECT_EQ(e.GetErrCode(), 1062);
  }
  try {
    QVMySQLOpenQuery(cursor, connection_, u"SELECT * FROM missing_table");
    ADD_FAILURE() << "a missing table was read";
  } catch (const CQVException& e) {
    EXPECT_EQ(e.GetErrCode(), 1146);
  }
}

TEST_F(MySQLHostFunctions, ChunkBytesReachTheEnginesRowCursors) {
  CQVRecordset* cursor = nullptr;
  ASSERT_EQ(GetDBRecordSet(&cursor), 0);
  EXPECT_TRUE(QVMySQLSetChunkBytes(cursor, 1 << 20));
  EXPECT_EQ(FreeDBRecordSet(&cursor), 0);
  EXPECT_FALSE(QVMySQLSetChunkBytes(nullptr, 1 << 20));
}

TEST_F(MySQLHostFunctions, SettingsOfTheMySQLEngine) {
  ASSERT_EQ(GetDBConnectInfo(&settings_), 0);
  CQVMySQLDatabaseConnectionInfo& mysql = QVMySQLGetSettings(settings_);
  EXPECT_EQ(static_cast<CQVDatabaseConnectionInfo*>(&mysql), settings_);
  mysql.SetSocketPath(u"/run/mysqld/mysqld.sock");
  mysql.SetReadWriteTimeout(42);
  EXPECT_EQ(QVMySQLGetSettings(settings_).GetSocketPath(), u"/run/mysqld/mysqld.sock");
  EXPECT_EQ(QVMySQLGetSettings(settings_).GetReadWriteTimeout(), 42u);
  // The tunnel settings through the engine-neutral accessor.
  auto* ssh = static_cast<CQVSSHTunnelInfo*>(settings_->GetSSHInfoForAll());
  ASSERT_NE(ssh, nullptr);
  EXPECT_EQ(ssh, &mysql.GetSSHInfo());
}

// Every function refuses what is no MySQL object with "Wrong database type" before touching it.
// The dump writer's connection is one without a session: no handle, and statements are
// refused as on a MySQL connection that is not connected.
TEST_F(MySQLHostFunctions, WhatIsNoLiveSessionIsRefused) {
  CQVRecordsetQuery* cursor = nullptr;
  ASSERT_EQ(GetDBRecordQuery(&cursor), 0);
  const auto refused = [](const char* what, int number, auto call) {
    try {
      call();
      ADD_FAILURE() << what << " was taken";
    } catch (const CQVException& e) {
      EXPECT_EQ(e.GetErrNumber(), number) << what;
    }
  };
  refused("QVMySQLGetVersion", kWrongDatabaseType, [&] { QVMySQLGetVersion(nullptr); });
  refused("QVMySQLExecute", kWrongDatabaseType, [&] { QVMySQLExecute(nullptr, u"SELECT 1"); });
  refused("QVMySQLOpenQuery", kWrongDatabaseType, [&] { QVMySQLOpenQuery(cursor, nullptr, u"SELECT 1"); });
  refused("QVMySQLGetHandle", kWrongDatabaseType, [&] { QVMySQLGetHandle(nullptr); });
  refused("QVMySQLGetLock", kWrongDatabaseType, [&] { QVMySQLGetLock(nullptr); });
  refused("QVMySQLGetCharSet", kWrongDatabaseType, [&] { QVMySQLGetCharSet(nullptr); });
  refused("QVMySQLGetSettings", kWrongDatabaseType, [&] { QVMySQLGetSettings(nullptr); });
  try {
    QVMySQLGetVersion(nullptr);
  } catch (const CQVException& e) {
    EXPECT_NE(e.GetErrMessage().find(u"Wrong database type"), std::u16string::npos);
  }

  ASSERT_EQ(GetDBConnect(&connection_), 0);
  EXPECT_EQ(QVMySQLGetHandle(connection_), nullptr);
  EXPECT_EQ(QVMySQLGetVersion(connection_), CQVMySQLVersion{});
  refused("QVMySQLOpenQuery(null cursor)", kWrongDatabaseType,
          [&] { QVMySQLOpenQuery(nullptr, connection_, u"SELECT 1"); });

  constexpr int kNotConnected = 8;
  CQVDatabaseConnection* dump = nullptr;
  ASSERT_EQ(GetDumpConnect(&dump), 0);
  EXPECT_EQ(QVMySQLGetHandle(dump), nullptr);
  EXPECT_EQ(QVMySQLGetVersion(dump), CQVMySQLVersion{});
  refused("QVMySQLExecute(dump)", kNotConnected, [&] { QVMySQLExecute(dump, u"SELECT 1"); });
  refused("QVMySQLOpenQuery(dump)", kNotConnected, [&] { QVMySQLOpenQuery(cursor, dump, u"SELECT 1"); });

  EXPECT_EQ(FreeDBRecordQuery(&cursor), 0);
  EXPECT_EQ(FreeDumpConnect(&dump), 0);
}

}  // namespace
