// Threads on their own connections and threads sharing one connection, all at once: every
// result, affected-row counts included, must belong to the statement that asked for it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/format.h"
#include "mysql/command.h"
#include "mysql/recordset_query.h"
#include "tests/support/connection_support.h"

namespace {

using qvtest::Describe;
using qvtest::ErrorOf;

// Collects messages from all workers under one mutex. Past 20 messages further ones are dropped,
// which keeps a systematic failure readable; the test fails all the same, since the list is not
// empty.
struct Failures {
  std::mutex lock;
  std::vector<std::string> texts;
  void Add(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock);
    if (texts.size() < 20) texts.push_back(text);
  }
};

// One worker: inserts, updates and reads back rows of its own table through `connection`,
// checking every count and value against what its own statement must give.
void Work(CQVMySQLDatabaseConnection* connection, int worker, std::chrono::steady_clock::time_point until,
          std::atomic<long>& rounds, Failures& failures) {
  // Each worker has its own command object, even where several workers use the same connection, so
  // a wrong count points at what the connection shares.
  CQVMySQLCommand command;
  command.Create(connection);
  const std::u16string table = qv::Format(u"c%d", worker);
  // An exception leaving a thread function would end the whole process through std::terminate, so
  // engine errors are turned into a recorded failure, which also ends this worker.
  try {
    for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
      // Gives 1 to 7 rows, and neighbouring workers differ in the same round: in round 5 worker 3
      // inserts 2 rows and worker 4 inserts 3. A count that belongs to another statement is
      // therefore likely to show.
      const int rows = 1 + (round + worker) % 7;
      std::u16string insert = u"INSERT INTO " + table + u" (round, v) VALUES ";
      for (int r = 0; r < rows; ++r) insert += qv::Format(r ? u",(%d,%d)" : u"(%d,%d)", round, r);
      const unsigned long inserted = command.ExecuteSQL(insert);
      if (inserted != static_cast<unsigned long>(rows))
        failures.Add("worker " + std::to_string(worker) + " inserted " + std::to_string(inserted) + " of " +
                     std::to_string(rows));
      // Adding 100 changes every row of the round, so the number of matched rows and the number of
      // changed rows are the same.
      const unsigned long updated =
          command.ExecuteSQL(qv::Format(u"UPDATE %s SET v = v + 100 WHERE round = %d", table.c_str(), round));
      if (updated != static_cast<unsigned long>(rows))
        failures.Add("worker " + std::to_string(worker) + " updated " + std::to_string(updated) + " of " +
                     std::to_string(rows));

      // The worker and round are selected as a literal, such as '3-5', so a result set delivered
      // to the wrong worker is recognised even if count and sum happen to agree. Aggregates
      // without GROUP BY give exactly one row, so the fields can be read at once.
      CQVMySQLRecordsetQuery query;
      query.Create(
          connection,
          qv::Format(u"SELECT COUNT(*), SUM(v), '%d-%d' FROM %s WHERE round = %d", worker, round, table.c_str(), round),
          0);
      const std::u16string count = query.GetFieldValue(0)->GetWideString();
      const std::u16string sum = query.GetFieldValue(1)->GetWideString();
      const std::u16string tag = query.GetFieldValue(2)->GetWideString();
      // The inserted values are 0 to rows - 1, each raised by 100: for 3 rows that is 300 + 3 =
      // 303.
      const int expectedSum = rows * 100 + rows * (rows - 1) / 2;
      if (count != qv::Format(u"%d", rows) || sum != qv::Format(u"%d", expectedSum) ||
          tag != qv::Format(u"%d-%d", worker, round))
        failures.Add("worker " + std::to_string(worker) + " read " + qv::Utf16ToUtf8(count) + "/" +
                     qv::Utf16ToUtf8(sum) + "/" + qv::Utf16ToUtf8(tag) + " in round " + std::to_string(round));
      ++rounds;
    }
  } catch (const CQVMySQLException& e) {
    failures.Add("worker " + std::to_string(worker) + ": " + Describe(e));
  }
}

TEST(MySQLConcurrency, OwnAndSharedConnections) {
  QV_REQUIRE_SERVER();
  constexpr int kOwn = 8;
  constexpr int kShared = 8;
  qvtest::ScratchDatabase db;
  CQVMySQLDatabaseConnectionInfo settings = qvtest::ServerSettings(u"utf8mb4", db.wname());

  CQVMySQLDatabaseConnection shared;
  ASSERT_EQ(Describe(ErrorOf([&] { shared.Create(&settings); })), "no exception");
  // Workers 0 to 15 get one table each, created before the threads start, so they meet on
  // connections but not on rows.
  for (int w = 0; w < kOwn + kShared; ++w)
    shared.Execute(
        qv::Format(u"CREATE TABLE c%d (id INT AUTO_INCREMENT PRIMARY KEY, round INT, v INT, KEY (round))", w));

  // The threads keep raw pointers to these connections. Holding them by unique_ptr keeps the
  // addresses stable while the vector grows.
  std::vector<std::unique_ptr<CQVMySQLDatabaseConnection>> own;
  for (int w = 0; w < kOwn; ++w) {
    own.push_back(std::make_unique<CQVMySQLDatabaseConnection>());
    // All ASSERTs come before the first thread is started: returning early with a joinable
    // std::thread would terminate the process.
    ASSERT_EQ(Describe(ErrorOf([&] { own.back()->Create(&settings); })), "no exception");
  }

  Failures failures;
  std::atomic<long> rounds{0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::vector<std::thread> threads;
  // std::thread copies its arguments, and neither the atomic nor the mutex in Failures can be
  // copied, so both are passed by reference. They outlive the threads because of the joins below.
  for (int w = 0; w < kOwn; ++w)
    threads.emplace_back(Work, own[w].get(), w, until, std::ref(rounds), std::ref(failures));
  for (int w = kOwn; w < kOwn + kShared; ++w)
    threads.emplace_back(Work, &shared, w, until, std::ref(rounds), std::ref(failures));
  for (std::thread& t : threads) t.join();

  // The list is read without its lock, which is sound only after the joins.
  for (const std::string& f : failures.texts) ADD_FAILURE() << f;
  // Guards against an empty success: with 16 workers, more than 16 rounds must have been completed
  // in total.
  EXPECT_GT(rounds.load(), kOwn + kShared);
}

}  // namespace
