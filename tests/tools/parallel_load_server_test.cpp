// Rows written over several target sessions at once, in bounded transactions, and dumps read
// on several threads: the copies and scripts are those of a single writer, byte for byte.
#include <gtest/gtest.h>
#include <mysql.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/enums.h"
#include "base/text.h"
#include "engine/exception.h"
#include "mysql/connection_functions.h"
#include "tests/support/files.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_server.h"
#include "tests/support/tool_run.h"
#include "tools/qvconvert/database_url.h"
#include "core/table.h"
#include "tools/qvconvert/live_target.h"
#include "tools/qvconvert/parallel_table_writer.h"
#include "tools/qvconvert/progress.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/writer_pool.h"

namespace {

using qvtest::Client;
using qvtest::Query;
using qvtest::QvconvertBinary;
using qvtest::ReadBytes;
using qvtest::TempDir;
using qvtest::Url;

// The exit code of a command line; its error output goes to *err.
int Shell(const std::string& command, std::string* err = nullptr) {
  const qvtest::RunResult run = qvtest::Shell(command);
  if (err) *err = run.err;
  return run.exitCode;
}

// The script without the comment lines that name its file and the times of the run.
std::string WithoutRunLines(const std::string& script) {
  std::string out;
  size_t at = 0;
  while (at < script.size()) {
    size_t end = script.find('\n', at);
    end = end == std::string::npos ? script.size() : end + 1;
    const std::string line = script.substr(at, end - at);
    if (line.rfind("-- File name:", 0) != 0 && line.rfind("-- Started on", 0) != 0 &&
        line.rfind("-- Dump completed on", 0) != 0)
      out += line;
    at = end;
  }
  return out;
}

// The checksum of a table alone (CHECKSUM TABLE also names the table).
std::string Checksum(MYSQL* db, const std::string& table) {
  const std::string row = Query(db, "CHECKSUM TABLE " + table);
  const size_t bar = row.find('|');
  return bar == std::string::npos ? row : row.substr(bar + 1);
}

// Rows in the order a scan of the table gives them (for a table without a key: the order
// they were written in), as one digest, and the table's checksum.
std::string Digest(MYSQL* db, const std::string& table, const std::string& columns) {
  return Query(db, "SELECT COUNT(*), MD5(GROUP_CONCAT(CONCAT_WS('/', " + columns + ") SEPARATOR '|')) FROM " + table) +
         Checksum(db, table);
}

class ParallelLoad : public ::testing::Test {
 protected:
  // Restored after each test: the tests after it do not inherit its passwords.
  qvtest::ScopedEnvironment env_;
  void SetUp() override {
    QV_REQUIRE_SERVER();
    env_.Set("MYSQL_PWD", qvtest::Server().password);
    env_.Set("QV_SOURCE_PASSWORD", qvtest::Server().password);
    env_.Set("QV_TARGET_PASSWORD", qvtest::Server().password);
    db_ = qvtest::ConnectRaw();
    ASSERT_NE(db_, nullptr);
    mysql_set_character_set(db_, "utf8mb4");
  }
  void TearDown() override {
    if (db_) mysql_close(db_);
  }
  MYSQL* db_ = nullptr;
};

// A MySQL source of a large keyed table (read in key ranges), a keyed table with a unique
// secondary key, a table without a key whose rows repeat, and an empty table: copied with
// --jobs 8 (two writers a table) and small chunks and bulks, every table holds the source's rows; the keyless one
// even in the source's order.
TEST_F(ParallelLoad, CopyOverFourWritersKeepsEveryRowAndTheOrderOfKeylessTables) {
  qvtest::ScratchDatabase source("qvpsrc"), copied("qvpcopy");
  const std::string s = "`" + source.name() + "`.";
  qvtest::RawExec(db_, "USE `" + source.name() + "`");
  qvtest::RawExec(db_, "CREATE TABLE " + s +
                           "big (id INT NOT NULL PRIMARY KEY, grp INT NOT NULL, name VARCHAR(60), "
                           "note TEXT, data VARBINARY(40), KEY grp (grp)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
  qvtest::RawExec(db_, "INSERT INTO " + s +
                           "big SELECT seq, seq % 97, CONCAT('Größe ', seq, ' 東京 😀'), "
                           "IF(seq % 3 = 0, NULL, REPEAT('n\\t\\'\\\\', seq % 5)), UNHEX(SHA2(seq, 224)) "
                           "FROM seq_1_to_30000");
  qvtest::RawExec(db_, "CREATE TABLE " + s +
                           "uniq (id BIGINT NOT NULL PRIMARY KEY, code VARCHAR(20) NOT NULL, "
                           "UNIQUE KEY code (code)) ENGINE=InnoDB");
  qvtest::RawExec(db_, "INSERT INTO " + s + "uniq SELECT seq * 7, CONCAT('c', seq) FROM seq_1_to_5000");
  qvtest::RawExec(db_, "CREATE TABLE " + s + "heap (a INT, b VARCHAR(10)) ENGINE=InnoDB");
  qvtest::RawExec(db_, "INSERT INTO " + s +
                           "heap SELECT 5000 - seq, IF(seq % 4 = 0, NULL, CHAR(65 + seq % 26)) "
                           "FROM seq_1_to_5000");
  qvtest::RawExec(db_, "INSERT INTO " + s + "heap SELECT a, b FROM " + s + "heap LIMIT 100");
  qvtest::RawExec(db_, "CREATE TABLE " + s + "none (id INT PRIMARY KEY) ENGINE=InnoDB");

  std::string err;
  ASSERT_EQ(Shell(QvconvertBinary() + " copy " + Url(source.name()) + " " + Url(copied.name()) +
                      " --jobs 8 --chunk 1000 --bulk 50 --quiet",
                  &err),
            0)
      << err;
  const std::string c = "`" + copied.name() + "`.";
  EXPECT_EQ(Digest(db_, c + "big", "id, grp, name, note, HEX(data)"),
            Digest(db_, s + "big", "id, grp, name, note, HEX(data)"));
  EXPECT_EQ(Query(db_, "SELECT COUNT(*) FROM " + c + "big"), "30000|\n");
  // One table alone gets every writer.
  qvtest::ScratchDatabase alone("qvpalone");
  ASSERT_EQ(Shell(QvconvertBinary() + " copy " + Url(source.name()) + " " + Url(alone.name()) +
                      " --tables big --jobs 4 --chunk 500 --bulk 20 --quiet",
                  &err),
            0)
      << err;
  EXPECT_EQ(Digest(db_, "`" + alone.name() + "`.big", "id, grp, name, note, HEX(data)"),
            Digest(db_, s + "big", "id, grp, name, note, HEX(data)"));
  EXPECT_EQ(Query(db_, "SELECT COUNT(*), SUM(id), MD5(GROUP_CONCAT(code ORDER BY id)) FROM " + c + "uniq"),
            Query(db_, "SELECT COUNT(*), SUM(id), MD5(GROUP_CONCAT(code ORDER BY id)) FROM " + s + "uniq"));
  // No ORDER BY: the scan order of a table without a key is the order its rows were written.
  EXPECT_EQ(Query(db_, "SELECT COUNT(*), MD5(GROUP_CONCAT(CONCAT_WS('/', a, IFNULL(b, 'N')) SEPARATOR '|')) FROM " + c +
                           "heap"),
            Query(db_, "SELECT COUNT(*), MD5(GROUP_CONCAT(CONCAT_WS('/', a, IFNULL(b, 'N')) SEPARATOR '|')) FROM " + s +
                           "heap"));
  EXPECT_EQ(Query(db_, "SELECT COUNT(*) FROM " + c + "none"), "0|\n");
  // The loading sessions' checks are back on for what follows the rows: the secondary keys
  // are there as the source has them.
  EXPECT_EQ(Query(db_, "SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = '" + copied.name() +
                           "' AND TABLE_NAME IN ('big', 'uniq') AND INDEX_NAME <> 'PRIMARY'"),
            "2|\n");
}

// Values that LOAD DATA reads specially (tabs, line feeds, backslashes, NUL, the text \N, empty
// text), bytes of every value, characters beyond the BMP, NULLs, a latin1 column and a
// generated column arrive byte for byte through LOAD DATA LOCAL INFILE (the test server
// allows local_infile: checked first), with one writer and with three.
TEST_F(ParallelLoad, LoadDataKeepsEveryByte) {
  ASSERT_EQ(Query(db_, "SELECT @@local_infile"), "1|\n") << "the test server's default changed";
  qvtest::ScratchDatabase source("qvplsrc");
  const std::string s = "`" + source.name() + "`.";
  // The seq_ tables are the current database's.
  qvtest::RawExec(db_, "USE `" + source.name() + "`");
  qvtest::RawExec(db_, "USE `" + source.name() + "`");
  qvtest::RawExec(db_, "CREATE TABLE " + s +
                           "v (id BIGINT UNSIGNED NOT NULL PRIMARY KEY, t TEXT, c VARCHAR(20), "
                           "l VARCHAR(20) CHARACTER SET latin1, b VARBINARY(300), bl BLOB, d DECIMAL(20,6), "
                           "dt DATETIME(6), e ENUM('a','b\tc'), g INT AS (id * 2) VIRTUAL, j JSON) "
                           "DEFAULT CHARSET=utf8mb4");
  qvtest::RawExec(
      db_,
      "INSERT INTO " + s +
          "v (id, t, c, l, b, bl, d, dt, e, j) VALUES "
          "(1, 'tab\there\nline\\back', '\\N', 'Ünï', X'00090A5C4E0D', X'', -12345678901234.5, "
          "'2024-02-29 23:59:59.999999', 'b\tc', '{\"k\": \"\\\\t\"}'), "
          "(2, '', '', '', X'', NULL, 0, '0000-00-00 00:00:00', 'a', NULL), "
          "(3, NULL, NULL, NULL, NULL, X'FF', NULL, NULL, NULL, '[]'), "
          "(18446744073709551615, CONCAT(CONVERT(X'F09F9880' USING utf8mb4), ' 東京 \\0 nul'), 'x', 'é', X'FFFE', X'00', 999.000001, "
          "'1000-01-01 00:00:00', 'a', '1')");
  qvtest::RawExec(db_, "INSERT INTO " + s +
                           "v (id, t, b) SELECT seq + 10, CONCAT('row\t', seq), "
                           "UNHEX(SHA2(seq, 256)) FROM seq_1_to_3000");
  const std::string columns = "id, HEX(t), HEX(c), HEX(l), HEX(b), HEX(bl), d, dt, HEX(e), g, HEX(j)";
  const std::string before = Digest(db_, s + "v", columns);
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    qvtest::ScratchDatabase copied("qvplcopy");
    const long long loadsBefore = std::atoll(Query(db_, "SHOW GLOBAL STATUS LIKE 'Com_load'").substr(9).c_str());
    std::string err;
    ASSERT_EQ(Shell(QvconvertBinary() + " copy " + Url(source.name()) + " " + Url(copied.name()) + " --jobs " + jobs +
                        " --chunk 500 --quiet",
                    &err),
              0)
        << err;
    EXPECT_EQ(Digest(db_, "`" + copied.name() + "`.v", columns), before);
    const long long loadsAfter = std::atoll(Query(db_, "SHOW GLOBAL STATUS LIKE 'Com_load'").substr(9).c_str());
    EXPECT_GT(loadsAfter, loadsBefore) << "the rows did not go through LOAD DATA";
  }
}

// Which of the four bulks of the writer test below the target holds: "1 3" for the first and
// the third, "part" when a bulk is there only in part. The fourth bulk is 31-39 and 1, a key of
// the first, which is 1-10.
std::string BulksOnTarget(MYSQL* db, const std::string& table) {
  std::istringstream counts(Query(db,
                                  "SELECT COUNT(IF(id = 1, 1, NULL)), COUNT(IF(id BETWEEN 2 AND 10, 1, NULL)), "
                                  "COUNT(IF(id BETWEEN 11 AND 20, 1, NULL)), "
                                  "COUNT(IF(id BETWEEN 21 AND 30, 1, NULL)), "
                                  "COUNT(IF(id BETWEEN 31 AND 39, 1, NULL)) FROM " +
                                      table));
  int one = 0, first = 0, second = 0, third = 0, fourth = 0;
  char bar = 0;
  counts >> one >> bar >> first >> bar >> second >> bar >> third >> bar >> fourth;
  std::string bulks;
  for (const auto& [number, rows, whole] :
       {std::tuple{"1", first, 9}, {"2", second, 10}, {"3", third, 10}, std::tuple{"4", fourth, 9}}) {
    if (rows != 0 && rows != whole) return "part";
    if (rows) bulks += (bulks.empty() ? "" : " ") + std::string(number);
  }
  // The shared key is there with one of its two bulks, never alone.
  return one == ((first ? 1 : 0) + (fourth ? 1 : 0)) ? bulks : "part";
}

// The writer itself, over live sessions, through the cursor and through LOAD DATA LOCAL
// INFILE: a refused row ends the table, named with the server's message (a LOAD DATA that the
// server takes with a warning is rolled back to its savepoint and its rows go through the
// cursor, which finds the refused row as for an INSERT), and the transaction it was in is
// rolled back; transactions committed before it keep their rows. So with the loading checks
// off, where InnoDB loads the empty table in bulk and a refused statement undoes every row
// its transaction wrote to the table (the rows of the refused bulk alone would have committed).
TEST_F(ParallelLoad, WriterFailureRollsBackItsOpenTransactionOnly) {
  qvtest::ScratchDatabase target("qvpwrite");
  qvtest::RawExec(db_, "CREATE TABLE `" + target.name() + "`.t (id INT NOT NULL PRIMARY KEY, v VARCHAR(10))");
  DatabaseUrl url = DatabaseUrl::Parse(Url(target.name()));
  url.SetPassword(qvtest::Server().password);
  auto settings = LiveTarget::Settings(url);
  LiveSession first(settings.get()), second(settings.get());
  WriterPool pool({&first, &second});
  Progress progress(false, 1, 0);
  EngineObject<CQVTable> table = first.NewTable();
  table->Create(first.GetTableSet(), u"t", u"", 0);

  struct Case {
    const char* name;
    long long transactionBytes;
    size_t writers;
    bool unchecked;  // the foreign-key and unique checks off while the rows load
    // After a duplicate key in the fourth bulk: the rows of the transactions committed
    // before. Bulks that one LOAD DATA statement takes together share a transaction, and
    // which bulks those are depends on how far the caller is ahead: the path of LOAD DATA
    // may leave any of these.
    std::vector<std::string> cursorLeaves, loadLeaves;
  };
  const std::vector<std::string> any = {"0|\n", "10|\n", "20|\n", "30|\n"};
  const Case cases[] = {
      {"one transaction", 1LL << 30, 1, false, {"0|\n"}, {"0|\n"}},
      {"a transaction per bulk", 1, 1, false, {"30|\n"}, any},
      // The other writer may have taken and committed up to three bulks: the refused one is
      // the fourth or, where the writer of the first wrote it last, the first.
      {"two writers, one transaction each", 1LL << 30, 2, false, any, any},
      {"one transaction, checks off", 1LL << 30, 1, true, {"0|\n"}, {"0|\n"}},
      {"a transaction per bulk, checks off", 1, 1, true, {"30|\n"}, any},
      {"two writers, checks off", 1LL << 30, 2, true, any, any},
  };
  for (bool load : {false, true})
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.name) + (load ? ", LOAD DATA" : ", cursor"));
      // A table emptied by TRUNCATE is empty as a new one is (InnoDB loads it in bulk).
      qvtest::RawExec(db_, "TRUNCATE TABLE `" + target.name() + "`.t");
      ParallelTableWriter::Limits limits;
      limits.bulkRows = 10;
      limits.columns = 2;
      limits.transactionBytes = k.transactionBytes;
      limits.writers = k.writers;
      limits.table = table->GetTableInfo();
      limits.loadData = load;
      limits.uncheckedTable = k.unchecked;
      bool thrown = false;
      try {
        ParallelTableWriter writer(pool, u"t", limits, progress);
        EXPECT_EQ(writer.Writers(), k.writers);
        for (int b = 0; b < 4; ++b) {
          ParallelTableWriter::Bulk& bulk = writer.NextBulk();
          for (int r = 0; r < 10; ++r) {
            // The fourth bulk repeats a key of the first.
            const int id = b == 3 && r == 9 ? 1 : b * 10 + r + 1;
            bulk.rows[r][0].SetWideString(qv::Utf8ToUtf16(std::to_string(id)), DataTypeNumber);
            bulk.rows[r][1].SetWideString(u"v\t\\", DataTypeString);
          }
          bulk.count = 10;
          bulk.bytes = 100;
          writer.Send();
        }
        writer.Finish();
      } catch (const ToolError& e) {
        // The refused row is named: the repeated key.
        thrown = true;
        EXPECT_EQ(std::string(e.what()).rfind("the row (id=1) was refused: ", 0), 0u) << e.what();
      }
      EXPECT_TRUE(thrown);
      const std::string left = Query(db_, "SELECT COUNT(*) FROM `" + target.name() + "`.t");
      const std::vector<std::string>& allowed = load ? k.loadLeaves : k.cursorLeaves;
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), left), allowed.end()) << left;
      // Nothing of the failing bulk's transaction stays: bulks are there whole or not at all,
      // and one writer refuses the fourth. The values are whole.
      const std::string bulks = BulksOnTarget(db_, "`" + target.name() + "`.t");
      EXPECT_NE(bulks, "part");
      EXPECT_FALSE(bulks.find('1') != std::string::npos && bulks.find('4') != std::string::npos) << bulks;
      if (k.writers == 1) {
        EXPECT_EQ(bulks.find('4'), std::string::npos) << bulks;
      }
      EXPECT_EQ(Query(db_, "SELECT COUNT(*) FROM `" + target.name() + "`.t WHERE v <> 'v\t\\\\'"), "0|\n");
      // The sessions are back with the checks they had.
      for (LiveSession* session : {&first, &second})
        EXPECT_EQ(qvtest::Query(QVMySQLGetHandle(session->GetConnection()),
                                "SELECT @@SESSION.UNIQUE_CHECKS, @@SESSION.FOREIGN_KEY_CHECKS"),
                  "1|1|\n");
    }
  // The sessions are back in the pool, usable for the next table.
  EXPECT_NE(pool.TryTake(), nullptr);
}

