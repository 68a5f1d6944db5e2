// The connection description as a host uses it: through the shared library, with the
// host's JSON settings store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/database_connection_info.h"
#include "core/database_info.h"
#include "core/ssl_info.h"
#include "base/text.h"
#include "settings/class_factory.h"
#include "settings/json_serializer.h"

namespace {

// Puts the base settings and the SSL block into one serializer, the base part first on writing and
// on reading alike. A field added here needs a line in both Serialize and UnSerialize, or it is
// lost on its way through the file.
class HostConnectionInfo : public CQVDatabaseConnectionInfo {
 public:
  using CQVDatabaseConnectionInfo::operator=;
  int GetDBType() override { return 0; }
  int IsFileWriter() override { return 0; }
  std::u16string GetDatabaseNameShort() override { return GetDatabaseName(); }
  std::u16string GetDatabaseConnectionInfo() override { return GetDatabaseName(); }
  // The implicit copy constructor takes ssl along, so a clone carries the SSL settings too; the
  // caller owns the returned object.
  CQVDatabaseConnectionInfo* Clone() override { return new HostConnectionInfo(*this); }
  void Serialize(CQVSerializer* s) override {
    CQVDatabaseConnectionInfo::Serialize(s);
    ssl.Serialize(s);
  }
  void UnSerialize(CQVSerializer* s) override {
    CQVDatabaseConnectionInfo::UnSerialize(s);
    ssl.UnSerialize(s);
  }
  CQVSSLInfo ssl;
};

class ConnectionSettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("qv_conn_api_" + std::to_string(::getpid()));
    // The process id keeps parallel processes apart, but tests within one process share this path,
    // so leftovers are removed first. Removing a directory that does not exist is no error.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string File() const { return (dir_ / "settings.json").string(); }
  std::string Key() const { return (dir_ / "settings.key").string(); }
  std::filesystem::path dir_;
};

TEST_F(ConnectionSettingsFile, PasswordIsEncryptedAndReadsBackExactly) {
  // Quotes and line breaks have to be escaped in JSON and the accented letter lies outside ASCII,
  // so a slip in either shows up in the exact comparison below.
  const std::u16string password = u"p4ss'; DROP TABLE x;--\r\n\"\u00e9\"";
  {
    HostConnectionInfo info;
    info.SetDatabaseName(u"shop");
    info.SetUserName(u"alice");
    info.SetUserPass(password);
    info.ssl.SetCACertificate(u"/etc/ssl/ca.pem");
    info.ssl.SetUseAuthentication(1);
    CQVJsonSerializer store(File(), Key());
    info.Serialize(&store);
    store.Save();
  }
  std::ifstream in(File(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Finding the user name in plain text shows that the settings really reached the file; on an
  // empty file the two absence checks below would pass as well.
  EXPECT_NE(text.str().find("alice"), std::string::npos);
  EXPECT_EQ(text.str().find("p4ss"), std::string::npos);
  EXPECT_EQ(text.str().find("DROP TABLE"), std::string::npos);

  CQVJsonSerializer store(File(), Key());
  store.Load();
  HostConnectionInfo back;
  back.UnSerialize(&store);
  EXPECT_EQ(back.GetDatabaseName(), u"shop");
  EXPECT_EQ(back.GetUserName(), u"alice");
  EXPECT_EQ(back.GetUserPass(), password);
  EXPECT_EQ(back.ssl.GetCACertificate(), u"/etc/ssl/ca.pem");
  EXPECT_EQ(back.ssl.GetUseAuthentication(), 1);
}

// The database options go into the "Options" and "Common" sections the base wrote, which
// the real store must find again when they are entered without create.
TEST_F(ConnectionSettingsFile, DatabaseOptionsSurviveTheFile) {
  {
    CQVDatabaseInfo db;
    db.SetName(u"shop");
    db.SetChunkSize(500);
    db.SetOverwriteDatabase(1);
    db.SetGarbageSymbols(u"|'");
    CQVJsonSerializer store(File(), Key());
    db.Serialize(&store);
    store.Save();
  }
  CQVJsonSerializer store(File(), Key());
  store.Load();
  CQVMySQLClassFactory factory;
  CQVDatabaseInfo back;
  back.UnSerialize(&store, &factory);
  EXPECT_EQ(back.GetName(), u"shop");
  EXPECT_EQ(back.GetChunkSize(), 500);
  EXPECT_EQ(back.GetOverwriteDatabase(), 1);
  // Bulk insert is not set above, so this is its constructed value 1. A missing key would read as
  // 0, so the 1 must have come through the file.
  EXPECT_EQ(back.GetBulkInsert(), 1);
  EXPECT_EQ(back.GetGarbageSymbols(), u"|'");
  EXPECT_EQ(back.GetTableCount(), 0);
  EXPECT_EQ(back.GetQueryCount(), 0);
}

}  // namespace
