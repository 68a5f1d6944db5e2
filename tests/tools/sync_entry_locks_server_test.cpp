// The statements qvconvert sync runs on history_store at a batch's keys hold the entries at
// those keys only, on the test server itself: for a list of keys that is a good share of the
// table's entries the server read every entry of the table (by table_name alone, or the whole
// table), and in REPEATABLE READ every entry read stays locked, so one batch held them all and
// writers' triggers, the widening and the next batch's locking read waited for it.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_server.h"
#include "tests/tools/sync_test_helpers.h"
#include "tools/qvconvert/sync_statements.h"

namespace {

constexpr int kEntries = 8000;
constexpr int kBatch = 2000;

TEST(SyncEntryLocks, ABatchsStatementsLockOnlyItsEntries) {
  QV_REQUIRE_SERVER();
  qvtest::ScopedEnvironment env;
  env.Set("QV_SOURCE_PASSWORD", qvtest::Server().password);
  qvtest::ScratchDatabase source;
  MYSQL* db = qvtest::ConnectRaw();
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(mysql_select_db(db, source.name().c_str()), 0);
  qvtest::RawExec(db, "CREATE TABLE t (id INT PRIMARY KEY)");
  ASSERT_EQ(synctest::Qv("track " + synctest::Url(source.name()) + " --quiet"), 0);
  // The entries of a sync's run written directly (the triggers would take minutes for as many
  // rows), with the server's statistics of them.
  qvtest::RawExec(db,
                  "INSERT INTO history_store SELECT NOW(), 't', CONCAT('<id>', seq, '</id>'), CONCAT('<id>', seq, "
                  "'</id>'), 2 FROM seq_1_to_" +
                      std::to_string(kEntries));
  qvtest::RawExec(db, "ANALYZE TABLE history_store");
  // A batch: a run of entries in key order, as the sync reads them.
  std::u16string keys;
  for (const std::string& key : qvtest::Column(db, "SELECT pk_date_src FROM history_store ORDER BY pk_date_src LIMIT " +
                                                       std::to_string(kBatch) + " OFFSET 3000"))
    keys += (keys.empty() ? u"" : u", ") + qvsync::Text(qv::Utf8ToUtf16(key));
  const std::u16string table = qvsync::Text(u"t");
  const std::vector<std::u16string> statements = {
      qv::Format(qvsync::kLockEntries, table.c_str(), keys.c_str(), qvsync::kNoWait),
      qv::Format(qvsync::kLockEntries, table.c_str(), keys.c_str(), u""),
      qv::Format(qvsync::kWidenEntries, table.c_str(), keys.c_str()),
      qv::Format(qvsync::kForgetEntries, table.c_str(), keys.c_str()),
  };
  for (const std::u16string& statement : statements) {
    const std::string sql = qv::Utf16ToUtf8(statement);
    qvtest::RawExec(db, "START TRANSACTION");
    qvtest::RawExec(db, sql);
    const std::string locked = qvtest::Scalar(
        db, "SELECT trx_rows_locked FROM information_schema.INNODB_TRX WHERE trx_mysql_thread_id = CONNECTION_ID()");
    qvtest::RawExec(db, "ROLLBACK");
    // The batch's entries and, at most, a record past the end of each page it reads.
    EXPECT_LE(std::stol(locked), kBatch + kBatch / 20) << sql.substr(0, 200);
  }
  mysql_close(db);
}

}  // namespace
