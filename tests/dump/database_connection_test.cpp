/*
 * Tests a connection that writes SQL statements to a file instead of sending them to a server.
 * Create opens the file, and its database name decides the mode: an empty name starts a new file,
 * with a header if comments are on, while a given name continues an existing file without one.
 * Statement calls then append UTF-8 text with the chosen line feed, and the tests read the file
 * back right after a call because nothing may be left waiting in memory. The later tests cover
 * failing writes, refused opens and destruction after an error.
 */
#include "dump/database_connection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/database_info.h"
#include "dump/database_connection_info.h"
#include "platform/message_box.h"
#include "tests/dump/dump_support.h"

namespace {

using qvtest::ErrNumberOf;
using qvtest::FileCauseOf;
using qvtest::ReadBytes;
using qvtest::W;

// These causes are the file layer's own numbers, not errno values: in Linux errno, 13 means
// permission denied.
constexpr int kDiskFull = 13;
constexpr int kSharingViolation = 11;

class DumpConnection : public qvtest::DumpTest {};

TEST_F(DumpConnection, HeaderWithEitherLineFeed) {
  struct Case {
    const char16_t* lineFeed;
    const char* eol;
  };
  // Both passes use the same path. The empty database name empties the file on opening, so the
  // second pass does not see bytes of the first.
  for (const Case c : {Case{u"\r\n", "\r\n"}, Case{u"\n", "\n"}}) {
    const std::string path = Path("header.sql");
    CQVMySQLDumpDatabaseConnection dump;
    // The arguments are the database name, the path, the line feed, the quote names flag and the
    // comments flag.
    dump.Create(u"", W(path), c.lineFeed, 1, 1);
    const std::string eol = c.eol;
    EXPECT_EQ(ReadBytes(path), "-- File name: " + path + eol + "-- Created by Ketterly Studio " + eol + eol)
        << "line feed of " << eol.size() << " characters";
  }
}

TEST_F(DumpConnection, NoHeaderWithCommentsOff) {
  CQVMySQLDumpDatabaseConnection dump;
  dump.Create(u"", WPath("plain.sql"), u"\r\n", 1, 0);
  EXPECT_EQ(ReadBytes(Path("plain.sql")), "");
}

TEST_F(DumpConnection, DatabaseStatements) {
  struct Case {
    int quoteNames;
    const char16_t* name;
    const char* create;  // what NewDB writes
    const char* drop;    // what DeleteDB writes
  };
  // With the flag at 0 a name still gets backquotes if it has blanks or punctuation, consists of
  // digits alone or holds non-ASCII letters, so the flag affects only plain names such as shop.
  const Case cases[] = {
      {1, u"shop", "CREATE DATABASE `shop`;\r\nUSE `shop`;\r\n\r\n", "DROP DATABASE IF EXISTS `shop`;\r\n"},
      {0, u"shop", "CREATE DATABASE shop;\r\nUSE shop;\r\n\r\n", "DROP DATABASE IF EXISTS shop;\r\n"},
      // A backquote in a name is written twice.
      {1, u"a`b", "CREATE DATABASE `a``b`;\r\nUSE `a``b`;\r\n\r\n", "DROP DATABASE IF EXISTS `a``b`;\r\n"},
      // Without quoting, only plain words go in bare: anything else could change the statement.
      {0, u"x; DROP DATABASE y", "CREATE DATABASE `x; DROP DATABASE y`;\r\nUSE `x; DROP DATABASE y`;\r\n\r\n",
       "DROP DATABASE IF EXISTS `x; DROP DATABASE y`;\r\n"},
      {0, u"2024", "CREATE DATABASE `2024`;\r\nUSE `2024`;\r\n\r\n", "DROP DATABASE IF EXISTS `2024`;\r\n"},
      {0, u"\u00e9t\u00e9", "CREATE DATABASE `\xc3\xa9t\xc3\xa9`;\r\nUSE `\xc3\xa9t\xc3\xa9`;\r\n\r\n",
       "DROP DATABASE IF EXISTS `\xc3\xa9t\xc3\xa9`;\r\n"},
  };
  for (const auto& c : cases) {
    const std::string path = Path("db.sql");
    CQVMySQLDumpDatabaseConnection dump;
    dump.Create(u"", W(path), u"\r\n", c.quoteNames, 0);
    // Statements land in the file in the order of the calls, so the expected text is the drop
    // followed by the create.
    dump.DeleteDB(c.name, 0);
    dump.NewDB(c.name);
    EXPECT_EQ(ReadBytes(path), std::string(c.drop) + c.create) << c.create;
    // Stays 0 even though NewDB has just written this name, so the result says nothing about
    // statements already in the file.
    EXPECT_EQ(dump.ExistDB(c.name), 0);
  }
}

TEST_F(DumpConnection, SelectDBWritesUseAndAnEmptyLine) {
  CQVMySQLDumpDatabaseConnection dump;
  dump.Create(u"", WPath("use.sql"), u"\n", 1, 0);
  dump.SelectDB(u"other");
  EXPECT_EQ(ReadBytes(Path("use.sql")), "USE `other`;\n\n");
  // SelectDB writes the statement and also records the name, so the settings handed out by the
  // connection follow it.
  EXPECT_EQ(dump.GetDatabaseConnectionInfo()->GetDatabaseName(), u"other");
}

TEST_F(DumpConnection, StatementsAreUtf8) {
  CQVMySQLDumpDatabaseConnection dump;
  dump.Create(u"", WPath("utf8.sql"), u"\r\n", 1, 0);
  dump.WriteQuery(u"SELECT '\u00e9';");
  // U+1F600 as a surrogate pair in the wide text: one four-byte sequence in the file.
  dump.WriteQuery(u"SELECT '\U0001F600';");
  // U+20AC takes the three bytes E2 82 AC. Together with the statements before it, the file holds
  // sequences of one to four bytes.
  dump.WriteQuery(u"SELECT '\u20ac';");
  EXPECT_EQ(ReadBytes(Path("utf8.sql")),
            "SELECT '\xc3\xa9';\r\nSELECT '\xf0\x9f\x98\x80';\r\nSELECT '\xe2\x82\xac';\r\n");
}

TEST_F(DumpConnection, DatabaseNameAppendsWithoutHeaderEmptyNameTruncates) {
  const std::string path = Path("append.sql");
  qvtest::WriteBytes(path, "-- earlier run\r\n");
  {
    CQVMySQLDumpDatabaseConnection dump;
    // Comments are on, but the given name selects continuing, so no header is written after the
    // earlier run.
    dump.Create(u"shop", W(path), u"\r\n", 1, 1);
    EXPECT_EQ(ReadBytes(path), "-- earlier run\r\n") << "opening to continue writes nothing";
    dump.WriteQuery(u"TRUNCATE TABLE `t`;");
  }
  EXPECT_EQ(ReadBytes(path), "-- earlier run\r\nTRUNCATE TABLE `t`;\r\n");
  {
    // The connection above must be destroyed before this one opens the path, because a file that
    // is still held is refused.
    CQVMySQLDumpDatabaseConnection dump;
    dump.Create(u"", W(path), u"\r\n", 1, 0);
  }
  EXPECT_EQ(ReadBytes(path), "");
}

TEST_F(DumpConnection, CreateThroughSettings) {
  CQVMySQLDumpDatabaseConnectionInfo settings;
  settings.SetOutputFileName(WPath("settings.sql"));
  settings.SetLineFeedChars(u"\n");
  settings.SetVersionNew(0);
  settings.SetInsertComments(0);
  CQVMySQLDumpDatabaseConnection dump;
  dump.Create(&settings);
  dump.NewDB(u"shop");
  // VersionNew 0 in the settings switches quoting off, which is why the names appear bare.
  EXPECT_EQ(ReadBytes(Path("settings.sql")), "CREATE DATABASE shop;\nUSE shop;\n\n");
  EXPECT_EQ(dump.GetQuoteNames(), 0);
  EXPECT_EQ(dump.GetInsertComments(), 0);
  EXPECT_EQ(dump.GetLineFeedChars(), u"\n");
  EXPECT_EQ(dump.GetConnectionString(), WPath("settings.sql"));
  // A null settings pointer is rejected with error 7, the same number as a bad line feed.
  EXPECT_EQ(ErrNumberOf([&] { dump.Create(static_cast<CQVDatabaseConnectionInfo*>(nullptr)); }), 7);
}

TEST_F(DumpConnection, SettingsBuiltFromTheConnection) {
  CQVMySQLDumpDatabaseConnection dump;
  dump.Create(u"shop", WPath("s.sql"), u"\n", 0, 1);
  // Create got separate arguments here, so the connection has to build the settings object itself
  // from what it was given.
  CQVDatabaseConnectionInfo* first = dump.GetDatabaseConnectionInfo();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetDBType(), 3);
  EXPECT_EQ(first->GetDatabaseName(), u"shop");
  EXPECT_EQ(first->GetOutputFileName(), WPath("s.sql"));
  EXPECT_EQ(first->GetLineFeedChars(), u"\n");
  EXPECT_EQ(first->GetVersionNew(), 0);
  EXPECT_EQ(first->GetInsertComments(), 1);
  // A settings object built on its own starts with the user root; one built by the connection has
  // an empty user.
  EXPECT_EQ(first->GetUserName(), u"");
  EXPECT_EQ(first->GetUserPass(), u"");
}