// A streamed table (new and empty, an AUTO_INCREMENT key, loaded with the checks off): its
// bulks go in one LOAD DATA statement over one session, whatever the writers asked for, and
// every value arrives whole. A value the server takes only with a warning, or one that cannot go
// as text, leaves nothing of the table written: the writer ends with StreamRefused (the caller
// then writes the rows again) and takes back the rows it had counted.
TEST_F(ParallelLoad, StreamedTableGoesInOneStatementOrNotAtAll) {
  qvtest::ScratchDatabase target("qvpstream");
  const std::string t = "`" + target.name() + "`.t";
  qvtest::RawExec(db_, "CREATE TABLE " + t +
                           " (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, v VARCHAR(30), n INT) "
                           "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4");
  DatabaseUrl url = DatabaseUrl::Parse(Url(target.name()));
  url.SetPassword(qvtest::Server().password);
  auto settings = LiveTarget::Settings(url);
  LiveSession first(settings.get()), second(settings.get());
  WriterPool pool({&first, &second});
  EngineObject<CQVTable> table = first.NewTable();
  table->Create(first.GetTableSet(), u"t", u"", 0);
  // The LOAD DATA statements the two sessions ran so far.
  auto loads = [&] {
    long long sum = 0;
    for (LiveSession* session : {&first, &second}) {
      const std::string row =
          qvtest::Query(QVMySQLGetHandle(session->GetConnection()), "SHOW SESSION STATUS LIKE 'Com_load'");
      sum += std::atoll(row.substr(row.find('|') + 1).c_str());
    }
    return sum;
  };
  enum class Bad { None, Warned, Binary };
  const struct {
    const char* name;
    Bad bad;
  } cases[] = {{"every value whole", Bad::None},
               {"a number the server truncates with a warning", Bad::Warned},
               {"bytes for a text column", Bad::Binary}};
  constexpr int kBulks = 30, kRows = 100;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    qvtest::RawExec(db_, "TRUNCATE TABLE " + t);
    ParallelTableWriter::Limits limits;
    limits.bulkRows = kRows;
    limits.columns = 3;
    // Not streamed, every bulk would be a transaction (and a statement) of its own.
    limits.transactionBytes = 1;
    limits.writers = 2;
    limits.table = table->GetTableInfo();
    limits.uncheckedTable = true;
    limits.streamed = true;
    Progress progress(false, 1, 0);
    const long long loadsBefore = loads();
    bool refused = false;
    try {
      ParallelTableWriter writer(pool, u"t", limits, progress);
      EXPECT_EQ(writer.Writers(), 1u);
      for (int b = 0; b < kBulks; ++b) {
        ParallelTableWriter::Bulk& bulk = writer.NextBulk();
        for (int r = 0; r < kRows; ++r) {
          const std::u16string id = qv::Utf8ToUtf16(std::to_string(b * kRows + r + 1));
          bulk.rows[r][0].SetWideString(id, DataTypeNumber);
          bulk.rows[r][1].SetWideString(u"v\t\\\n" + id, DataTypeString);
          bulk.rows[r][2].SetWideString(id, DataTypeNumber);
          if (b == 20 && r == 50 && k.bad == Bad::Warned) bulk.rows[r][2].SetWideString(u"12abc", DataTypeNumber);
          if (b == 20 && r == 50 && k.bad == Bad::Binary) bulk.rows[r][1].SetBinary("x", 1, DataTypeBinary);
        }
        bulk.count = kRows;
        bulk.bytes = 30 * kRows;
        writer.Send();
      }
      writer.Finish();
    } catch (const ParallelTableWriter::StreamRefused&) {
      refused = true;
    }
    EXPECT_EQ(refused, k.bad != Bad::None);
    if (k.bad == Bad::None) {
      EXPECT_EQ(Query(db_, "SELECT COUNT(*), SUM(id), SUM(n = id), SUM(v = CONCAT('v\\t\\\\\\n', id)) FROM " + t),
                "3000|4501500|3000|3000|\n");
      EXPECT_EQ(loads() - loadsBefore, 1);
      EXPECT_EQ(progress.GetRows(), kBulks * kRows);
    } else {
      EXPECT_EQ(Query(db_, "SELECT COUNT(*) FROM " + t), "0|\n");
      EXPECT_EQ(progress.GetRows(), 0);
    }
    // The sessions are back with their checks on.
    for (LiveSession* session : {&first, &second})
      EXPECT_EQ(qvtest::Query(QVMySQLGetHandle(session->GetConnection()),
                              "SELECT @@SESSION.UNIQUE_CHECKS, @@SESSION.FOREIGN_KEY_CHECKS"),
                "1|1|\n");
  }
  EXPECT_NE(pool.TryTake(), nullptr);
}

