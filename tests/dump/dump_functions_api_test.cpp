// The dump writer's functions for what a host writes into a script itself, through the shared
// library and the public headers only: statements and bytes of the host's, the writer's own
// comment texts, table descriptions the script already holds, durability and closing; and the
// refusal of objects that are not the dump writer's.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "module/QVCoreMySQL.h"
#include "tests/support/temp_folder.h"

namespace {

std::u16string W(const std::string& s) { return qv::Utf8ToUtf16(s); }

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr int kWrongDatabaseType = 4;

class DumpHostFunctions : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(QVMySQLInit(W(QV_LIB_DIR).c_str()), 1); }
  void TearDown() override { QVMySQLDestroy(); }
  qvtest::TempFolder dir_;
};

TEST_F(DumpHostFunctions, TheHostWritesIntoTheScript) {
  const std::string path = dir_ / "host.sql";
  CQVDatabaseConnectionInfo* settings = nullptr;
  ASSERT_EQ(GetDumpConnectInfo(&settings), 0);
  settings->SetOutputFileName(W(path));
  settings->SetLineFeedChars(u"\n");
  settings->SetInsertComments(1);
  CQVDatabaseConnection* script = nullptr;
  ASSERT_EQ(GetDumpConnect(&script), 0);
  script->Create(settings);

  EXPECT_EQ(QVMySQLDumpFileHeaderText(script, u"shown.sql"),
            u"-- File name: shown.sql\n-- Created by Ketterly Studio \n");
  const std::u16string structure = QVMySQLDumpTableStructureText(script, u"t");
  EXPECT_EQ(structure, u"\n--\n-- Table structure for table `t`\n--\n");
  QVMySQLDumpWriteQuery(script, u"SET @a = 1;");
  QVMySQLDumpWriteQuery(script, structure + u"CREATE TABLE `t` (`a` INT);");
  const std::string raw = "-- bytes as they are: \xc3\xa9\n";
  QVMySQLDumpWriteBytes(script, raw.data(), raw.size());
  // Written before the call returns: another reader of the file sees it already.
  EXPECT_NE(ReadBytes(path).find(raw), std::string::npos);

  // A table the host created by its own statement: known to the table set, its rows are
  // written by its column names.
  CQVTableInfo* description = nullptr;
  ASSERT_EQ(GetDBTableInfo(&description), 0);
  description->SetName(u"t");
  CQVFieldInfo* column = nullptr;
  ASSERT_EQ(GetDBFieldInfo(&column), 0);
  column->SetName(u"a");
  column->SetSQLType(u"INT");
  description->AddField(std::unique_ptr<CQVFieldInfo>(column));
  CQVTableSet* tables = nullptr;
  ASSERT_EQ(GetDumpTableSet(&tables), 0);
  tables->Create(script);
  QVMySQLDumpAddTableDescription(tables, description);
  CQVDatabaseInfo* held = QVMySQLDumpGetDescription(script);
  ASSERT_NE(held, nullptr);
  EXPECT_NE(held->GetTableByName(u"t"), nullptr);
  CQVTable* table = nullptr;
  ASSERT_EQ(GetDumpTable(&table), 0);
  table->Create(tables, u"t", u"", 0);
  // The table's rules before any cursor: nothing is written for them (the bytes below hold one
  // data comment), and a cursor created afterwards takes the same.
  std::vector<std::u16string> computed{u"left over"};
  std::vector<unsigned char> flags;
  QVMySQLDumpTableRowRules(table, computed, flags);
  EXPECT_EQ(computed, std::vector<std::u16string>{u""});
  EXPECT_EQ(flags, std::vector<unsigned char>{0});
  CQVRecordset* rows = nullptr;
  ASSERT_EQ(GetDumpRecordSet(&rows), 0);
  rows->Create(table, nullptr, 0);
  std::vector<std::u16string> cursorComputed;
  std::vector<unsigned char> cursorFlags;
  QVMySQLDumpRowRules(rows, cursorComputed, cursorFlags);
  EXPECT_EQ(cursorComputed, computed);
  EXPECT_EQ(cursorFlags, flags);
  rows->AddNew();
  CQVVariant value(u"7");
  rows->SetFieldValue(0, &value);
  EXPECT_EQ(rows->Update(1), 1);
  EXPECT_EQ(FreeDumpRecordSet(&rows), 0);

  // A foreign key that is no MySQL key is refused; the table is the script's.
  try {
    QVMySQLDumpAddForeignKey(table, nullptr);
    ADD_FAILURE() << "a null key was written";
  } catch (const CQVException& e) {
    EXPECT_EQ(e.GetErrNumber(), kWrongDatabaseType);
  }

  QVMySQLDumpFlush(script);
  QVMySQLDumpClose(script);
  EXPECT_EQ(FreeDumpTable(&table), 0);
  EXPECT_EQ(FreeDumpTableSet(&tables), 0);
  EXPECT_EQ(FreeDumpConnect(&script), 0);
  EXPECT_EQ(FreeDumpConnectInfo(&settings), 0);
  EXPECT_EQ(FreeDBTableInfo(&description), 0);

  EXPECT_EQ(ReadBytes(path), "-- File name: " + path +
                                 "\n-- Created by Ketterly Studio \n\n"
                                 "SET @a = 1;\n"
                                 "\n--\n-- Table structure for table `t`\n--\nCREATE TABLE `t` (`a` INT);\n" +
                                 raw +
                                 "\n--\n-- Dumping data for table `t`\n--\n\n"
                                 "INSERT INTO `t` (`a`) VALUES ('7');\n");
}