TEST_F(DumpConnection, EachDatabaseStartsAnEmptyDescription) {
  CQVMySQLDumpDatabaseConnection dump;
  // Called before Create: the record count and the special symbols need no open file.
  EXPECT_EQ(dump.GetRecordsCountTable(nullptr, RoleSource, nullptr), 0);
  EXPECT_EQ(dump.GetSpecialSymbols(), u"|'\"\\:/*<>");
  dump.Create(u"", WPath("d.sql"), u"\r\n", 1, 0);
  CQVDatabaseInfo* first = dump.GetDatabaseInfo(0, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetGarbageSymbols(), u"|'\"\\:/*<>");
  EXPECT_EQ(first->GetGarbageReplace(), u"_");
  dump.NewDB(u"shop");
  CQVDatabaseInfo* info = dump.GetDatabaseInfo(1, 1);
  // The description starts over after NewDB, so it has no tables at this point.
  EXPECT_EQ(info->GetTableCount(), 0);
  std::vector<std::u16string>* charSets = info->GetSupportedCharSets();
  ASSERT_NE(charSets, nullptr);
  // The count is checked before the list is indexed, and the ASSERT stops the test so that index
  // 22 cannot run past the end of a shorter list.
  ASSERT_EQ(charSets->size(), 34u);
  EXPECT_EQ(charSets->front(), u"armscii8");
  EXPECT_EQ((*charSets)[22], u"latin1");
  EXPECT_EQ(charSets->back(), u"utf8");
  // Asking again refills the list instead of growing it.
  EXPECT_EQ(dump.GetDatabaseInfo(0, 0)->GetSupportedCharSets()->size(), 34u);
}