// A copy of a MySQL source loads with the unique and foreign-key checks off, and InnoDB then
// loads an empty table in bulk: a refused statement undoes every row its transaction wrote.
// Here the target's key is case-insensitive where the source's is not, so 'q' repeats 'Q' of an
// earlier bulk of the same transaction (a FLOAT column keeps the rows on INSERT statements):
// the copy fails naming the row and leaves nothing of the transaction, rather than committing
// the rows that came after the refusal and reporting success without the others.
TEST_F(ParallelLoad, RefusedRowOfABulkLoadedTableEndsTheCopy) {
  qvtest::ScratchDatabase source("qvpksrc"), copied("qvpkcopy");
  const std::string table = " (name VARCHAR(10) NOT NULL PRIMARY KEY, x FLOAT) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 ";
  qvtest::RawExec(db_, "USE `" + source.name() + "`");
  qvtest::RawExec(db_, "CREATE TABLE `" + source.name() + "`.k" + table + "COLLATE utf8mb4_bin");
  qvtest::RawExec(db_, "INSERT INTO `" + source.name() +
                           "`.k SELECT CHAR(64 + seq), seq / 4 FROM seq_1_to_26 UNION ALL SELECT 'q', 0.5");
  qvtest::RawExec(db_, "CREATE TABLE `" + copied.name() + "`.k" + table + "COLLATE utf8mb4_general_ci");
  std::string err;
  EXPECT_EQ(Shell(QvconvertBinary() + " copy " + Url(source.name()) + " " + Url(copied.name()) +
                      " --no-structure --jobs 1 --bulk 5 --quiet",
                  &err),
            1);
  EXPECT_NE(err.find("the row (name='q') was refused: Error 1062: Duplicate entry 'q'"), std::string::npos) << err;
  EXPECT_EQ(Query(db_, "SELECT COUNT(*) FROM `" + copied.name() + "`.k"), "0|\n");
}

