// qvconvert copy and sync into a three-node MariaDB Galera cluster: the database is copied into
// one node, the source's changes are synced into another, and every node ends equal to the
// source. The cluster runs on loopback for this test alone (scripts/galera-cluster.sh), started
// in the fixture and stopped when it ends; scripts/test.sh stops one a killed test left.
#include <gtest/gtest.h>
#include <mysql.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scoped_environment.h"
#include "tests/support/test_server.h"
#include "tests/tools/sync_test_helpers.h"

namespace {

namespace fs = std::filesystem;
using synctest::Qv;
using synctest::Scalar;
using synctest::Url;

// Three parent steps lead from tests/tools/sync_galera_server_test.cpp to the folder that holds
// both tests and scripts, so moving this file to another depth breaks the path.
std::string Script() {
  return (fs::path(__FILE__).parent_path().parent_path().parent_path() / "scripts" / "galera-cluster.sh").string();
}

// The cluster's control folder: under the test run's temporary folder when there is one, so
// that scripts/test.sh finds a cluster a killed test left.
std::string ClusterFolder() {
  // An empty QV_TEST_TMP counts as unset. The process id in the name keeps two test processes
  // running at once out of each other's folder.
  const char* tmp = std::getenv("QV_TEST_TMP");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/galera-" + std::to_string(getpid());
}

// Owns one running cluster for its lifetime. A failed start doesn't throw: it leaves the port list
// empty, so callers check Up() before they use Port() or Connect().
class GaleraCluster {
 public:
  GaleraCluster() : dir_(ClusterFolder()), password_("qvg-" + std::to_string(std::random_device{}())) {
    // The folder has to exist before the command runs, because the shell opens start.log in it for
    // the script's error output.
    fs::create_directories(dir_);
    const std::string command = "'" + Script() + "' start '" + dir_ + "' '" + password_ + "' 2>" + dir_ + "/start.log";
    FILE* out = popen(command.c_str(), "r");
    char line[256] = {0};
    std::string text;
    while (out && std::fgets(line, sizeof line, out)) text += line;
    // The output is read to its end first; pclose then waits for the script and returns its exit
    // status. A popen that failed counts as a failed start through -1.
    const int status = out ? pclose(out) : -1;
    std::istringstream ports(text);
    // Ports are read as numbers separated by white space, in node order, up to the first text that
    // isn't a number.
    for (unsigned port; ports >> port;) ports_.push_back(port);
    // A script that printed ports and then failed must not pass for a running cluster.
    if (status != 0) ports_.clear();
  }
  // Runs after a failed start too, so a partly started cluster is also told to stop. The stop
  // comes before the removal because the script is given this folder; the error_code overload
  // keeps a failed removal from throwing out of the destructor.
  ~GaleraCluster() {
    std::system(("'" + Script() + "' stop '" + dir_ + "' >/dev/null 2>&1").c_str());
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  bool Up() const { return ports_.size() == 3; }
  std::string StartLog() const {
    std::string text;
    if (FILE* f = std::fopen((dir_ + "/start.log").c_str(), "rb")) {
      // The character is held as an int so that a 0xFF byte in the log isn't taken for EOF.
      for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
      std::fclose(f);
    }
    return text;
  }
  // Nodes count from 0; at() throws for a node out of range or a cluster that isn't up.
  unsigned Port(int node) const { return ports_.at(static_cast<size_t>(node)); }
  const std::string& Password() const { return password_; }
  MYSQL* Connect(int node) const {
    MYSQL* db = mysql_init(nullptr);
    // The numeric address makes the client use TCP and the given port, where "localhost" would
    // mean the Unix socket. The caller closes the handle it gets; a failed connection gives null.
    if (!mysql_real_connect(db, "127.0.0.1", "qvtest", password_.c_str(), nullptr, Port(node), nullptr, 0)) {
      mysql_close(db);
      return nullptr;
    }
    // Reads wait until the node has applied what the cluster committed before them.
    mysql_query(db, "SET SESSION wsrep_sync_wait = 1");
    return db;
  }

 private:
  std::string dir_, password_;
  std::vector<unsigned> ports_;
};

const std::vector<std::string> kTables = {"parent", "child", "kept", "pairs", "pair_child"};

TEST(SyncGalera, CopyIntoOneNodeSyncIntoAnotherEveryNodeEqual) {
  QV_REQUIRE_SERVER();
  if (!fs::exists("/usr/lib/galera/libgalera_smm.so")) GTEST_SKIP() << "galera-4 is not installed";
  GaleraCluster cluster;
  ASSERT_TRUE(cluster.Up()) << cluster.StartLog();

  qvtest::ScratchDatabase source("qvgalera_src");
  const std::string target = "qvgalera_dst";
  MYSQL* db = qvtest::ConnectRaw();
  qvtest::RawExec(db, "USE `" + source.name() + "`");
  // Parents come before the tables that reference them. The values leave room for the later
  // changes: kept.pid runs from 27 to 46, so its RESTRICT doesn't block changes to parents 1 and
  // 2, while parent 30 can go only after its kept row (id 4). Moving parent 1 to 100 carries
  // children 50, 100, 150 and 200 along.
  for (const char* statement :
       {"CREATE TABLE parent (id INT PRIMARY KEY, name VARCHAR(20))",
        "CREATE TABLE child (id INT PRIMARY KEY, pid INT NOT NULL, v INT, FOREIGN KEY (pid) REFERENCES parent (id) "
        "ON DELETE CASCADE ON UPDATE CASCADE)",
        "CREATE TABLE kept (id INT PRIMARY KEY, pid INT NOT NULL, FOREIGN KEY (pid) REFERENCES parent (id) "
        "ON DELETE RESTRICT)",
        "CREATE TABLE pairs (a INT, b VARCHAR(5), v INT, PRIMARY KEY (a, b))",
        "CREATE TABLE pair_child (id INT PRIMARY KEY, a INT, b VARCHAR(5), FOREIGN KEY (a, b) REFERENCES pairs (a, b) "
        "ON DELETE CASCADE ON UPDATE CASCADE)",
        "INSERT INTO parent SELECT seq, CONCAT('p', seq) FROM seq_1_to_50",
        "INSERT INTO child SELECT seq, 1 + seq % 50, seq FROM seq_1_to_200",
        "INSERT INTO kept SELECT seq, 26 + seq % 25 FROM seq_1_to_20",
        "INSERT INTO pairs SELECT seq % 10, CONCAT('b', seq DIV 10), seq FROM seq_0_to_59",
        "INSERT INTO pair_child SELECT seq, seq % 10, CONCAT('b', seq DIV 10) FROM seq_0_to_59"})
    qvtest::RawExec(db, statement);

  MYSQL* node1 = cluster.Connect(0);
  ASSERT_NE(node1, nullptr);
  // The copy below runs without --create-database, so the target database is made first.
  qvtest::RawExec(node1, "CREATE DATABASE `" + target + "`");
  qvtest::ScopedEnvironment env;
  env.Set("QV_SOURCE_PASSWORD", qvtest::Server().password);
  env.Set("QV_TARGET_PASSWORD", cluster.Password());
  std::string out;
  ASSERT_EQ(Qv("track " + Url(source.name()) + " --quiet", &out), 0) << out;
  ASSERT_EQ(Qv("copy " + Url(source.name()) + " " + Url(target, cluster.Port(0)) + " --quiet --tables " +
                   "parent,child,kept,pairs,pair_child",
               &out),
            0)
      << out;

  // Changes of every kind, cascades among them.
  for (const char* statement :
       {"UPDATE parent SET name = CONCAT(name, '!') WHERE id % 3 = 0", "UPDATE parent SET id = 100 WHERE id = 1",
        "DELETE FROM parent WHERE id = 2", "INSERT INTO parent VALUES (2, 'again')",
        "INSERT INTO child VALUES (500, 2, 0)", "UPDATE child SET v = v + 1 WHERE id % 7 = 0",
        "DELETE FROM kept WHERE pid = 30", "DELETE FROM parent WHERE id = 30",
        "UPDATE pairs SET a = a + 10 WHERE a = 4 ORDER BY a DESC", "DELETE FROM pairs WHERE a = 5",
        "UPDATE pairs SET v = -v WHERE a = 6"})
    qvtest::RawExec(db, statement);
  ASSERT_EQ(Qv("sync " + Url(source.name()) + " " + Url(target, cluster.Port(1)) + " --quiet", &out), 0) << out;

  // Taken after the source's last change, so one value serves for all three nodes.
  const std::string expected = synctest::Checksums(db, source.name(), kTables);
  for (int node = 0; node < 3; ++node) {
    MYSQL* c = node == 0 ? node1 : cluster.Connect(node);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(synctest::Checksums(c, target, kTables), expected) << "node " << node + 1;
    if (c != node1) mysql_close(c);
  }
  // No entry may be left waiting once the sync has succeeded.
  EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM `" + source.name() + "`.history_store"), "0");
  mysql_close(node1);
  mysql_close(db);
}

}  // namespace
