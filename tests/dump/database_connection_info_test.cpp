/*
 * Checks the settings object of a dump file: its defaults, copying, stored form and printable
 * summary. RecordingStore sits between the settings and a MemoryStore, logs the key of an access
 * and then passes the call on, so a test can check both the stored values and the order in which
 * keys are used. Reading depends on that order, because older keys supply the defaults for the
 * current ones.
 */
#include "dump/database_connection_info.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/product_compatibility.h"
#include "tests/support/memory_store.h"
#include "tests/engine/resource_module.h"

namespace {

using Section = qvtest::MemoryStore::Section;

// Records which keys are read and written, in order.
class RecordingStore : public qvtest::MemoryStore {
 public:
  // The prefix r: or w: is logged before the call is passed on, so one list shows both the
  // direction and the order of accesses.
  int ReadInt(const std::u16string& name, int defaultValue) override {
    log.push_back(u"r:" + name);
    return MemoryStore::ReadInt(name, defaultValue);
  }
  std::u16string ReadString(const std::u16string& name, const std::u16string& defaultValue, int encoded) override {
    log.push_back(u"r:" + name);
    return MemoryStore::ReadString(name, defaultValue, encoded);
  }
  void WriteInt(const std::u16string& name, int value) override {
    log.push_back(u"w:" + name);
    MemoryStore::WriteInt(name, value);
  }
  void WriteString(const std::u16string& name, const std::u16string& value, int encoded) override {
    log.push_back(u"w:" + name);
    MemoryStore::WriteString(name, value, encoded);
  }
  // The part of the log after the base description's keys.
  std::vector<std::u16string> DumpKeys() const {
    std::vector<std::u16string> keys;
    // Once set, this stays set, so an unexpected key after the known ones also ends up in the
    // result and fails the comparison.
    bool in = false;
    for (const auto& k : log) {
      // These are the first dump keys when writing and when reading. If the first key of either
      // order changes, this condition has to change with it, or the result comes back empty or cut
      // short.
      if (k == u"w:OutputFileName" || k == u"r:VersionNew") in = true;
      if (in) keys.push_back(k);
    }
    return keys;
  }
  // Keeps growing over the life of the store, so a test that writes and then reads clears it in
  // between.
  std::vector<std::u16string> log;
};

TEST(DumpConnectionInfo, Defaults) {
  CQVMySQLDumpDatabaseConnectionInfo info;
  EXPECT_EQ(info.GetDBType(), 3);
  EXPECT_EQ(info.IsFileWriter(), 1);
  EXPECT_EQ(info.GetUserName(), u"root");
  EXPECT_EQ(info.GetUserPass(), u"");
  EXPECT_EQ(info.GetOutputFileName(), u"");
  EXPECT_EQ(info.GetLineFeedChars(), u"\r\n");
  EXPECT_EQ(info.GetInsertComments(), 1);
  EXPECT_EQ(info.GetVersionNew(), 1);
  ASSERT_NE(info.GetProductCompatibility(), nullptr);
  info.SetDatabaseName(u"shop");
  EXPECT_EQ(info.GetDatabaseNameShort(), u"shop");
}

TEST(DumpConnectionInfo, QuoteNamesIsOneFlagUnderTwoNames) {
  CQVMySQLDumpDatabaseConnectionInfo info;
  info.SetVersionNew(0);
  EXPECT_EQ(info.GetQuoteNames(), 0);
  info.SetQuoteNames(1);
  EXPECT_EQ(info.GetVersionNew(), 1);
  qvtest::MemoryStore store;
  // Changes the flag through the other name again, so the 0 found under QuoteNames must come from
  // the shared flag and not from the earlier SetQuoteNames(1).
  info.SetVersionNew(0);
  info.Serialize(&store);
  EXPECT_EQ(store.At({u"MySQLDump"})->ints.at(u"QuoteNames"), 0);
}

TEST(DumpConnectionInfo, CopiesAndClones) {
  CQVMySQLDumpDatabaseConnectionInfo info;
  info.SetDatabaseName(u"shop");
  info.SetOutputFileName(u"/tmp/x.sql");
  info.SetLineFeedChars(u"\n");
  info.SetInsertComments(0);
  info.SetVersionNew(0);
  // The caller owns the clone, hence the unique_ptr. The cast below proves that the copy has the
  // derived type and was not cut down to the base class.
  std::unique_ptr<CQVDatabaseConnectionInfo> clone(info.Clone());
  auto* copy = dynamic_cast<CQVMySQLDumpDatabaseConnectionInfo*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetDatabaseName(), u"shop");
  EXPECT_EQ(copy->GetOutputFileName(), u"/tmp/x.sql");
  EXPECT_EQ(copy->GetLineFeedChars(), u"\n");
  EXPECT_EQ(copy->GetInsertComments(), 0);
  EXPECT_EQ(copy->GetVersionNew(), 0);
  // Compares addresses: the clone refers to the same compatibility object as the original and does
  // not get one of its own.
  EXPECT_EQ(copy->GetProductCompatibility(), info.GetProductCompatibility());