// dump --jobs 4 writes the script of --jobs 1 byte for byte (a SQLite and a MySQL source, with
// every table of the MySQL one read in parallel), leaves no part behind, and the script loads.
// So do --jobs 2 (some parts go into the script as they are written, others are spooled and
// appended), a compressed script (gzip, zstd) and a script on standard output.
TEST_F(ParallelLoad, DumpWithJobsIsTheScriptOfOneJob) {
  qvtest::ScratchDatabase source("qvpdsrc"), loaded("qvpdload");
  const std::string s = "`" + source.name() + "`.";
  qvtest::RawExec(db_, "USE `" + source.name() + "`");
  for (int t = 1; t <= 4; ++t)
    qvtest::RawExec(db_, "CREATE TABLE " + s + "t" + std::to_string(t) +
                             " (id INT PRIMARY KEY, v TEXT, b BLOB) "
                             "DEFAULT CHARSET=utf8mb4");
  for (int t = 1; t <= 3; ++t)
    qvtest::RawExec(db_, "INSERT INTO " + s + "t" + std::to_string(t) +
                             " SELECT seq, CONCAT('été ', seq, '\\n'), "
                             "IF(seq % 7 = 0, NULL, UNHEX(MD5(seq))) FROM seq_1_to_" +
                             std::to_string(3000 * t));
  qvtest::RawExec(db_, "CREATE TABLE " + s + "heap (a INT, b VARCHAR(5))");
  qvtest::RawExec(db_, "INSERT INTO " + s + "heap VALUES (3, 'c'), (1, NULL), (2, 'b')");
  // A key that is no integer: the table is one part, read chunk after chunk by one reader.
  qvtest::RawExec(db_, "CREATE TABLE " + s + "kv (k VARCHAR(20) PRIMARY KEY, n INT) DEFAULT CHARSET=utf8mb4");
  qvtest::RawExec(db_, "INSERT INTO " + s + "kv SELECT CONCAT('k', seq, 'ü'), seq FROM seq_1_to_2500");
  const std::string dir = TempDir() + "/dumps";
  ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  const std::string lite = TempDir() + "/p.sqlite";
  ASSERT_EQ(std::system(("sqlite3 " + lite +
                         " \"CREATE TABLE a(id INTEGER PRIMARY KEY, x TEXT); CREATE TABLE b(y BLOB); "
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                         "INSERT INTO a SELECT i, 'x' || i FROM n; INSERT INTO b VALUES (x'00ff'), (NULL);\"")
                            .c_str()),
            0);
  for (const std::string& from : {Url(source.name()), "sqlite:" + lite}) {
    SCOPED_TRACE(from);
    std::string err;
    ASSERT_EQ(
        Shell(QvconvertBinary() + " dump " + from + " -o " + dir + "/one.sql --chunk 700 --bulk 33 --quiet", &err), 0)
        << err;
    ASSERT_EQ(
        Shell(QvconvertBinary() + " dump " + from + " -o " + dir + "/four.sql --chunk 700 --bulk 33 --jobs 4 --quiet",
              &err),
        0)
        << err;
    const std::string one = WithoutRunLines(ReadBytes(dir + "/one.sql"));
    const std::string four = WithoutRunLines(ReadBytes(dir + "/four.sql"));
    ASSERT_GT(one.size(), 1000u);
    EXPECT_TRUE(one == four) << "the scripts differ";
    EXPECT_EQ(Shell("ls -A " + dir + " | grep -q qvconvert-parts"), 1) << "a part was left behind";
    struct Output {
      const char* options;
      const char* file;
      const char* read;  // the command that prints the script
    };
    for (const Output& o : {Output{"--jobs 2", "two.sql", "cat"}, Output{"--jobs 3", "three.sql.gz", "gzip -dc"},
                            Output{"--jobs 4", "four.sql.zst", "zstd -dcq"}, Output{"--jobs 2 -o -", "", "cat"}}) {
      SCOPED_TRACE(o.options);
      const std::string file = *o.file ? dir + "/" + o.file : std::string();
      const std::string out = *o.file ? " -o " + file : std::string(" > ") + dir + "/stdout.sql";
      // Parts of a script that is no file go to TMPDIR.
      ASSERT_EQ(Shell("(TMPDIR=" + TempDir() + " " + QvconvertBinary() + " dump " + from +
                          " --chunk 700 --bulk 33 --quiet " + o.options + out + ")",
                      &err),
                0)
          << err;
      ASSERT_EQ(
          Shell("(" + std::string(o.read) + " " + (*o.file ? file : dir + "/stdout.sql") + " > " + dir + "/plain.sql)",
                &err),
          0)
          << err;
      EXPECT_TRUE(WithoutRunLines(ReadBytes(dir + "/plain.sql")) == one) << "the scripts differ";
    }
    EXPECT_EQ(Shell("ls -A " + dir + " " + TempDir() + " | grep -q qvconvert-parts"), 1) << "a part was left behind";
  }
  ASSERT_EQ(Shell(QvconvertBinary() + " dump " + Url(source.name()) + " -o " + dir + "/four.sql --jobs 4 --quiet"), 0);
  std::string err;
  ASSERT_EQ(Shell(Client(loaded.name()) + " < " + dir + "/four.sql", &err), 0) << err;
  for (const std::string t : {"t1", "t2", "t3", "t4", "kv"})
    EXPECT_EQ(Checksum(db_, "`" + loaded.name() + "`." + t), Checksum(db_, s + t));
  EXPECT_EQ(Query(db_, "SELECT GROUP_CONCAT(CONCAT_WS('/', a, IFNULL(b, 'N'))) FROM `" + loaded.name() + "`.heap"),
            "3/c,1/N,2/b|\n");
}

