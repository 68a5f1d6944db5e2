// The read that chooses a SQLite table's types, over rowid ranges on several connections: it
// finds what one read on the source's connection finds (counts, extremes, the rows named in
// warnings), and it is not used where it could read another moment of the file (WAL mode) or
// where the rowid has no name left.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tools/qvconvert/sqlite_column_scan.h"
#include "tools/qvconvert/sqlite_scan_readers.h"

namespace {

class SqliteScanReadersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvconvert-scan-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (reader_) sqlite3_close(reader_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Makes the file by `sql` and opens it as the source does: read-only, inside a read transaction.
  sqlite3* Make(const std::string& sql) {
    path_ = dir_ + "/t.sqlite";
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
    EXPECT_EQ(sqlite3_open_v2(path_.c_str(), &reader_, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(reader_, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
    return reader_;
  }

  std::string dir_, path_;
  sqlite3* reader_ = nullptr;
};

// A field added to the stats needs its line in SqliteColumnScan::Merge and here.
static_assert(sizeof(SqliteColumnStats) == 168, "SqliteColumnScan::Merge and ExpectSame take every field");

void ExpectSame(const std::vector<SqliteColumnStats>& a, const std::vector<SqliteColumnStats>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE("column " + std::to_string(i));
    EXPECT_EQ(a[i].integers, b[i].integers);
    EXPECT_EQ(a[i].reals, b[i].reals);
    EXPECT_EQ(a[i].texts, b[i].texts);
    EXPECT_EQ(a[i].blobs, b[i].blobs);
    EXPECT_EQ(a[i].nulls, b[i].nulls);
    EXPECT_EQ(a[i].minInteger, b[i].minInteger);
    EXPECT_EQ(a[i].maxInteger, b[i].maxInteger);
    EXPECT_EQ(a[i].realIntegerDigits, b[i].realIntegerDigits);
    EXPECT_EQ(a[i].realScale, b[i].realScale);
    EXPECT_EQ(a[i].fractionalReals, b[i].fractionalReals);
    EXPECT_EQ(a[i].infiniteRows, b[i].infiniteRows);
    EXPECT_EQ(a[i].longestText, b[i].longestText);
    EXPECT_EQ(a[i].longestBytes, b[i].longestBytes);
    EXPECT_EQ(a[i].malformedTexts, b[i].malformedTexts);
    EXPECT_EQ(a[i].nonPlainTexts, b[i].nonPlainTexts);
    EXPECT_EQ(a[i].firstMalformedRow, b[i].firstMalformedRow);
    EXPECT_EQ(a[i].dates, b[i].dates);
    EXPECT_EQ(a[i].dateTimes, b[i].dateTimes);
    EXPECT_EQ(a[i].times, b[i].times);
    EXPECT_EQ(a[i].fractionDigits, b[i].fractionDigits);
  }
}

// 4,000 rows with gaps in the rowids; every kind of value in `v`, the infinities (more than a
// warning names) and malformed texts spread over all of the ranges, the longest text and the
// extremes in the last rows.
constexpr char kMixed[] =
    "CREATE TABLE t(id INTEGER PRIMARY KEY, v, r REAL, s TEXT);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
    "INSERT INTO t SELECT i * 3, CASE i % 9 "
    "  WHEN 0 THEN i * 7 - 20000 WHEN 1 THEN i / 8.0 WHEN 2 THEN 'Größe ' || i "
    "  WHEN 3 THEN date('2020-01-01', '+' || i || ' days') "
    "  WHEN 4 THEN '2020-01-01 10:00:00.' || substr('000000' || i, -(1 + i % 6)) "
    "  WHEN 5 THEN '12:34:56' WHEN 6 THEN randomblob(1 + i % 40) WHEN 7 THEN NULL "
    "  ELSE CASE WHEN i % 10 IN (3, 8) THEN CAST(x'c328' AS TEXT) ELSE 'x' END END, "
    "  CASE WHEN i % 97 = 0 THEN 9e999 * (1 - 2 * (i % 2)) ELSE i * 1.5 END, "
    "  CASE WHEN i = 3999 THEN hex(randomblob(200)) ELSE 'é' || i END FROM n;"
    "INSERT INTO t VALUES (9223372036854775807, 9223372036854775807, -1e300, NULL);"
    "CREATE TABLE small(x); INSERT INTO small SELECT id FROM t WHERE id < 300;";

TEST_F(SqliteScanReadersTest, RangesSideBySideFindWhatOneReadFinds) {
  sqlite3* db = Make(kMixed);
  const std::vector<std::string> columns = {"id", "v", "r", "s"};
  const std::vector<bool> digits = {true, true, false, true};
  auto readers = SqliteScanReaders::Open(db, path_, 4);
  ASSERT_NE(readers, nullptr);
  EXPECT_EQ(readers->Count(), 4u);
  for (const std::string condition : {"", "id % 2 = 1"}) {
    SCOPED_TRACE("condition: " + condition);
    const auto one = SqliteColumnScan::Scan(db, "t", columns, digits, true, condition);
    std::vector<SqliteColumnStats> parts;
    ASSERT_TRUE(readers->Scan(db, "t", columns, digits, condition, parts, 1));
    ExpectSame(parts, one);
    // The findings are really spread: infinities beyond the named ones, malformed texts.
    EXPECT_GT(one[2].infiniteRows.size(), 10u);
    EXPECT_GT(one[1].malformedTexts, 0);
    EXPECT_GT(one[3].nonPlainTexts, 0);
  }
  // A small table is read on the one connection.
  std::vector<SqliteColumnStats> untouched;
  EXPECT_FALSE(readers->Scan(db, "small", {"x"}, {true}, "", untouched));
  EXPECT_TRUE(untouched.empty());
}

TEST_F(SqliteScanReadersTest, ColumnsNamedLikeTheRowidLeaveItAnotherName) {
  sqlite3* db = Make(
      "CREATE TABLE a(rowid TEXT, oid INT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
      "INSERT INTO a SELECT CASE WHEN i % 5 = 0 THEN NULL ELSE 'r' || i END, i FROM n;"
      "CREATE TABLE b(rowid, _rowid_, oid);"
      "INSERT INTO b VALUES (1, 2, 3), (4, 5, 6);");
  auto readers = SqliteScanReaders::Open(db, path_, 3);
  ASSERT_NE(readers, nullptr);
  const std::vector<std::string> columns = {"rowid", "oid"};
  std::vector<SqliteColumnStats> parts;
  ASSERT_TRUE(readers->Scan(db, "a", columns, {true, true}, "", parts, 1));
  // Every row is read, those whose column "rowid" is NULL too.
  EXPECT_EQ(parts[0].nulls, 100);
  EXPECT_EQ(parts[0].texts, 400);
  ExpectSame(parts, SqliteColumnScan::Scan(db, "a", columns, {true, true}, true));
  std::vector<SqliteColumnStats> none;
  EXPECT_FALSE(readers->Scan(db, "b", {"rowid", "_rowid_", "oid"}, {true, true, true}, "", none, 1));
}

TEST_F(SqliteScanReadersTest, AWriterWaitingToCommitLeavesTheReadOnTheOneConnection) {
  sqlite3* db = Make("CREATE TABLE t(x); INSERT INTO t VALUES (1), (2);");
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; INSERT INTO t VALUES (3)", nullptr, nullptr, nullptr), SQLITE_OK);
  // The commit waits for the source's read to end: it takes the pending lock and gives up.
  EXPECT_EQ(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_BUSY);
  EXPECT_EQ(SqliteScanReaders::Open(db, path_, 4), nullptr);
  // Without the writer they begin, and see the file as the source does.
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  auto readers = SqliteScanReaders::Open(db, path_, 2);
  ASSERT_NE(readers, nullptr);
  std::vector<SqliteColumnStats> stats;
  ASSERT_TRUE(readers->Scan(db, "t", {"x"}, {true}, "", stats, 1));
  EXPECT_EQ(stats[0].integers, 2);
}

TEST_F(SqliteScanReadersTest, AFileInWalModeIsReadOnTheOneConnection) {
  sqlite3* db = Make("PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);");
  EXPECT_EQ(SqliteScanReaders::Open(db, path_, 4), nullptr);
}

}  // namespace