TEST_F(DumpConnection, LineFeedMustBreakTheLine) {
  CQVMySQLDumpDatabaseConnection dump;
  dump.Create(u"", WPath("lf.sql"), u"\r\n", 1, 0);
  // Only an actual line break passes: "\r\n" and "\n" are accepted elsewhere, while an empty text,
  // a lone carriage return, a blank and "\n" with text before it are refused.
  for (const char16_t* bad : {u"", u"\r", u" ", u";\n"})
    EXPECT_EQ(ErrNumberOf([&] { dump.Create(u"", WPath("other.sql"), bad, 1, 1); }), 7);
  // The refused Create left the open file and its settings alone.
  dump.WriteQuery(u"SELECT 1;");
  EXPECT_EQ(ReadBytes(Path("lf.sql")), "SELECT 1;\r\n");
  struct stat st;
  // The line feed is checked before the new path is opened, so the refused call did not even
  // create the file.
  EXPECT_NE(::stat(Path("other.sql").c_str(), &st), 0);
}

TEST_F(DumpConnection, LineBreaksInNamesStayInsideTheComment) {
  CQVMySQLDumpDatabaseConnection dump;
  dump.Create(u"", WPath("c.sql"), u"\r\n", 1, 1);
  // The carriage return and the line feed each become one blank, which gives the two blanks after
  // t. Left as they were, the rest of the name would start a line of its own and be run as a
  // statement when the dump is loaded.
  EXPECT_EQ(dump.CommentText(143, u"t\r\nDROP DATABASE x; --"),
            u"\r\n--\r\n-- Table structure for table `t  DROP DATABASE x; --`\r\n--\r\n");
  // A backslash and n in a name are two characters of the name, not a line break.
  EXPECT_EQ(dump.CommentText(144, u"a\\nb"), u"\r\n--\r\n-- Dumping data for table `a\\nb`\r\n--\r\n");
}

