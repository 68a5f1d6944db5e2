// The dump row cursor: the row statements it writes, byte for byte, and its modes.
#include "dump/recordset.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/variant.h"
#include "dump/database_connection.h"
#include "dump/table.h"
#include "dump/table_set.h"
#include "mysql/field_info.h"
#include "mysql/table_info.h"
#include "tests/dump/dump_support.h"
#include "tests/support/values.h"

namespace {

using qvtest::Bytes;
using qvtest::Text;

using qvtest::ErrNumberOf;
using qvtest::ReadBytes;
using qvtest::W;

// The fixture keeps a chain in which each object is created from the raw pointer of the one
// before: connection, table set, table, cursor. The members are declared in that order, so they
// are destroyed in reverse and the cursor goes before the table and connection it was made from.
// The temporary folder belongs to the base class and outlives them.
class DumpRows : public qvtest::DumpTest {
 protected:
  // A table people(id INT, name VARCHAR, note VARCHAR DEFAULT 'none', data BLOB) in a dump with
  // the given settings, and a cursor on it.
  void Open(int quoteNames, int insertComments) {
    path_ = Path("rows.sql");
    dump_ = std::make_unique<CQVMySQLDumpDatabaseConnection>();
    dump_->Create(u"", W(path_), u"\r\n", quoteNames, insertComments);
    set_ = std::make_unique<CQVMySQLDumpTableSet>();
    set_->Create(dump_.get());
    CQVMySQLTableInfo table;
    table.SetName(u"people");
    table.SetCharSet(u"");
    table.SetTableType(u"");
    // The literals decay to const char16_t*, which gives the four tuples one type, as a braced
    // list in a range-for needs.
    for (auto [name, type, def] : {std::tuple{u"id", u"int(11)", u""}, std::tuple{u"name", u"varchar(40)", u""},
                                   std::tuple{u"note", u"varchar(10)", u"none"}, std::tuple{u"data", u"blob", u""}}) {
      auto column = std::make_unique<CQVMySQLFieldInfo>(name, type, u"", def, 1, u"");
      // An empty def means no default at all, told by a null pointer. That is why unset id, name
      // and data come out as NULL below, while note comes out as 'none'.
      if (!*def) column->SetDefault(static_cast<CQVVariant*>(nullptr), u"");
      table.AddField(std::move(column));
    }
    set_->AddTableEx(&table, 1);
    table_ = std::make_unique<CQVMySQLDumpTable>();
    table_->Create(set_.get(), u"people", u"", 0);
    // Taken before the cursor is created, so the data comment that comes with the cursor counts as
    // new text. There is no Flush here: the CREATE TABLE text must be in the file by now, or the
    // first Written() would return it too.
    seen_ = ReadBytes(path_).size();
    rows_ = std::make_unique<CQVMySQLDumpRecordset>();
    rows_->Create(table_.get(), nullptr, 0);
  }
  // Returns the bytes added since the previous call, or since Open for the first one, and moves
  // seen_ to the end of the file. Flush comes first so that text the connection may still hold is
  // in the file when it is read.
  std::string Written() {
    dump_->Flush();
    const std::string all = ReadBytes(path_);
    std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }

  std::string path_;
  size_t seen_ = 0;
  std::unique_ptr<CQVMySQLDumpDatabaseConnection> dump_;
  std::unique_ptr<CQVMySQLDumpTableSet> set_;
  std::unique_ptr<CQVMySQLDumpTable> table_;
  std::unique_ptr<CQVMySQLDumpRecordset> rows_;
};

TEST_F(DumpRows, SingleRowWithEveryValueKind) {
  Open(1, 1);
  EXPECT_EQ(Written(), "\r\n--\r\n-- Dumping data for table `people`\r\n--\r\n\r\n");
  ASSERT_EQ(rows_->AddNew(), 1);
  CQVVariant id = Text(u"5", DataTypeNumber), name = Text(u"O'Brien"), none, data = Bytes("\x0a\xff");
  // The value stays null and just gets a type. Set explicitly, it is written as NULL and wins over
  // the column default 'none'.
  none.SetType(DataTypeString);
  EXPECT_EQ(rows_->SetFieldValue(0, &id), 1);
  EXPECT_EQ(rows_->SetFieldValue(u"name", &name), 1);
  EXPECT_EQ(rows_->SetFieldValue(u"note", &none), 1);
  EXPECT_EQ(rows_->SetFieldValue(3, &data), 1);
  EXPECT_EQ(rows_->Update(1), 1);
  EXPECT_EQ(Written(), "INSERT INTO `people` (`id`,`name`,`note`,`data`) VALUES (5,'O\\'Brien',NULL,0x0aff);\r\n");
  // Update closes the row; another one needs a new AddNew.
  EXPECT_EQ(rows_->IsEditMode(), 0);
}

TEST_F(DumpRows, UnsetValuesTakeTheColumnDefaultAndLineBreaksAreEscaped) {
  Open(0, 0);
  EXPECT_EQ(Written(), "") << "no data comment with comments off";
  rows_->AddNew();
  // The last character is a surrogate pair in UTF-16 and must come out as one four-byte UTF-8
  // sequence, f0 9f 98 80. The line break becomes the four characters \r\n within the literal.
  CQVVariant text = Text(u"two\r\nlines \u00e9\U0001F600");
  rows_->SetFieldValue(1, &text);
  rows_->Update(1);
  // Quote names off: the row statements keep their backquotes.
  EXPECT_EQ(
      Written(),
      "INSERT INTO `people` (`id`,`name`,`note`,`data`) VALUES (NULL,'two\\r\\nlines \xc3\xa9\xf0\x9f\x98\x80','none',NULL);\r\n");
}

TEST_F(DumpRows, BulkOfThreeRowsIsOneStatement) {
  Open(1, 0);
  std::vector<std::vector<CQVVariant>> rows(3, std::vector<CQVVariant>(4));
  std::vector<CQVVariant*> entries;
  for (auto& row : rows) {
    // AddBulk writes the column defaults into the caller's four values, so the test's own values
    // are assigned after it.
    EXPECT_EQ(rows_->AddBulk(row.data()), 1);
    entries.push_back(row.data());
  }
  EXPECT_EQ(rows[0][2].GetWideString(), std::u16string(u"none")) << "defaults filled in";
  rows[0][0] = Text(u"1", DataTypeNumber);
  rows[1][0] = Text(u"2", DataTypeNumber);
  rows[1][1] = Text(u"b");
  rows[2][0] = Text(u"3", DataTypeNumber);
  // A blob that is empty but not null is written as '', since 0x without digits would be no value.
  rows[2][3] = Bytes("");
  rows_->SetEntries(entries);
  EXPECT_EQ(rows_->Update(1), 1);
  EXPECT_EQ(Written(),
            "INSERT INTO `people` (`id`,`name`,`note`,`data`) VALUES (1,NULL,'none',NULL),(2,'b','none',NULL),"
            "(3,NULL,'none','');\r\n");
  // A bulk with no pending rows writes nothing.
  rows_->ClearEntries();
  // AddBulk by itself queues no row: Update writes the rows given to SetEntries, and those were
  // just cleared.
  rows_->AddBulk(rows[0].data());
  EXPECT_EQ(rows_->Update(1), 1);
  EXPECT_EQ(Written(), "");
}

// A value still holding a computed default (CURRENT_TIMESTAMP) is no value a server stores:
// it is written DEFAULT, in any letter case, one row or a bulk. A text column whose default is
// that word keeps it as text.
TEST_F(DumpRows, ComputedDefaultIsWrittenAsDefault) {
  Open(1, 0);
  CQVMySQLTableInfo table;
  qvtest::FillStampsTable(table, u"");
  set_->AddTableEx(&table, 1);
  CQVMySQLDumpTable stamps;
  stamps.Create(set_.get(), u"stamps", u"", 0);
  CQVMySQLDumpRecordset cursor;
  cursor.Create(&stamps, nullptr, 0);
  // Called to move seen_ past the CREATE TABLE text of stamps; the result is not needed.
  Written();

  CQVVariant one = Text(u"1", DataTypeNumber), two = Text(u"2", DataTypeNumber);
  CQVVariant lower = Text(u"current_timestamp", DataTypeDateTime);
  CQVVariant fixed = Text(u"2020-01-02 03:04:05", DataTypeDateTime);
  ASSERT_EQ(cursor.AddNew(), 1);
  // Just id is set, so the other three columns keep their defaults: at and made are written
  // DEFAULT, word as quoted text.
  cursor.SetFieldValue(0, &one);
  ASSERT_EQ(cursor.Update(1), 1);
  ASSERT_EQ(cursor.AddNew(), 1);
  cursor.SetFieldValue(0, &two);
  cursor.SetFieldValue(1, &fixed);
  ASSERT_EQ(cursor.Update(1), 1);
  EXPECT_EQ(Written(),
            "INSERT INTO `stamps` (`id`,`at`,`made`,`word`) VALUES (1,DEFAULT,DEFAULT,'CURRENT_TIMESTAMP');\r\n"
            "INSERT INTO `stamps` (`id`,`at`,`made`,`word`) VALUES (2,'2020-01-02 03:04:05',DEFAULT,"
            "'CURRENT_TIMESTAMP');\r\n");

  std::vector<std::vector<CQVVariant>> rows(2, std::vector<CQVVariant>(4));
  std::vector<CQVVariant*> entries;
  for (auto& row : rows) {
    cursor.AddBulk(row.data());
    entries.push_back(row.data());
  }
  rows[0][0] = Text(u"3", DataTypeNumber);
  rows[1][0] = Text(u"4", DataTypeNumber);
  // Replaces the default that AddBulk filled in by the same word in lower case.
  rows[1][1] = lower;
  cursor.SetEntries(entries);
  ASSERT_EQ(cursor.Update(1), 1);
  EXPECT_EQ(Written(),
            "INSERT INTO `stamps` (`id`,`at`,`made`,`word`) VALUES (3,DEFAULT,DEFAULT,'CURRENT_TIMESTAMP'),"
            "(4,DEFAULT,DEFAULT,'CURRENT_TIMESTAMP');\r\n");
}

TEST_F(DumpRows, ModesAndUnsupportedOperations) {
  Open(1, 0);
  CQVVariant v = Text(u"x");
  // Outside a row begun by AddNew or AddBulk, setting a value and updating both fail with number
  // 4.
  EXPECT_EQ(ErrNumberOf([&] { rows_->SetFieldValue(0, &v); }), 4);
  EXPECT_EQ(ErrNumberOf([&] { rows_->Update(1); }), 4);
  rows_->AddNew();
  rows_->SetFieldValue(1, &v);
  // Update(0) discards the row and leaves edit mode, so the next SetFieldValue fails with 4 again.
  EXPECT_EQ(rows_->Update(0), 0) << "dropped";
  EXPECT_EQ(ErrNumberOf([&] { rows_->SetFieldValue(0, &v); }), 4);
  EXPECT_EQ(Written(), "");
  rows_->AddNew();
  // A row is open here, so the 7 is about the column: an unknown name and an index past the four
  // columns give the same number.
  EXPECT_EQ(ErrNumberOf([&] { rows_->SetFieldValue(u"ghost", &v); }), 7);
  EXPECT_EQ(ErrNumberOf([&] { rows_->SetFieldValue(9, &v); }), 7);
  // The cursor just writes: moving, editing, deleting and sorting are refused with number 1.
  EXPECT_EQ(ErrNumberOf([&] { rows_->MoveNext(); }), 1);
  EXPECT_EQ(ErrNumberOf([&] { rows_->MoveFirst(); }), 1);
  EXPECT_EQ(ErrNumberOf([&] { rows_->MovePrev(); }), 1);
  EXPECT_EQ(ErrNumberOf([&] { rows_->MoveOffset(1); }), 1);
  EXPECT_EQ(ErrNumberOf([&] { rows_->Edit(); }), 1);
  EXPECT_EQ(ErrNumberOf([&] { rows_->DeleteRecord(); }), 1);
  EXPECT_EQ(ErrNumberOf([&] { rows_->SetSort(0, 1); }), 1);
  EXPECT_EQ(ErrNumberOf([&] { rows_->SetSort(u"id", 1); }), 1);
  EXPECT_EQ(rows_->GetEOF(), 1);
  EXPECT_EQ(rows_->GetRecordCount(), 0);
  EXPECT_EQ(rows_->GetNextRecordset(table_.get(), nullptr, 1), 0);
  EXPECT_EQ(rows_->GetFieldCount(), 4);
  EXPECT_EQ(rows_->GetTable(), table_.get());
  EXPECT_EQ(rows_->GetTableSet(), set_.get());
  EXPECT_EQ(rows_->GetDatabaseConnection(), dump_.get());
  // The 'x' went away with the dropped row; in the new row name is unset and has no default.
  EXPECT_EQ(rows_->GetFieldValue(u"name")->IsNull(), true);
}

// With the file size capped, the Update whose statement does not fit throws (the disk-full
// cause), every Update before it has its whole statement in the file, and none after it
// reports success. Run in a child: the cap belongs to the process.
TEST_F(DumpRows, CappedFileSizeFailsTheUpdateThatDoesNotFit) {
  Open(1, 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 0;
    try {
      // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that
      // the dump can turn into an exception.
      std::signal(SIGXFSZ, SIG_IGN);
      const size_t start = ReadBytes(path_).size();
      const rlim_t cap = static_cast<rlim_t>(start + 2000);
      const struct rlimit limit { cap, cap };
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(10);
      int failedAt = -1;
      size_t whole = start;
      for (int i = 0; i < 100; ++i) {
        CQVVariant name = Text(u"a row of some length, to fill the capped file soon");
        rows_->AddNew();
        rows_->SetFieldValue(1, &name);
        try {
          // The file is read after Update without a Flush, so a reported success must mean that
          // the statement is already in the file.
          if (rows_->Update(1) != 1) code = 11;
          if (failedAt >= 0) code = 12;  // a success after the failure
          whole = ReadBytes(path_).size();
          const std::string text = ReadBytes(path_);
          if (text.empty() || text.back() != '\n') code = 13;  // ends mid-statement
        } catch (const CQVMySQLException& e) {
          // Number -1 with cause 13 is the one accepted failure. The loop goes on after it, so
          // later Updates must fail in the same way.
          if (e.GetErrNumber() != -1 || e.GetErrCode() != 13) code = 14;
          if (failedAt < 0) failedAt = i;
        }
      }
      if (failedAt <= 0) code = 15;                           // never failed, or failed before anything fitted
      // One statement here takes 130 bytes, so 15 fit into the 2000 (1950) and the sixteenth
      // fails. The unused rest is less than one statement, well within the 200 allowed.
      if (whole + 200 < static_cast<size_t>(cap)) code = 16;  // the failure came late
    } catch (...) {
      code = 17;
    }
    ::_exit(code);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Tells a normal exit from death by a signal. The exit status then names the check that failed,
  // 10 to 17. The child leaves through _exit, so it runs no destructors and does not remove the
  // folder it shares with the parent.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
