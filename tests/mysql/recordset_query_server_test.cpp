// The statement cursor and the command against the real server.
#include "mysql/recordset_query.h"

#include <mysqld_error.h>

#include <gtest/gtest.h>

#include "base/format.h"

#include <string>

#include "core/enums.h"
#include "core/variant.h"
#include "mysql/command.h"
#include "tests/support/connection_support.h"

namespace {

using qvtest::Describe;
using qvtest::ErrorOf;
using qvtest::W;

// Gives each test a database of its own with a five-row table r and an open connection. The tests
// change or drop r freely, since SetUp builds it again for the next one.
class MySQLCursor : public ::testing::Test {
 protected:
  void SetUp() override {
    QV_REQUIRE_SERVER();
    db_ = std::make_unique<qvtest::ScratchDatabase>();
    settings_ = qvtest::ServerSettings(u"utf8mb4", db_->wname());
    // ErrorOf captures what the call throws and Describe turns it into text, so a failed
    // connection prints its error instead of a bare mismatch.
    ASSERT_EQ(Describe(ErrorOf([&] { connection_.Create(&settings_); })), "no exception");
    connection_.Execute(
        u"CREATE TABLE r (id INT PRIMARY KEY, d DECIMAL(10,2), t TEXT, b BLOB, "
        u"vb VARBINARY(10), n VARCHAR(10) NULL, dt DATETIME, tb TEXT COLLATE utf8mb4_bin)");
    // Row 1 fills the columns apart from n, which is NULL. Row 2 holds empty strings where later
    // rows hold NULL, so the two can be told apart. Rows 3 to 5 are there for moving and counting.
    connection_.Execute(
        u"INSERT INTO r VALUES (1, 2.50, 'one', 0x00ff00, 0x41, NULL, '2024-02-29 10:11:12', '\u00e9\U0001F600'),"
        u"(2, 0, 'two', '', '', 'n', NULL, 'y'), (3, 0, 'three', NULL, NULL, NULL, NULL, NULL),"
        u"(4, 0, 'four', NULL, NULL, NULL, NULL, NULL), (5, 0, 'five', NULL, NULL, NULL, NULL, NULL)");
  }

  // Copies the text out, because the next GetFieldValue call on the same cursor overwrites the
  // value behind the pointer. NULL becomes a visible mark, so it cannot be confused with an empty
  // string.
  std::u16string Text(CQVMySQLRecordsetQuery& q, int column) {
    const CQVVariant* v = q.GetFieldValue(column);
    return v->IsNull() ? u"<null>" : std::u16string(v->GetWideString());
  }