// Every statement, row statements included, is in the file when its operation returns: a
// file error belongs to the operation that caused it.
TEST_F(DumpConnection, EveryStatementIsInTheFileWhenItsOperationReturns) {
  const std::string path = Path("rows.sql");
  CQVMySQLDumpDatabaseConnection dump;
  dump.Create(u"", W(path), u"\n", 1, 0);
  dump.WriteRowQuery(u"INSERT INTO `t` (`a`) VALUES (1);");
  EXPECT_EQ(ReadBytes(path), "INSERT INTO `t` (`a`) VALUES (1);\n");
  // Zero pending bytes confirms that the row statement was not held back in a buffer for a later
  // write.
  EXPECT_EQ(dump.GetFile().GetPendingSize(), 0u);
  // The callback appends the statement to the string it receives; the connection adds the line
  // feed.
  dump.WriteRowStatement([](std::string& out) { out += "INSERT INTO `t` (`a`) VALUES (2);"; });
  dump.WriteQuery(u"TRUNCATE TABLE `u`;");
  const std::string before =
      "INSERT INTO `t` (`a`) VALUES (1);\nINSERT INTO `t` (`a`) VALUES (2);\nTRUNCATE TABLE `u`;\n";
  EXPECT_EQ(ReadBytes(path), before);
  // A statement larger than a block goes whole.
  const std::u16string row(CQVMySQLDumpOutputFile::kBlockSize + 10, u'x');
  dump.WriteRowQuery(row);
  // The row is plain ASCII, so one character is one byte, and the extra 1 is the single "\n" after
  // it.
  EXPECT_EQ(ReadBytes(path).size(), before.size() + row.size() + 1);
  dump.Close();
  EXPECT_EQ(ErrNumberOf([&] { dump.WriteQuery(u"SELECT 1;"); }), 8) << "closed";
}

// A pipe has no end to move to: the continuing form of Create writes where it stands.
TEST_F(DumpConnection, ContinuesIntoAPipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    CQVMySQLDumpDatabaseConnection dump;
    // Opens the write end of the pipe again through its path, which works on Linux. The given name
    // selects continuing, so no header precedes the statement although comments are on.
    dump.Create(u"shop", W("/proc/self/fd/" + std::to_string(fds[1])), u"\n", 1, 1);
    dump.WriteQuery(u"SELECT 1;");
    dump.Close();
  }
  ::close(fds[1]);
  char buffer[64] = {};
  // Both write ends are closed by now, so if nothing had been written the read would return 0
  // instead of waiting forever. The short statement fits into the pipe's buffer, so writing it
  // before this read does not block.
  const ssize_t n = ::read(fds[0], buffer, sizeof buffer - 1);
  ::close(fds[0]);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "SELECT 1;\n");
}

TEST_F(DumpConnection, DiskFullIsNeverASilentSuccess) {
  {
    // The header is the first write.
    CQVMySQLDumpDatabaseConnection dump;
    // /dev/full can be opened, but writes to it fail for lack of space, so the failure comes from
    // the header and not from the open.
    EXPECT_EQ(FileCauseOf([&] { dump.Create(u"", u"/dev/full", u"\r\n", 1, 1); }), kDiskFull);
  }
  {
    CQVMySQLDumpDatabaseConnection dump;
    // With comments off Create has nothing to write and succeeds, which leaves NewDB as the first
    // call to fail.
    dump.Create(u"", u"/dev/full", u"\r\n", 1, 0);
    EXPECT_EQ(FileCauseOf([&] { dump.NewDB(u"shop"); }), kDiskFull);
    // The file is broken from here on: nothing after the lost bytes reports success.
    EXPECT_EQ(FileCauseOf([&] { dump.DeleteDB(u"shop", 0); }), kDiskFull);
    EXPECT_EQ(FileCauseOf([&] { dump.WriteRowQuery(u"INSERT INTO `t` VALUES (1);"); }), kDiskFull);
    // Close reports the failure too, so a caller who looks only at the end result still learns
    // that the file is incomplete.
    EXPECT_EQ(FileCauseOf([&] { dump.Close(); }), kDiskFull);
  }
  {
    // A row statement fails in the call that writes it; the file stays broken after that.
    CQVMySQLDumpDatabaseConnection dump;
    // Comments are on, but the given name suppresses the header, so Create succeeds and the row
    // statement is the first write.
    dump.Create(u"shop", u"/dev/full", u"\r\n", 1, 1);
    EXPECT_EQ(FileCauseOf([&] { dump.WriteRowQuery(u"INSERT INTO `t` VALUES (1);"); }), kDiskFull);
    EXPECT_EQ(FileCauseOf([&] { dump.Flush(); }), kDiskFull);
    EXPECT_EQ(FileCauseOf([&] { dump.Close(); }), kDiskFull);
  }
}