  CQVMySQLDumpDatabaseConnectionInfo other;
  CQVDatabaseConnectionInfo& base = other;
  // Assigns through base references, yet the fields of the derived class must follow. That works
  // only while the assignment operator is virtual; a plain base assignment would leave the file
  // name empty.
  base = static_cast<CQVDatabaseConnectionInfo&>(info);
  EXPECT_EQ(other.GetOutputFileName(), u"/tmp/x.sql");
  EXPECT_EQ(other.GetVersionNew(), 0);
}

TEST(DumpConnectionInfo, SettingsHoldExactlyTheFourKeysInOrder) {
  CQVMySQLDumpDatabaseConnectionInfo info;
  info.SetDatabaseName(u"shop");
  info.SetOutputFileName(u"/tmp/out.sql");
  info.SetLineFeedChars(u"\n");
  info.SetInsertComments(0);
  info.SetVersionNew(0);
  RecordingStore store;
  info.Serialize(&store);
  // Depth 0 shows that each section entered was left again, so the next user of the store starts
  // at the root.
  EXPECT_EQ(store.Depth(), 0u);
  EXPECT_EQ(store.DumpKeys(), (std::vector<std::u16string>{u"w:OutputFileName", u"w:LineFeedChars", u"w:InsertComments",
                                                           u"w:QuoteNames"}));
  const Section* section = store.At({u"MySQLDump"});
  ASSERT_NE(section, nullptr);
  // Adds up both value types, so a fifth key of either one would be caught.
  EXPECT_EQ(section->ints.size() + section->strings.size(), 4u);
  EXPECT_TRUE(section->encoded.at(u"LineFeedChars"));
  EXPECT_FALSE(section->encoded.at(u"OutputFileName"));

  store.log.clear();
  CQVMySQLDumpDatabaseConnectionInfo back;
  back.UnSerialize(&store);
  EXPECT_EQ(store.Depth(), 0u);
  // VersionNew and LineFeedWindows are read first because their values become the defaults for
  // QuoteNames and LineFeedChars. Neither older key is written back by Serialize.
  EXPECT_EQ(store.DumpKeys(), (std::vector<std::u16string>{u"r:VersionNew", u"r:LineFeedWindows", u"r:OutputFileName",
                                                           u"r:LineFeedChars", u"r:InsertComments", u"r:QuoteNames"}));
  EXPECT_EQ(back.GetDatabaseName(), u"shop");
  EXPECT_EQ(back.GetOutputFileName(), u"/tmp/out.sql");
  EXPECT_EQ(back.GetLineFeedChars(), u"\n");
  EXPECT_EQ(back.GetInsertComments(), 0);
  EXPECT_EQ(back.GetVersionNew(), 0);
}

TEST(DumpConnectionInfo, MissingKeysTakeTheOlderKeysAsDefaults) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::u16string, int>> ints;
    const char16_t* lineFeed;
    int quoteNames;
    int insertComments;
  };
  // In the last row QuoteNames 1 overrides VersionNew 0, and without LineFeedWindows the line feed
  // stays "\r\n". Without a stored InsertComments the value becomes 0, although a newly built
  // object starts with 1.
  const Case cases[] = {
      {"empty section", {}, u"\r\n", 1, 0},
      {"older keys off", {{u"VersionNew", 0}, {u"LineFeedWindows", 0}}, u"\n", 0, 0},
      {"current keys win", {{u"VersionNew", 0}, {u"QuoteNames", 1}, {u"InsertComments", 1}}, u"\r\n", 1, 1},
  };
  for (const auto& c : cases) {
    qvtest::MemoryStore store;
    store.EnterSection(u"MySQLDump", 1);
    for (const auto& [k, v] : c.ints) store.WriteInt(k, v);
    store.LeaveSection();
    CQVMySQLDumpDatabaseConnectionInfo info;
    info.UnSerialize(&store);
    EXPECT_EQ(info.GetLineFeedChars(), c.lineFeed) << c.what;
    EXPECT_EQ(info.GetVersionNew(), c.quoteNames) << c.what;
    EXPECT_EQ(info.GetInsertComments(), c.insertComments) << c.what;
    EXPECT_EQ(info.GetOutputFileName(), u"") << c.what;
  }
}

class DumpConnectionSummary : public qvtest::WithMessages {};

TEST_F(DumpConnectionSummary, NamesTheFileWithoutItsFolder) {
  struct Case {
    const char16_t* file;
    const char16_t* shown;
  };
  // Both kinds of slash end the folder part. A path that ends in a separator has no file name to
  // show, so it appears whole instead of blank.
  const Case cases[] = {
      {u"C:\\out\\dump.sql", u"dump.sql"},
      {u"dump.sql", u"dump.sql"},
      {u"C:\\out\\", u"C:\\out\\"},
      {u"/home/me/dump.sql", u"dump.sql"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    CQVMySQLDumpDatabaseConnectionInfo info;
    info.SetDatabaseName(u"shop");
    info.SetOutputFileName(c.file);
    EXPECT_EQ(info.GetDatabaseConnectionInfo(),
              std::u16string(u"-- MySQL Dump --\r\nFileName: ") + c.shown + u"\r\nDatabase: shop\r\n");
  }
}

}  // namespace
