/*
 * Exercises the connection description through a minimal engine class: its defaults, copying, the
 * round trip of its settings and the log of failed statements, together with the separate SSL
 * block. The settings tests write into an in-memory store, inspect the sections there, then read
 * them back into a fresh object; a store depth of 0 after each pass shows that every section
 * entered was also left. The log tests write real files, so their fixture redirects the documents
 * folder through an environment variable before SaveErrQuery runs and restores it afterwards.
 */
#include "core/database_connection_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/product_compatibility.h"
#include "core/ssl_info.h"
#include "engine/mysql_exception.h"
#include "mysql/product_compatibiliti.h"
#include "tests/support/memory_store.h"

namespace {

// The smallest engine class: the base with its pure operations filled in.
class TestConnectionInfo : public CQVDatabaseConnectionInfo {
 public:
  using CQVDatabaseConnectionInfo::operator=;
  int GetDBType() override { return 0; }
  int IsFileWriter() override { return 0; }
  std::u16string GetDatabaseNameShort() override { return GetDatabaseName(); }
  std::u16string GetDatabaseConnectionInfo() override { return u"Database: " + GetDatabaseName(); }
  CQVDatabaseConnectionInfo* Clone() override { return new TestConnectionInfo(*this); }
};

TEST(ConnectionInfo, DefaultsAndBaseSlots) {
  TestConnectionInfo info;
  EXPECT_EQ(info.GetDatabaseName(), u"");
  EXPECT_EQ(info.GetUserName(), u"");
  EXPECT_EQ(info.GetUserPass(), u"");
  EXPECT_EQ(info.GetConnectionFlag(), 0);
  EXPECT_EQ(info.GetHostFlag(), 1);
  EXPECT_TRUE(info.GetTableNames()->empty());
  EXPECT_EQ(info.GetProductCompatibility(), nullptr);

  // TestConnectionInfo does not override the getters called from here on, so the values are the
  // base class's own neutral answers: 0, an empty string or a null pointer.
  CQVDatabaseConnectionInfo& base = info;
  EXPECT_EQ(base.GetTriggersVersion(), 0);
  EXPECT_EQ(base.GetCharSet(), u"");
  EXPECT_EQ(base.GetHostName(), u"");
  EXPECT_EQ(base.GetHostPort(), 0);
  EXPECT_EQ(base.GetUseSSH(), 0);
  EXPECT_EQ(base.GetUseSSL(), 0);
  EXPECT_EQ(base.GetSSHInfoForAll(), nullptr);
  EXPECT_EQ(base.GetSSLInfoForAll(), nullptr);
  EXPECT_EQ(base.GetHaveBidirectional(), 0);
  EXPECT_EQ(base.GetHaveTriggers(), 0);
  EXPECT_EQ(base.GetOutputFileName(), u"");
  EXPECT_EQ(base.GetInsertComments(), 0);
  EXPECT_EQ(base.GetLineFeedChars(), u"");
  EXPECT_EQ(base.GetVersionNew(), 0);
  // Setters of settings the base does not have change nothing.
  base.SetHostName(u"db.example");
  base.SetHostPort(3307);
  base.SetUseSSL(1);
  EXPECT_EQ(base.GetHostName(), u"");
  EXPECT_EQ(base.GetHostPort(), 0);
  EXPECT_EQ(base.GetUseSSL(), 0);
  // Unlike the host settings above, the connection flag is kept by the base itself, so this setter
  // does take effect.
  base.SetConnectionFlag(5);
  EXPECT_EQ(base.GetConnectionFlag(), 5);
}

// Checks both ways of copying, base assignment and Clone, against the same expectations. Names,
// flags and the table map are copied by value, while the compatibility lists stay one shared
// object.
TEST(ConnectionInfo, CopiesShareTheCompatibilityLists) {
  TestConnectionInfo source;
  source.SetProductCompatibility(std::make_shared<CQVMySQLProductCompatibiliti>());
  source.SetDatabaseName(u"shop");
  source.SetUserName(u"alice");
  source.SetUserPass(u"s3cret");
  source.SetConnectionFlag(7);
  source.SetHostFlag(0);
  (*source.GetTableNames())[u"orders"] = u"x";

  TestConnectionInfo assigned;
  (*assigned.GetTableNames())[u"stale"] = u"y";
  // The cast picks the base class's assignment operator. The "stale" entry put into the target
  // beforehand must be gone afterwards: the map is replaced, not merged, or the comparison with
  // the source's map below would fail.
  static_cast<CQVDatabaseConnectionInfo&>(assigned) = source;
  std::unique_ptr<CQVDatabaseConnectionInfo> clone(source.Clone());

  for (CQVDatabaseConnectionInfo* copy : {static_cast<CQVDatabaseConnectionInfo*>(&assigned), clone.get()}) {
    EXPECT_EQ(copy->GetDatabaseName(), u"shop");
    EXPECT_EQ(copy->GetUserName(), u"alice");
    EXPECT_EQ(copy->GetUserPass(), u"s3cret");
    EXPECT_EQ(copy->GetConnectionFlag(), 7);
    EXPECT_EQ(copy->GetHostFlag(), 0);
    EXPECT_EQ(*copy->GetTableNames(), *source.GetTableNames());
    // Equal pointers, not just equal contents, show that the lists are shared and not duplicated.
    EXPECT_EQ(copy->GetProductCompatibility(), source.GetProductCompatibility());
  }
  // The copies outlive the source's hold on the shared lists.
  auto* lists = source.GetProductCompatibility();
  source.SetProductCompatibility(nullptr);
  EXPECT_EQ(clone->GetProductCompatibility(), lists);
  // Reads through the pointer after the source has let go, so the lists themselves must still be
  // alive and not merely the address unchanged.
  EXPECT_EQ(clone->GetProductCompatibility()->GetFirstKinds().front(), 1);

  // A copy is independent of its source.
  clone->SetDatabaseName(u"other");
  (*clone->GetTableNames())[u"more"] = u"z";
  EXPECT_EQ(source.GetDatabaseName(), u"shop");
  EXPECT_EQ(source.GetTableNames()->size(), 1u);
}

TEST(ConnectionInfo, SelfAssignmentChangesNothing) {
  TestConnectionInfo info;
  info.SetDatabaseName(u"db");
  (*info.GetTableNames())[u"t"] = u"v";
  CQVDatabaseConnectionInfo& base = info;
  // An assignment that cleared the table map before copying from its argument would lose the
  // single entry here, since source and target are the same object.
  base = *&base;
  EXPECT_EQ(info.GetDatabaseName(), u"db");
  EXPECT_EQ(info.GetTableNames()->size(), 1u);
}

TEST(ConnectionInfo, SettingsRoundTripWithEncodedPassword) {
  // The last password mixes an accented letter with a character beyond U+FFFF, which takes two
  // UTF-16 units, so encoding must not treat each unit as a whole character.
  const std::u16string passwords[] = {u"", u"plain", u"it's; \"quoted\"\r\nline two", u"\u00e9\U0001F600"};
  for (const auto& password : passwords) {
    TestConnectionInfo info;
    info.SetDatabaseName(u"shop");
    info.SetUserName(u"alice");
    info.SetUserPass(password);
    qvtest::MemoryStore store;
    info.Serialize(&store);
    EXPECT_EQ(store.Depth(), 0u);
    const auto* common = store.At({u"Common"});
    ASSERT_NE(common, nullptr);
    EXPECT_EQ(common->ints.at(u"DBType"), 0);
    EXPECT_TRUE(common->encoded.at(u"UserPass"));
    EXPECT_FALSE(common->encoded.at(u"UserName"));
    // An empty string is contained in any text, so the search for the password only means
    // something when there is one.
    if (!password.empty()) {
      EXPECT_FALSE(store.ContainsText(password));
    }

    TestConnectionInfo back;
    back.UnSerialize(&store);
    EXPECT_EQ(store.Depth(), 0u);
    EXPECT_EQ(back.GetDatabaseName(), u"shop");
    EXPECT_EQ(back.GetUserName(), u"alice");
    EXPECT_EQ(back.GetUserPass(), password);
  }
}

// The section exists but has no keys, so reading overwrites both preset values with empty strings.
// Settings left over from before the read do not survive as defaults.
TEST(ConnectionInfo, MissingKeysReadAsEmpty) {
  qvtest::MemoryStore store;
  store.EnterSection(u"Common", 1);
  store.LeaveSection();
  TestConnectionInfo info;
  info.SetUserName(u"root");
  info.SetUserPass(u"pw");
  info.UnSerialize(&store);
  EXPECT_EQ(info.GetUserName(), u"");
  EXPECT_EQ(info.GetUserPass(), u"");
}

TEST(SSLInfo, RoundTripAndMissingSection) {
  CQVSSLInfo ssl;
  ssl.SetCACertificate(u"/etc/ca.pem");
  ssl.SetCipher(u"AES256-SHA");
  ssl.SetClientKey(u"/k.pem");
  ssl.SetClientCertificate(u"/c.pem");
  ssl.SetCertificateRevocationList(u"/crl.pem");
  ssl.SetUseAuthentication(1);

  qvtest::MemoryStore store;
  ssl.Serialize(&store);
  EXPECT_EQ(store.Depth(), 0u);
  const auto* section = store.At({u"SSL"});
  ASSERT_NE(section, nullptr);
  EXPECT_EQ(section->strings.at(u"CACertificate"), u"/etc/ca.pem");
  EXPECT_EQ(section->strings.at(u"CertificateRevocationList"), u"/crl.pem");
  EXPECT_EQ(section->ints.at(u"UseAuthentication"), 1);

  CQVSSLInfo back;
  back.UnSerialize(&store);
  EXPECT_EQ(back, ssl);

  // Without an "SSL" section nothing is read and the block keeps its values.
  qvtest::MemoryStore empty;
  // Starts with every field set, so the two cases can be told apart: a missing section leaves all
  // of it as it is, while a section without keys resets the same object to a default-constructed
  // block.
  CQVSSLInfo kept = ssl;
  kept.UnSerialize(&empty);
  EXPECT_EQ(kept, ssl);
  EXPECT_EQ(empty.Depth(), 0u);

  // An "SSL" section without keys reads the defaults.
  qvtest::MemoryStore bare;
  bare.EnterSection(u"SSL", 1);
  bare.LeaveSection();
  kept.UnSerialize(&bare);
  EXPECT_EQ(kept, CQVSSLInfo());
}

// Points the documents folder at a temporary directory for the failed-statement log.
class FailedStatementLog : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("qv_errlog_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    const char* old = std::getenv("XDG_DOCUMENTS_DIR");
    // A separate flag is needed because a variable set to an empty string must be restored as
    // empty, whereas one that was not set has to be unset again. The value is copied into old_
    // before setenv, which may invalidate the pointer from getenv.
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    ::setenv("XDG_DOCUMENTS_DIR", root_.c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_)
      ::setenv("XDG_DOCUMENTS_DIR", old_.c_str(), 1);
    else
      ::unsetenv("XDG_DOCUMENTS_DIR");
    std::filesystem::remove_all(root_);
  }
  // Binary mode keeps the \r\n pairs as they are, since the expected log text is compared byte for
  // byte.
  static std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path root_;
  std::string old_;
  bool hadOld_ = false;
};