// A spooled part larger than one slice of the copy into the script (32 MB) goes in slice after
// slice, each handed to the disk's write-back as it is in: the script is still that of --jobs 1,
// byte for byte, and no part is left behind. A MySQL source's large rows, read ahead of the
// script's writer instead, give that script too.
TEST_F(ParallelLoad, DumpWithJobsAppendsALargePartInSlices) {
  qvtest::ScratchDatabase source("qvplsrc");
  const std::string s = "`" + source.name() + "`.";
  // The seq_ tables are the current database's.
  qvtest::RawExec(db_, "USE `" + source.name() + "`");
  qvtest::RawExec(db_, "CREATE TABLE " + s + "a (id INT PRIMARY KEY, v INT)");
  qvtest::RawExec(db_, "INSERT INTO " + s + "a SELECT seq, seq * 3 FROM seq_1_to_10");
  qvtest::RawExec(db_, "CREATE TABLE " + s + "b (id INT PRIMARY KEY, v LONGTEXT) DEFAULT CHARSET=utf8mb4");
  // About 41 MB of text: more than one slice.
  qvtest::RawExec(db_, "INSERT INTO " + s + "b SELECT seq, REPEAT(MD5(seq), 128) FROM seq_1_to_10000");
  // Rows of half a megabyte, read ahead of the script's writer by the readers of a MySQL source.
  qvtest::RawExec(db_, "CREATE TABLE " + s + "c (id INT PRIMARY KEY, v LONGBLOB)");
  qvtest::RawExec(db_, "INSERT INTO " + s + "c SELECT seq, REPEAT(UNHEX(MD5(seq)), 32768) FROM seq_1_to_4");
  const std::string dir = TempDir() + "/large_part";
  ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  // A SQLite source's tables are spooled: there a part of about 35 MB is appended.
  const std::string lite = dir + "/large.sqlite";
  ASSERT_EQ(std::system(("sqlite3 " + lite +
                         " \"CREATE TABLE a(id INTEGER PRIMARY KEY, v INTEGER); CREATE TABLE b(id INTEGER PRIMARY KEY, "
                         "v TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 8500) "
                         "INSERT INTO b SELECT i, printf('%.4096c', char(65 + i % 26)) FROM n; "
                         "INSERT INTO a SELECT id, id * 3 FROM b WHERE id <= 10;\"")
                            .c_str()),
            0);
  for (const std::string& from : {Url(source.name()), "sqlite:" + lite}) {
    SCOPED_TRACE(from);
    std::string err;
    ASSERT_EQ(Shell(QvconvertBinary() + " dump " + from + " -o " + dir + "/one.sql --quiet", &err), 0) << err;
    ASSERT_EQ(Shell(QvconvertBinary() + " dump " + from + " -o " + dir + "/two.sql --jobs 2 --quiet", &err), 0) << err;
    const std::string one = WithoutRunLines(ReadBytes(dir + "/one.sql"));
    // More than one slice of 32 MB.
    EXPECT_GT(one.size(), (from.rfind("sqlite:", 0) == 0 ? size_t{33} : size_t{36}) << 20);
    EXPECT_TRUE(one == WithoutRunLines(ReadBytes(dir + "/two.sql"))) << "the scripts differ";
    EXPECT_EQ(Shell("ls -A " + dir + " | grep -q qvconvert"), 1) << "a part or a temporary file was left behind";
  }
  ASSERT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

}  // namespace