  // Members are destroyed in reverse order, so the connection goes before the settings it was
  // created from and before the scratch database it uses.
  std::unique_ptr<qvtest::ScratchDatabase> db_;
  CQVMySQLDatabaseConnectionInfo settings_;
  CQVMySQLDatabaseConnection connection_;
};

TEST_F(MySQLCursor, TypedValuesFromColumnMetadata) {
  CQVMySQLRecordsetQuery q;
  q.Create(&connection_, u"SELECT id, d, t, b, vb, n, dt, tb FROM r ORDER BY id", 0);
  EXPECT_EQ(q.GetDatabaseConnection(), &connection_);
  EXPECT_EQ(q.GetMySQL(), connection_.GetMySQL());
  EXPECT_EQ(q.GetRecordCount(), 5);
  EXPECT_EQ(q.GetFieldCount(), 8);
  ASSERT_EQ(q.GetEOF(), 0);

  EXPECT_EQ(q.GetFieldValue(0)->GetType(), DataTypeNumber);
  EXPECT_EQ(Text(q, 0), u"1");
  // A DECIMAL column of a modern server has field type 246, which has no name here.
  EXPECT_EQ(q.GetFieldValue(1)->GetType(), DataTypeString);
  EXPECT_EQ(Text(q, 1), u"2.50");
  EXPECT_EQ(q.GetFieldValue(2)->GetType(), DataTypeString);
  EXPECT_EQ(Text(q, 2), u"one");
  // A BLOB column comes as its bytes, zero bytes included.
  const CQVVariant* blob = q.GetFieldValue(3);
  EXPECT_EQ(blob->GetType(), DataTypeBinary);
  unsigned length = 0;
  const char* bytes = blob->GetData(length);
  // The length must be right before the three bytes are compared, as the next line builds a string
  // of exactly 3 bytes from the pointer.
  ASSERT_EQ(length, 3u);
  EXPECT_EQ(std::string(bytes, 3), std::string("\x00\xff\x00", 3));
  // A VARBINARY column comes as its bytes too, whatever they hold.
  EXPECT_EQ(q.GetFieldValue(4)->GetType(), DataTypeBinary);
  const char* vbBytes = q.GetFieldValue(4)->GetData(length);
  EXPECT_EQ(std::string(vbBytes, length), "A");
  // A NULL still carries the type of its column, so callers must test IsNull and not rely on the
  // type.
  EXPECT_TRUE(q.GetFieldValue(5)->IsNull());
  EXPECT_EQ(q.GetFieldValue(5)->GetType(), DataTypeString);
  EXPECT_EQ(q.GetFieldValue(6)->GetType(), DataTypeDateTime);
  EXPECT_EQ(Text(q, 6), u"2024-02-29 10:11:12");
  // A TEXT column of a binary collation is still text.
  EXPECT_EQ(q.GetFieldValue(7)->GetType(), DataTypeString);
  EXPECT_EQ(Text(q, 7), u"\u00e9\U0001F600");

  // Every call returns the one slot, holding the column asked for last.
  CQVVariant* first = q.GetFieldValue(0);
  CQVVariant* second = q.GetFieldValue(2);
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::u16string(first->GetWideString()), u"one");

  ASSERT_EQ(q.MoveNext(), 1);
  // Row 2 stores '' in the BLOB: length 0, yet not NULL.
  EXPECT_EQ(q.GetFieldValue(3)->GetLength(), 0u);
  EXPECT_FALSE(q.GetFieldValue(3)->IsNull());
  EXPECT_EQ(Text(q, 5), u"n");
  // The row has columns 0 to 7, so 8 and -1 are the nearest indexes outside it. The first eight
  // characters, "number 7", are compared so that the message wording does not matter.
  EXPECT_EQ(Describe(ErrorOf([&] { q.GetFieldValue(8); })).substr(0, 8), "number 7");
  EXPECT_EQ(Describe(ErrorOf([&] { q.GetFieldValue(-1); })).substr(0, 8), "number 7");
}