TEST_F(FailedStatementLog, EntriesForOneNameAccumulate) {
  TestConnectionInfo info;
  info.SaveErrQuery(u"orders", u"INSERT INTO `orders` VALUES (1)");
  info.SaveErrQuery(u"orders", u"DROP TABLE `\u00e9`");
  const auto file = root_ / "KetterlyErrQuery" / "orders.txt";
  ASSERT_TRUE(std::filesystem::exists(file));
  // Each entry is the statement followed by two \r\n pairs, and the second call appends to the
  // first. The text is UTF-8: U+00E9 is written as the two bytes C3 A9.
  EXPECT_EQ(Read(file), "INSERT INTO `orders` VALUES (1)\r\n\r\nDROP TABLE `\xc3\xa9`\r\n\r\n");
}

// Taken as a path from the log folder, "../../escape/x" would climb to the parent of root_ and end
// in "escape" there, which is why that place is checked. The entry must instead become one regular
// file directly in the folder, without a subfolder.
TEST_F(FailedStatementLog, NameCannotLeaveTheFolder) {
  TestConnectionInfo info;
  info.SaveErrQuery(u"../../escape/x", u"SELECT 1");
  const auto folder = root_ / "KetterlyErrQuery";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    EXPECT_TRUE(entry.is_regular_file());
    ++files;
  }
  EXPECT_EQ(files, 1);
  EXPECT_FALSE(std::filesystem::exists(root_.parent_path() / "escape"));
}

TEST_F(FailedStatementLog, FolderThatCannotBeMadeIsReported) {
  // A plain file where the folder should be.
  std::ofstream(root_ / "KetterlyErrQuery") << "x";
  TestConnectionInfo info;
  // Caught by hand instead of with EXPECT_THROW, because the message is part of what is checked.
  try {
    info.SaveErrQuery(u"t", u"SELECT 1");
    FAIL() << "expected an exception";
  } catch (const CQVMySQLException& e) {
    EXPECT_EQ(e.GetErrString(), u"Error create KetterlyErrQuery folder.");
  }
}

}  // namespace
