// A run that ends while the server still runs or queues one of its statements stops it: after
// --timeout gave up on a statement, and after a signal ended a run that waited on a lock, the
// server's process list holds no statement of the tool.
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_server.h"

namespace {

std::string Binary() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self(path, n > 0 ? static_cast<size_t>(n) : 0);
  return self.substr(0, self.find_last_of('/')) + "/qvconvert";
}

std::string Url(const std::string& database) {
  const auto& s = qvtest::Server();
  return "mysql://" + s.user + "@" + s.host + ":" + std::to_string(s.port) + "/" + database;
}

// Starts qvconvert with these arguments, its output thrown away; the passwords come from the
// environment.
pid_t Start(const std::vector<std::string>& arguments) {
  const auto& s = qvtest::Server();
  const pid_t child = fork();
  if (child == 0) {
    // In the child only: the other tests of this process give their own.
    setenv("QV_SOURCE_PASSWORD", s.password.c_str(), 1);
    setenv("QV_TARGET_PASSWORD", s.password.c_str(), 1);
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    const std::string binary = Binary();
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    // No option file of the machine's user takes part.
    argv.push_back(const_cast<char*>("--no-defaults"));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return child;
}

// The exit code once the child ends (-1 after `seconds` without an end: it is killed then).
int Wait(pid_t child, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (waitpid(child, &status, WNOHANG) != child) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -1;
    }
    usleep(20000);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

long long Count(MYSQL* db, const std::string& query) {
  if (mysql_query(db, query.c_str()) != 0) {
    ADD_FAILURE() << query << ": " << mysql_error(db);
    return -1;
  }
  MYSQL_RES* result = mysql_store_result(db);
  MYSQL_ROW row = result ? mysql_fetch_row(result) : nullptr;
  const long long value = row && row[0] ? std::atoll(row[0]) : -1;
  if (result) mysql_free_result(result);
  return value;
}

// Whether `condition` holds within `seconds`, asked every 50 ms.
bool Within(double seconds, const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// The tool's statements on the table, as the server lists them (the test's own sessions aside).
std::string Statements(const std::string& table) {
  return "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND COMMAND = 'Query' AND "
         "INFO LIKE '%" +
         table + "%' AND INFO NOT LIKE 'LOCK TABLES%'";
}

TEST(RunningQueries, AStatementGivenUpAfterTheTimeoutIsStoppedOnTheServer) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase source("qvkill_src"), target("qvkill_dst");
  MYSQL* db = qvtest::ConnectRaw();
  ASSERT_NE(db, nullptr);
  const std::string table = "slow_" + std::to_string(getpid());
  qvtest::RawExec(db, "CREATE TABLE `" + source.name() + "`." + table + " (id INT PRIMARY KEY)");
  qvtest::RawExec(db, "INSERT INTO `" + source.name() + "`." + table + " VALUES (1), (2)");
  // The server answers only after a minute: the client gives up after the timeout and a few
  // seconds, while the server would still sleep.
  const pid_t child = Start({"copy", Url(source.name()), Url(target.name()), "--timeout", "1", "--quiet", "--where",
                             table + ":SLEEP(30) = 0"});
  EXPECT_EQ(Wait(child, 25), 1);
  EXPECT_TRUE(Within(3, [&] { return Count(db, Statements(table)) == 0; }))
      << "the server still runs the tool's statement";
  mysql_close(db);
}

TEST(RunningQueries, ARunStoppedWhileItWaitsForALockLeavesNoStatementWaiting) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase source("qvkill_src"), target("qvkill_dst");
  MYSQL* db = qvtest::ConnectRaw();
  MYSQL* holder = qvtest::ConnectRaw();
  ASSERT_NE(db, nullptr);
  ASSERT_NE(holder, nullptr);
  const std::string table = "locked_" + std::to_string(getpid());
  qvtest::RawExec(db, "CREATE TABLE `" + source.name() + "`." + table + " (id INT PRIMARY KEY)");
  qvtest::RawExec(db, "INSERT INTO `" + source.name() + "`." + table + " VALUES (1), (2)");
  qvtest::RawExec(db, "CREATE TABLE `" + target.name() + "`." + table + " (id INT PRIMARY KEY)");
  // A second session holds the target's table: the copy's rows wait for it, up to a minute.
  qvtest::RawExec(holder, "LOCK TABLES `" + target.name() + "`." + table + " WRITE");
  const pid_t child = Start({"copy", Url(source.name()), Url(target.name()), "--timeout", "60", "--no-structure"});
  const bool waiting = Within(30, [&] { return Count(db, Statements(table)) > 0; });
  EXPECT_TRUE(waiting) << "the copy never waited for the lock";
  kill(child, SIGINT);
  EXPECT_EQ(Wait(child, 15), 130);
  EXPECT_TRUE(Within(3, [&] { return Count(db, Statements(table)) == 0; }))
      << "a statement of the tool still waits for the lock";
  qvtest::RawExec(holder, "UNLOCK TABLES");
  mysql_close(holder);
  // Nothing of the interrupted copy arrived after the lock was gone.
  EXPECT_EQ(Count(db, "SELECT COUNT(*) FROM `" + target.name() + "`." + table), 0);
  mysql_close(db);
}

}  // namespace