// Written in blocks, the statements reach the file a block at a time, and the host's bytes,
// Flush and Close still write everything pending: the file ends as the one written statement
// by statement.
TEST_F(DumpHostFunctions, StatementsWrittenInBlocks) {
  const auto write = [&](const std::string& path, bool blocks) {
    CQVDatabaseConnectionInfo* settings = nullptr;
    EXPECT_EQ(GetDumpConnectInfo(&settings), 0);
    settings->SetOutputFileName(W(path));
    settings->SetLineFeedChars(u"\n");
    CQVDatabaseConnection* script = nullptr;
    EXPECT_EQ(GetDumpConnect(&script), 0);
    script->Create(settings);
    QVMySQLDumpSetWriteInBlocks(script, blocks ? 1 : 0);
    QVMySQLDumpWriteQuery(script, u"SET @a = 1;");
    if (blocks) {
      EXPECT_EQ(ReadBytes(path).find("SET @a"), std::string::npos) << "written before its block";
    }
    const std::string raw = "-- bytes\n";
    QVMySQLDumpWriteBytes(script, raw.data(), raw.size());
    EXPECT_NE(ReadBytes(path).find("SET @a = 1;\n-- bytes\n"), std::string::npos);
    // More than a block of statements: the first blocks are in the file before the end.
    const std::u16string statement = u"SELECT '" + std::u16string(1000, u'x') + u"';";
    for (int i = 0; i < 3000; ++i) QVMySQLDumpWriteQuery(script, statement);
    const size_t before = ReadBytes(path).size();
    if (blocks) {
      EXPECT_GT(before, size_t{1} << 20);
      EXPECT_LT(before, 3000u * 1012u);
    }
    QVMySQLDumpWriteQuery(script, u"SET @b = 2;");
    QVMySQLDumpFlush(script);
    EXPECT_NE(ReadBytes(path).find("SET @b = 2;\n"), std::string::npos);
    QVMySQLDumpWriteQuery(script, u"SET @c = 3;");
    QVMySQLDumpClose(script);
    EXPECT_EQ(FreeDumpConnect(&script), 0);
    EXPECT_EQ(FreeDumpConnectInfo(&settings), 0);
    return ReadBytes(path);
  };
  // One path: the header names the file.
  const std::string one = write(dir_ / "script.sql", false);
  const std::string blocks = write(dir_ / "script.sql", true);
  EXPECT_GT(one.size(), 3000u * 1000u);
  EXPECT_TRUE(one == blocks) << "the scripts differ";
}

// What is not the dump writer's (null, the live engine's objects) is refused with "Wrong
// database type" before anything is written.
TEST_F(DumpHostFunctions, ObjectsOfTheLiveEngineAreRefused) {
  CQVDatabaseConnection* live = nullptr;
  ASSERT_EQ(GetDBConnect(&live), 0);
  CQVTableSet* liveTables = nullptr;
  ASSERT_EQ(GetDBTableSet(&liveTables), 0);
  CQVTable* liveTable = nullptr;
  ASSERT_EQ(GetDBTable(&liveTable), 0);
  const auto refused = [](const char* what, auto call) {
    try {
      call();
      ADD_FAILURE() << what << " was taken";
    } catch (const CQVException& e) {
      EXPECT_EQ(e.GetErrNumber(), kWrongDatabaseType) << what;
    }
  };
  for (CQVDatabaseConnection* connection : {live, static_cast<CQVDatabaseConnection*>(nullptr)}) {
    refused("QVMySQLDumpWriteQuery", [&] { QVMySQLDumpWriteQuery(connection, u"SELECT 1;"); });
    refused("QVMySQLDumpWriteBytes", [&] { QVMySQLDumpWriteBytes(connection, "x", 1); });
    refused("QVMySQLDumpFileHeaderText", [&] { QVMySQLDumpFileHeaderText(connection, u"f"); });
    refused("QVMySQLDumpTableStructureText", [&] { QVMySQLDumpTableStructureText(connection, u"t"); });
    refused("QVMySQLDumpFlush", [&] { QVMySQLDumpFlush(connection); });
    refused("QVMySQLDumpClose", [&] { QVMySQLDumpClose(connection); });
    refused("QVMySQLDumpGetDescription", [&] { QVMySQLDumpGetDescription(connection); });
  }
  refused("QVMySQLDumpAddTableDescription", [&] { QVMySQLDumpAddTableDescription(liveTables, nullptr); });
  refused("QVMySQLDumpAddForeignKey", [&] { QVMySQLDumpAddForeignKey(liveTable, nullptr); });
  refused("QVMySQLDumpTableRowRules", [&] {
    std::vector<std::u16string> computed;
    std::vector<unsigned char> flags;
    QVMySQLDumpTableRowRules(liveTable, computed, flags);
  });
  EXPECT_EQ(FreeDBTable(&liveTable), 0);
  EXPECT_EQ(FreeDBTableSet(&liveTables), 0);
  EXPECT_EQ(FreeDBConnect(&live), 0);
}

}  // namespace