// Every byte value of a BINARY or VARBINARY column reaches the value unchanged (decoded as
// UTF-8 text, bytes from 0x80 up were lost).
TEST_F(MySQLCursor, BinaryAndVarbinaryKeepEveryByte) {
  connection_.Execute(u"CREATE TABLE bytes (id INT PRIMARY KEY, vb VARBINARY(256), b BINARY(4))");
  std::u16string hex;
  // Two digits per byte, zero padded, so 10 becomes "0A". Without the padding the digits would no
  // longer pair up and the 256 bytes would shift.
  for (unsigned i = 0; i < 256; ++i) hex += qv::Format(u"%02X", i);
  // The second value fills BINARY(4) exactly, so its final zero byte is data and not padding added
  // by the server.
  connection_.Execute(u"INSERT INTO bytes VALUES (1, 0x" + hex + u", 0xFF80C300)");
  CQVMySQLRecordsetQuery q;
  q.Create(&connection_, u"SELECT vb, b FROM bytes", 0);
  ASSERT_EQ(q.GetEOF(), 0);
  std::string all;
  for (unsigned i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  unsigned length = 0;
  const CQVVariant* vb = q.GetFieldValue(0);
  EXPECT_EQ(vb->GetType(), DataTypeBinary);
  const char* vbBytes = vb->GetData(length);
  EXPECT_EQ(std::string(vbBytes, length), all);
  // The first column has to be checked before this call, since it reuses the same value slot.
  const CQVVariant* b = q.GetFieldValue(1);
  EXPECT_EQ(b->GetType(), DataTypeBinary);
  const char* bBytes = b->GetData(length);
  EXPECT_EQ(std::string(bBytes, length), std::string("\xff\x80\xc3\x00", 4));
}

TEST_F(MySQLCursor, Moving) {
  CQVMySQLRecordsetQuery q;
  q.Create(&connection_, u"SELECT id FROM r ORDER BY id", 1);
  // Positions count from 1: a freshly created cursor already stands on its first row.
  EXPECT_EQ(q.GetAbsolutePos(), 1);
  EXPECT_EQ(q.MoveOffset(2), 1);
  EXPECT_EQ(Text(q, 0), u"3");
  EXPECT_EQ(q.GetAbsolutePos(), 3);
  EXPECT_EQ(q.MoveOffset(-1), 1);
  EXPECT_EQ(Text(q, 0), u"2");
  EXPECT_EQ(q.MoveOffset(0), 1);
  EXPECT_EQ(Text(q, 0), u"2");
  // From position 2 an offset of 3 reaches position 5, the last row.
  EXPECT_EQ(q.MoveOffset(3), 1);
  EXPECT_EQ(Text(q, 0), u"5");
  // Moving back by MovePrev is refused and leaves the cursor on row 5. Had it moved to row 4, the
  // MoveNext below would land on row 5 and return 1. Going back is done with a negative MoveOffset
  // or MoveFirst.
  EXPECT_EQ(q.MovePrev(), 0);
  EXPECT_EQ(q.MoveNext(), 0);
  EXPECT_EQ(q.GetEOF(), 1);
  EXPECT_EQ(Describe(ErrorOf([&] { q.GetFieldValue(0); })).substr(0, 8), "number 7");
  EXPECT_EQ(q.MoveFirst(), 1);
  EXPECT_EQ(q.GetEOF(), 0);
  EXPECT_EQ(Text(q, 0), u"1");
  EXPECT_EQ(q.MoveOffset(10), 0);
  EXPECT_EQ(q.GetEOF(), 1);
  // Back from past the end: the position counts the rows moved over (five), not the failed move.
  EXPECT_EQ(q.GetAbsolutePos(), 5);
  // Counted from 5, the offset of -3 gives position 2, and the end-of-rows state is cleared.
  EXPECT_EQ(q.MoveOffset(-3), 1);
  EXPECT_EQ(q.GetEOF(), 0);
  EXPECT_EQ(q.GetAbsolutePos(), 2);
  EXPECT_EQ(Text(q, 0), u"2");

  CQVMySQLRecordsetQuery empty;
  empty.Create(&connection_, u"SELECT id FROM r WHERE id > 100", 0);
  EXPECT_EQ(empty.GetEOF(), 1);
  EXPECT_EQ(empty.GetRecordCount(), 0);
  EXPECT_EQ(empty.GetFieldCount(), 1);
  // With no rows there is no first row to go to, so the result is 0 and not an exception; the
  // column count is known all the same.
  EXPECT_EQ(empty.MoveFirst(), 0);
}

TEST_F(MySQLCursor, KeepResultBothWays) {
  CQVMySQLRecordsetQuery rerun;
  CQVMySQLRecordsetQuery kept;
  // Descending order puts a newly added highest id in front, so the first row alone shows whether
  // the statement was run again.
  rerun.Create(&connection_, u"SELECT id FROM r ORDER BY id DESC", 0);
  kept.Create(&connection_, u"SELECT id FROM r ORDER BY id DESC", 1);
  connection_.Execute(u"INSERT INTO r (id) VALUES (6)");
  // Keep result 0: going back runs the statement again and sees the new row.
  EXPECT_EQ(rerun.MoveFirst(), 1);
  EXPECT_EQ(Text(rerun, 0), u"6");
  EXPECT_EQ(rerun.GetRecordCount(), 6);
  // Keep result 1: going back rewinds the rows already fetched.
  kept.MoveNext();
  // The cursor stood on id 4 after MoveNext; rewinding returns it to id 5, and the inserted id 6
  // stays unseen.
  EXPECT_EQ(kept.MoveFirst(), 1);
  EXPECT_EQ(Text(kept, 0), u"5");
  EXPECT_EQ(kept.GetRecordCount(), 5);

  // Running again fails when the statement no longer works.
  connection_.Execute(u"DROP TABLE r");
  auto error = ErrorOf([&] { rerun.MoveFirst(); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrNumber(), -6);
  EXPECT_EQ(error->GetErrCode(), ER_NO_SUCH_TABLE);
  // The failed run leaves no result behind, which the count reports as -1. The kept cursor below
  // still rewinds, since it does not need the dropped table.
  EXPECT_EQ(rerun.GetRecordCount(), -1);
  EXPECT_EQ(kept.MoveFirst(), 1);
}

TEST_F(MySQLCursor, StatementsWithoutRowsAreRefused) {
  CQVMySQLRecordsetQuery q;
  auto error = ErrorOf([&] { q.Create(&connection_, u"UPDATE r SET t = 'x' WHERE id = 1", 0); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrNumber(), -6);
  // The server accepted the UPDATE, so its code is 0: the refusal comes from there being no result
  // set. In the next case the server itself reports a parse error and its code is passed on.
  EXPECT_EQ(error->GetErrCode(), 0);
  error = ErrorOf([&] { q.Create(&connection_, u"SELECT FROM", 0); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrCode(), ER_PARSE_ERROR);
  EXPECT_EQ(q.GetRecordCount(), -1);
  // The cursor can be created again on a working statement.
  q.Create(&connection_, u"SELECT COUNT(*) FROM r", 0);
  EXPECT_EQ(Text(q, 0), u"5");
}

TEST_F(MySQLCursor, CommandReportsAffectedRows) {
  CQVMySQLCommand command;
  EXPECT_EQ(command.GetDatabaseConnection(), nullptr);
  // Without Create the command has no connection, and this is reported as number 8 before any
  // statement could be sent.
  EXPECT_EQ(Describe(ErrorOf([&] { command.ExecuteSQL(u"SELECT 1"); })).substr(0, 8), "number 8");
  command.Create(&connection_);
  EXPECT_EQ(command.GetDatabaseConnection(), &connection_);
  EXPECT_EQ(command.GetMySQL(), connection_.GetMySQL());
  EXPECT_EQ(command.ExecuteSQL(u"UPDATE r SET t = 'changed' WHERE id IN (1, 2, 3)"), 3u);
  // The count is of rows changed, not rows matched: the three rows already hold the text, so the
  // same statement now gives 0.
  EXPECT_EQ(command.ExecuteSQL(u"UPDATE r SET t = 'changed' WHERE id IN (1, 2, 3)"), 0u);
  EXPECT_EQ(command.ExecuteSQL(u"INSERT INTO r (id) VALUES (10), (11)"), 2u);
  // The rows above id 3 are 4 and 5 from SetUp and 10 and 11 from the insert, so four go and ids 1
  // to 3 remain for the last check.
  EXPECT_EQ(command.ExecuteSQL(u"DELETE FROM r WHERE id > 3"), 4u);
  // An empty statement is rejected with number 7, whereas a statement the server rejects, as
  // below, gives -6 and the server's own code.
  EXPECT_EQ(Describe(ErrorOf([&] { command.ExecuteSQL(u""); })).substr(0, 8), "number 7");
  auto error = ErrorOf([&] { command.ExecuteSQL(u"UPDATE nowhere SET x = 1"); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->GetErrNumber(), -6);
  EXPECT_EQ(error->GetErrCode(), ER_NO_SUCH_TABLE);
  // The lock was released on the failure: another statement goes through.
  EXPECT_EQ(command.ExecuteSQL(u"UPDATE r SET t = 'again' WHERE id = 1"), 1u);

  CQVMySQLRecordsetQuery q;
  // Given a cursor, the command leaves the rows in it. The last argument is 1, as for a cursor
  // that keeps its result.
  command.ExecuteSQL(u"SELECT t FROM r ORDER BY id", &q, 1);
  EXPECT_EQ(q.GetRecordCount(), 3);
  EXPECT_EQ(Text(q, 0), u"again");
}

}  // namespace