// Kept outside the test because the message box handler is a plain function and cannot capture a
// local list.
std::vector<std::u16string> shownMessages;
void RecordMessage(HWND, const char16_t* text, const char16_t*) { shownMessages.emplace_back(text); }

// Destruction cannot throw: nothing is left to write there, since every statement went to
// the file in its own call, and a failure already thrown is not shown a second time.
TEST_F(DumpConnection, FailureAtDestructionIsNotShownAgain) {
  // The list outlives a single test, so it is emptied before the handler is set.
  shownMessages.clear();
  QVSetMessageBoxHandler(RecordMessage);
  {
    CQVMySQLDumpDatabaseConnection dump;
    dump.Create(u"shop", u"/dev/full", u"\r\n", 1, 1);
    EXPECT_EQ(FileCauseOf([&] { dump.WriteRowQuery(u"INSERT INTO `t` VALUES (1);"); }), kDiskFull);
  }
  {
    CQVMySQLDumpDatabaseConnection dump;
    dump.Create(u"", u"/dev/full", u"\r\n", 1, 0);
    EXPECT_EQ(FileCauseOf([&] { dump.NewDB(u"shop"); }), kDiskFull);
  }
  // Takes the recorder out again so that later tests in the same process do not run with it.
  QVSetMessageBoxHandler(nullptr);
  EXPECT_EQ(shownMessages.size(), 0u);
}

TEST_F(DumpConnection, OpenFailuresCarryTheFileCause) {
  CQVMySQLDumpDatabaseConnection dump;
  // Cause 2 or 3 is accepted when a new file is to be made in an absent folder; the continuing
  // form below must give exactly 3.
  const int missingFolder = FileCauseOf([&] { dump.Create(u"", WPath("no/such/dump.sql"), u"\r\n", 1, 1); });
  EXPECT_TRUE(missingFolder == 3 || missingFolder == 2) << missingFolder;
  EXPECT_TRUE(FileCauseOf([&] { dump.Create(u"shop", WPath("no/dump.sql"), u"\r\n", 1, 1); }) == 3);
  // After two failed opens there is no file to write to, so the statement fails with 8, the same
  // number as after Close.
  EXPECT_EQ(ErrNumberOf([&] { dump.WriteQuery(u"SELECT 1;"); }), 8) << "no file after a failed open";

  const std::string path = Path("held.sql");
  CQVMySQLDumpDatabaseConnection first;
  first.Create(u"", W(path), u"\r\n", 1, 0);
  first.NewDB(u"shop");
  CQVMySQLDumpDatabaseConnection second;
  // Both forms of Create are refused while the first connection holds the file. The emptying form
  // must find this out before it truncates, or the statements already written would be lost.
  EXPECT_EQ(FileCauseOf([&] { second.Create(u"", W(path), u"\r\n", 1, 1); }), kSharingViolation);
  EXPECT_EQ(FileCauseOf([&] { second.Create(u"shop", W(path), u"\r\n", 1, 1); }), kSharingViolation);
  // The refused openers neither emptied nor wrote the held file.
  first.DeleteDB(u"old", 0);
  EXPECT_EQ(ReadBytes(path), "CREATE DATABASE `shop`;\r\nUSE `shop`;\r\n\r\nDROP DATABASE IF EXISTS `old`;\r\n");
  first.Close();
  // Closing the first connection releases the file, and the same second object can open it despite
  // its two failed attempts.
  second.Create(u"shop", W(path), u"\r\n", 1, 1);
}

TEST_F(DumpConnection, FileErrorMessages) {
  CQVMySQLDumpDatabaseConnection dump;
  // Catches the exception by hand because number, code and text of the same error are checked
  // together.
  try {
    dump.Create(u"", u"/dev/full", u"\r\n", 1, 1);
    FAIL() << "no exception";
  } catch (const CQVMySQLException& e) {
    // For a file error the number is -1 and the cause is in the error code, so code that looks at
    // the number alone cannot tell a full disk from a held file.
    EXPECT_EQ(e.GetErrNumber(), -1);
    EXPECT_EQ(e.GetErrCode(), kDiskFull);
    EXPECT_EQ(e.GetErrString(), u"The disk is full");
  }
}

}  // namespace
