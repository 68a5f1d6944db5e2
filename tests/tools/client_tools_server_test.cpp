// qvconvert used as the MySQL client tools are: option files, sockets, TLS modes, SSH tunnels
// from the URL, scripts to pipes and compressed, scripts that never replace a good file with a
// broken one, signals, timeouts and messages that name the side. The built binary runs against
// the test servers; scripts are loaded with the mariadb client.
#include <gtest/gtest.h>
#include <mysql.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/private_server.h"
#include "tests/support/scoped_environment.h"
#include "tests/support/test_server.h"
#include "tests/support/tool_run.h"

namespace {

using qvtest::Client;
using qvtest::Qvconvert;
using qvtest::QvconvertBinary;
using qvtest::ReadBytes;
using qvtest::RunResult;
using qvtest::Shell;

namespace fs = std::filesystem;

class ClientTools : public ::testing::Test {
 protected:
  // Restored after each test: the tests after it do not inherit its passwords.
  qvtest::ScopedEnvironment env_;
  void SetUp() override {
    QV_REQUIRE_SERVER();
    const auto& s = qvtest::Server();
    env_.Set("MYSQL_PWD", s.password);
    env_.Set("QV_TARGET_PASSWORD", s.password);
    env_.Set("QV_SOURCE_PASSWORD", s.password);
    // No option file of the machine's user takes part.
    env_.Set("HOME", dir_.path());
    sqlite_ = dir_ / "shop.sqlite";
    std::ofstream(dir_ / "make.sql") << "CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT);\n"
                                        "INSERT INTO customers VALUES (1, 'Zoë'), (2, 'it''s'), (3, NULL);\n"
                                        "CREATE TABLE orders(id INTEGER PRIMARY KEY, customer INTEGER REFERENCES "
                                        "customers(id), note TEXT);\n"
                                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)"
                                        " INSERT INTO orders SELECT i, 1 + i % 3, 'note ' || i FROM n;\n";
    ASSERT_EQ(std::system(("sqlite3 '" + sqlite_ + "' < '" + dir_ / "make.sql" + "'").c_str()), 0);
  }

  // Runs qvconvert with these arguments, sends `signal` once `ready` says the run is where the
  // test wants it (polled for up to 60 s), and waits for the end; `seconds` is the time from
  // the signal to the end.
  RunResult SignalWhen(const std::vector<std::string>& arguments, int signal, const std::function<bool()>& ready) {
    const std::string out = dir_ / "out.txt", err = dir_ / "err.txt";
    const pid_t child = fork();
    if (child == 0) {
      std::freopen(out.c_str(), "w", stdout);
      std::freopen(err.c_str(), "w", stderr);
      const std::string binary = QvconvertBinary();
      std::vector<char*> argv{const_cast<char*>(binary.c_str())};
      for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(binary.c_str(), argv.data());
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    bool ended = false;
    while (!ready() && std::chrono::steady_clock::now() < deadline) {
      if (waitpid(child, &status, WNOHANG) == child) {
        ended = true;
        break;
      }
      usleep(20000);
    }
    const auto start = std::chrono::steady_clock::now();
    if (!ended) {
      kill(child, signal);
      waitpid(child, &status, 0);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadBytes(out), ReadBytes(err), seconds};
  }
  // How long a stop may take: longer under the sanitizers, which slow everything down.
  static double StopSeconds(double plain) { return std::getenv("QV_TEST_SANITIZED") ? plain * 5 : plain; }

  // The URL quoted for the shell.
  static std::string Url(const std::string& database, const std::string& user = "") {
    return qvtest::ShellQuote(qvtest::Url(database, user));
  }
  static std::string Scalar(const std::string& sql) {
    MYSQL* db = qvtest::ConnectRaw();
    if (!db) return "<no connection>";
    std::string value = "<error>";
    if (mysql_query(db, sql.c_str()) == 0) {
      if (MYSQL_RES* result = mysql_store_result(db)) {
        if (MYSQL_ROW row = mysql_fetch_row(result)) value = row[0] ? row[0] : "NULL";
        mysql_free_result(result);
      }
    } else {
      value = std::string("<error: ") + mysql_error(db) + ">";
    }
    mysql_close(db);
    return value;
  }
  static std::string Rows(const std::string& database, const std::string& table) {
    return Scalar("SELECT COUNT(*) FROM `" + database + "`.`" + table + "`");
  }
  // A SQLite file with one large table, for runs that must last long enough to be stopped.
  std::string BigSqlite() {
    const std::string path = dir_ / "big.sqlite";
    const std::string sql =
        "CREATE TABLE small(id INTEGER PRIMARY KEY); INSERT INTO small VALUES (1), (2);"
        "CREATE TABLE big(id INTEGER PRIMARY KEY, v TEXT); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
        "FROM c WHERE i < 100000) INSERT INTO big SELECT i, printf('row %d of the big table', i) FROM c;";
    EXPECT_EQ(std::system(("sqlite3 '" + path + "' \"" + sql + "\"").c_str()), 0);
    return path;
  }
  // Files in the test folder whose names start with a dot: temporary scripts left behind.
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path()))
      if (entry.path().filename().string().rfind(".", 0) == 0) names.push_back(entry.path().filename());
    return names;
  }

  qvtest::TempFolder dir_;
  std::string sqlite_;
};

TEST_F(ClientTools, OptionFileSocketCompressionCreateDatabaseAndRefusedLogins) {
  const auto& s = qvtest::Server();
  qvtest::ScratchDatabase viaFile("qvcnf"), wrong("qvwrong");
  // The login comes whole from ~/.my.cnf of a temporary home: the URL names only the database.
  env_.Unset("QV_TARGET_PASSWORD");
  std::ofstream(dir_ / ".my.cnf") << "[client]\nuser=" << s.user << "\npassword=\"" << s.password
                                  << "\"\nhost=" << s.host << "\nport=" << s.port << "\n[qvconvert]\ncompress\n";
  chmod((dir_ / ".my.cnf").c_str(), 0600);
  RunResult run = Qvconvert("copy sqlite:" + sqlite_ + " mysql:///" + viaFile.name() + " --quiet");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "") << "--quiet prints nothing on success";
  EXPECT_EQ(Rows(viaFile.name(), "orders"), "500");
  // describe names a MySQL source's database and each table's engine.
  run = Qvconvert("describe mysql:///" + viaFile.name() + " --tables orders");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.rfind("{\n  \"name\": \"" + viaFile.name() + "\",", 0), 0u) << run.out.substr(0, 100);
  EXPECT_NE(run.out.find("\"engine\": \"InnoDB\""), std::string::npos);

  // Over the local socket, into a database the copy makes.
  const std::string socket = std::getenv("QV_TEST_MYSQL_SOCKET") ? std::getenv("QV_TEST_MYSQL_SOCKET") : "";
  ASSERT_FALSE(socket.empty());
  const std::string made = "qvmade_" + std::to_string(getpid());
  Scalar("DROP DATABASE IF EXISTS `" + made + "`");
  const std::string socketUrl = "'mysql://" + s.user + "@localhost/" + made + "?socket=" + socket + "'";
  run = Qvconvert("copy sqlite:" + sqlite_ + " " + socketUrl + " --no-defaults --quiet");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("no password was given: set QV_TARGET_PASSWORD, use --target-password-file, a password= "
                         "line in the [client] group of ~/.my.cnf, or -p to be asked"),
            std::string::npos)
      << run.err;
  env_.Set("QV_TARGET_PASSWORD", s.password);
  run = Qvconvert("copy sqlite:" + sqlite_ + " " + socketUrl + " --no-defaults --quiet");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("the database does not exist (--create-database makes it)"), std::string::npos) << run.err;
  run = Qvconvert("copy sqlite:" + sqlite_ + " " + socketUrl + " --no-defaults --quiet --create-database");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Rows(made, "customers"), "3");
  Scalar("DROP DATABASE `" + made + "`");

  // A refused login names the side and where the password came from, never the password.
  const std::string badUrl =
      "'mysql://" + s.user + ":Sekr3t/pw@" + s.host + ":" + std::to_string(s.port) + "/" + wrong.name() + "'";
  run = Qvconvert("copy sqlite:" + sqlite_ + " " + badUrl + " --no-defaults");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("qvconvert: warning: the target URL holds a password"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("qvconvert: target mysql://" + s.user + "@"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Access denied"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("the password came from the URL"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("Sekr3t"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(s.password), std::string::npos);
}

// -p asks on the terminal (here the pseudo-terminal of script(1)) and does not echo.
TEST_F(ClientTools, AskPasswordPromptsOnTheTerminalWithoutEcho) {
  if (std::system("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script(1)";
  qvtest::ScratchDatabase source("qvask");
  ASSERT_EQ(Qvconvert("copy sqlite:" + sqlite_ + " " + Url(source.name()) + " --quiet").exitCode, 0);
  env_.Unset("QV_SOURCE_PASSWORD");
  const std::string password = qvtest::Server().password;
  const RunResult run = Shell("(sleep 1; printf '%s\\n' '" + password + "') | script -qec \"" + QvconvertBinary() +
                              " describe " + Url(source.name()) + " --tables customers -p\" /dev/null");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("Enter the password of the source mysql://qvtest@"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"customers\""), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(password), std::string::npos) << "echoed";
  // Without a terminal -p says where else a password can come from.
  const RunResult none = Shell("setsid " + QvconvertBinary() + " describe " + Url(source.name()) + " -p </dev/null");
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("--ask-password needs a terminal"), std::string::npos) << none.err;
}

TEST_F(ClientTools, TlsModesAgainstAServerWithoutTlsAndACertificateForAnotherName) {
  qvtest::PrivateServer server;
  const int port = server.Start();
  ASSERT_GT(port, 0);
  env_.Set("QV_SOURCE_PASSWORD", server.password());
  const std::string base = "'mysql://qvtest@127.0.0.1:" + std::to_string(port) + "/mysql?ssl-mode=";
  RunResult run = Qvconvert("describe " + base + "REQUIRED' --tables db");
  EXPECT_EQ(run.exitCode, 1) << "REQUIRED against a server without TLS";
  EXPECT_NE(run.err.find("qvconvert: source mysql://qvtest@127.0.0.1:"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Error 2026: The server did not encrypt the session"), std::string::npos) << run.err;
  run = Qvconvert("describe " + base + "PREFERRED' --tables db");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  server.Stop();

  const std::string cert = server.File("other.pem"), key = server.File("other-key.pem");
  ASSERT_TRUE(qvtest::MakeServerCertificate("qv-other.invalid", cert, key));
  const std::string ca = qvtest::Server().sslCa;
  ASSERT_EQ(server.Start("--ssl-ca='" + ca + "' --ssl-cert='" + cert + "' --ssl-key='" + key + "'"), port);
  run = Qvconvert("describe " + base + "VERIFY_IDENTITY&ssl-ca=" + ca + "' --tables db");
  EXPECT_EQ(run.exitCode, 1) << "a certificate for another name";
  EXPECT_NE(run.err.find("qvconvert: source "), std::string::npos) << run.err;
  run = Qvconvert("describe " + base + "VERIFY_CA&ssl-ca=" + ca + "' --tables db");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  run = Qvconvert("describe " + base + "REQUIRED' --tables db");
  EXPECT_EQ(run.exitCode, 0) << run.err;

  // A client certificate without a CA: the server is not verified, and the run says so.
  const auto& s = qvtest::Server();
  env_.Set("QV_SOURCE_PASSWORD", s.password);
  run = Qvconvert("describe 'mysql://" + s.user + "@" + s.host + ":" + std::to_string(s.port) +
                  "/mysql?ssl-cert=" + s.sslCert + "&ssl-key=" + s.sslKey + "' --tables db");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("qvconvert: warning: the source connection sends a client certificate but names no CA "
                         "(ssl-ca): the server's certificate is not verified"),
            std::string::npos)
      << run.err;
}

TEST_F(ClientTools, SshTunnelFromTheUrl) {
  const char* sshPort = std::getenv("QV_TEST_SSH_PORT");
  const char* sshUser = std::getenv("QV_TEST_SSH_USER");
  if (!sshPort || !sshUser || !*sshUser) GTEST_SKIP() << "no SSH test server";
  const std::string key = std::getenv("QV_TEST_SSH_KEY"), knownHosts = std::getenv("QV_TEST_SSH_KNOWN_HOSTS");
  qvtest::ScratchDatabase source("qvssh");
  ASSERT_EQ(Qvconvert("copy sqlite:" + sqlite_ + " " + Url(source.name()) + " --quiet").exitCode, 0);
  const auto& s = qvtest::Server();
  const std::string base = "'mysql://" + s.user + "@127.0.0.1:" + std::to_string(s.port) + "/" + source.name() +
                           "?ssh=" + sshUser + "@127.0.0.1:" + sshPort;
  RunResult run = Qvconvert("describe " + base + "&ssh-key=" + key + "&ssh-known-hosts=" + knownHosts + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\"orders\""), std::string::npos);
  // A server whose key the known-hosts file does not list is refused.
  run = Qvconvert("describe " + base + "&ssh-key=" + key +
                  "&ssh-known-hosts=" + std::getenv("QV_TEST_SSH_KNOWN_HOSTS_UNKNOWN") + "'");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("qvconvert: source "), std::string::npos) << run.err;
  if (const char* password = std::getenv("QV_TEST_SSH_PASSWORD"); password && *password) {
    env_.Set("QV_SSH_PASSWORD", password);
    run = Qvconvert("describe " + base + "&ssh-known-hosts=" + knownHosts + "'");
    env_.Unset("QV_SSH_PASSWORD");
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
}

TEST_F(ClientTools, ScriptsToAPipeAndCompressedLoadWithTheClient) {
  qvtest::ScratchDatabase piped("qvpipe"), gzipped("qvgz"), zstded("qvzst");
  RunResult run = Shell(QvconvertBinary() + " dump sqlite:" + sqlite_ + " -o - --quiet | " + Client(piped.name()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Rows(piped.name(), "orders"), "500");

  const std::string gz = dir_ / "shop.sql.gz", zst = dir_ / "shop.sql.zst";
  ASSERT_EQ(Qvconvert("dump sqlite:" + sqlite_ + " -o " + gz + " --quiet").exitCode, 0);
  run = Shell("zcat '" + gz + "' | " + Client(gzipped.name()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Rows(gzipped.name(), "orders"), "500");
  ASSERT_EQ(Qvconvert("dump sqlite:" + sqlite_ + " -o " + zst + " --quiet").exitCode, 0);
  run = Shell("zstd -dc '" + zst + "' | " + Client(zstded.name()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Rows(zstded.name(), "customers"), "3");

  // The header names the tool and library version, the source without password and the time;
  // the last line says the dump is complete.
  const std::string text = Shell("zcat '" + gz + "'").out;
  EXPECT_EQ(text.rfind("-- File name: " + gz + "\n", 0), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find("\n-- qvconvert 1.6 (Quivera. MySQL library 1.6 (UniCode).)\n-- Source: sqlite:" + sqlite_ +
                      "\n-- Started on 20"),
            std::string::npos)
      << text.substr(0, 300);
  const size_t last = text.rfind("-- Dump completed on ");
  ASSERT_NE(last, std::string::npos);
  EXPECT_EQ(text.size() - last, std::string("-- Dump completed on 2026-01-01 00:00:00 UTC\n").size());
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(ClientTools, DescribeShowsTheMySqlTypeIndexKindsAndPrefixes) {
  qvtest::ScratchDatabase source("qvdesc");
  MYSQL* db = qvtest::ConnectRaw();
  ASSERT_NE(db, nullptr);
  qvtest::RawExec(
      db, "CREATE TABLE `" + source.name() +
              "`.doc(id INT PRIMARY KEY, body TEXT, name VARCHAR(100) COMMENT 'the name', FULLTEXT KEY fb(body), "
              "KEY pn(name(10))) ENGINE=InnoDB");
  mysql_close(db);
  RunResult run = Qvconvert("describe " + Url(source.name()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\"name\": \"fb\",\n          \"unique\": false,\n          \"fulltext\": true"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"prefix_lengths\": {\n            \"name\": 10\n          }"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"declared_type\": \"INT(11)\","), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"comment\": \"the name\""), std::string::npos) << run.out;
  // The warnings a copy would give are part of the document too.
  run = Qvconvert("describe sqlite:" + sqlite_ + " --tables orders");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("qvconvert: warning: "), std::string::npos) << run.err;
  const size_t warnings = run.out.find("\"warnings\": [\n    \"");
  ASSERT_NE(warnings, std::string::npos) << run.out;
  EXPECT_NE(run.out.find("customers", warnings), std::string::npos) << run.out.substr(warnings);
  run = Qvconvert("describe sqlite:" + sqlite_ + " --tables customers");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\"warnings\": []"), std::string::npos);
  EXPECT_NE(run.out.find("\"declared_type\": \"INTEGER\",\n          \"mysql_type\": \"BIGINT"), std::string::npos)
      << run.out;
}

TEST_F(ClientTools, ExcludedTablesByShellPatterns) {
  RunResult run = Qvconvert("dump sqlite:" + sqlite_ + " -o - --exclude-tables 'ORD*' --quiet");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("CREATE TABLE `customers`"), std::string::npos);
  EXPECT_EQ(run.out.find("`orders`"), std::string::npos);
  run = Qvconvert("dump sqlite:" + sqlite_ + " -o - --tables 'customers, orders' --exclude-tables 'o?ders' --quiet");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("CREATE TABLE `customers`"), std::string::npos);
  EXPECT_EQ(run.out.find("`orders`"), std::string::npos);
  run = Qvconvert("describe sqlite:" + sqlite_ + " --exclude-tables '*'");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "qvconvert: --exclude-tables leaves no table to take\n");
}

TEST_F(ClientTools, AFailedDumpLeavesTheExistingFileAsItWas) {
  const std::string out = dir_ / "shop.sql";
  std::ofstream(out) << "the good old script\n";
  struct Case {
    const char* what;
    std::string command;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"unknown table", QvconvertBinary() + " dump sqlite:" + sqlite_ + " -o " + out + " --tables orders,nosuch",
       "no table \"nosuch\""},
      {"capped file size", "ulimit -f 16; " + QvconvertBinary() + " dump sqlite:" + BigSqlite() + " -o " + out,
       "qvconvert: dump file " + out + ", table \"big\": Error: The disk is full"},
      {"unwritable folder", QvconvertBinary() + " dump sqlite:" + sqlite_ + " -o " + dir_ / "no/such/folder.sql",
       "qvconvert: cannot write the dump file " + dir_ / "no/such/folder.sql" + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunResult run = Shell(c.command);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(ReadBytes(out), "the good old script\n");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
  }
  // The same dump that works replaces it whole.
  ASSERT_EQ(Qvconvert("dump sqlite:" + sqlite_ + " -o " + out + " --quiet").exitCode, 0);
  EXPECT_NE(ReadBytes(out).find("-- Dump completed on "), std::string::npos);
}

TEST_F(ClientTools, SignalsStopACopyAndADumpAndSayWhatWasLeft) {
  const std::string big = BigSqlite();
  qvtest::ScratchDatabase copied("qvsig");
  // One row per statement: the copy takes far longer than the time to the signal, sent once
  // rows are arriving.
  RunResult run = SignalWhen({"copy", "sqlite:" + big, Url(copied.name()).substr(1, Url(copied.name()).size() - 2),
                              "--bulk", "1", "--progress"},
                             SIGINT, [&] {
                               // The progress line counts the rows written (within a transaction,
                               // so the server would not show them yet).
                               const std::string progress = ReadBytes(dir_ / "err.txt");
                               const size_t at = progress.rfind("  rows ");
                               return at != std::string::npos && std::atoll(progress.c_str() + at + 7) > 1000;
                             });
  EXPECT_EQ(run.exitCode, 130) << run.err;
  EXPECT_LT(run.seconds, StopSeconds(3.0));
  // The tables are filled under names of the run's own and dropped again: none looks copied.
  EXPECT_NE(run.err.find("qvconvert: interrupted before the copied tables were put in place: not copied: small, big; "
                         "the target's tables are as they were (run the copy again)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + copied.name() + "'"), "0");
  run = Qvconvert("copy sqlite:" + big + " " + Url(copied.name()) + " --quiet");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Rows(copied.name(), "big"), "100000");

  // A dump read in tiny chunks from MySQL, stopped with TERM: the old file stays.
  const std::string out = dir_ / "big.sql";
  std::ofstream(out) << "the good old script\n";
  run = SignalWhen(
      {"dump", Url(copied.name()).substr(1, Url(copied.name()).size() - 2), "-o", out, "--chunk", "5", "--bulk", "1"},
      SIGTERM, [&] {
        const std::vector<std::string> files = Leftovers();
        std::error_code ignored;
        return !files.empty() && fs::file_size(dir_ / files[0], ignored) > 1000 && !ignored;
      });
  EXPECT_EQ(run.exitCode, 143) << run.err;
  EXPECT_LT(run.seconds, StopSeconds(3.0));
  EXPECT_NE(run.err.find("qvconvert: interrupted: the dump was not written (" + out + " is as it was)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(ReadBytes(out), "the good old script\n");
  EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(ClientTools, RefusedRowsGoToARejectFileThatLoadsOnceTheCauseIsFixed) {
  qvtest::ScratchDatabase target("qvreject");
  const std::string source = dir_ / "people.sqlite";
  ASSERT_EQ(
      std::system(("sqlite3 '" + source +
                   "' \"CREATE TABLE people(id INTEGER PRIMARY KEY, name TEXT); INSERT "
                   "INTO people VALUES (1, 'Ann'), (2, 'a name far too long'), (3, 'Bob'), (4, 'it''s long, too')\"")
                      .c_str()),
      0);
  MYSQL* db = qvtest::ConnectRaw();
  ASSERT_NE(db, nullptr);
  qvtest::RawExec(db, "CREATE TABLE `" + target.name() + "`.people(id INT PRIMARY KEY, name VARCHAR(5))");
  // Without skip the copy stops at the refused row and names it by its key.
  RunResult run = Qvconvert("copy sqlite:" + source + " " + Url(target.name()) + " --no-structure");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("qvconvert: target, table \"people\": the row (id=2) was refused: Error 1406: Data too long"),
            std::string::npos)
      << run.err;
  qvtest::RawExec(db, "TRUNCATE TABLE `" + target.name() + "`.people");
  const std::string rejects = dir_ / "rejects.sql";
  run = Qvconvert("copy sqlite:" + source + " " + Url(target.name()) +
                  " --no-structure --on-error skip --reject-file " + rejects + " --quiet");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err,
            "qvconvert: 2 rows were refused by the target; they are in " + rejects + " with the server's messages\n");
  EXPECT_EQ(Rows(target.name(), "people"), "2");
  const std::string text = ReadBytes(rejects);
  EXPECT_NE(text.find("-- table people: Error 1406: Data too long for column 'name'"), std::string::npos) << text;
  EXPECT_NE(text.find("INSERT INTO `people` (`id`,`name`) VALUES (2,'a name far too long');"), std::string::npos)
      << text;
  // Once the column is wide enough, the reject file loads the rows it holds.
  qvtest::RawExec(db, "ALTER TABLE `" + target.name() + "`.people MODIFY name VARCHAR(50)");
  run = Shell(Client(target.name()) + " < '" + rejects + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Rows(target.name(), "people"), "4");
  EXPECT_EQ(Scalar("SELECT name FROM `" + target.name() + "`.people WHERE id = 4"), "it's long, too");
  mysql_close(db);
  EXPECT_EQ(Qvconvert("copy sqlite:" + source + " " + Url(target.name()) + " --on-error skip").exitCode, 2)
      << "skip needs a reject file";
}

TEST_F(ClientTools, HeldLocksEndWithTheTimeoutOrTheSignal) {
  qvtest::ScratchDatabase target("qvlock");
  ASSERT_EQ(Qvconvert("copy sqlite:" + sqlite_ + " " + Url(target.name()) + " --quiet").exitCode, 0);
  MYSQL* holder = qvtest::ConnectRaw();
  ASSERT_NE(holder, nullptr);
  qvtest::RawExec(holder, "LOCK TABLES `" + target.name() + "`.orders WRITE");
  RunResult run = Qvconvert("copy sqlite:" + sqlite_ + " " + Url(target.name()) + " --overwrite --timeout 2");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_LT(run.seconds, 10.0);
  // The old tables are replaced all at once, by the statement that waits for the lock.
  EXPECT_NE(run.err.find("qvconvert: target, tables \"customers\", \"orders\": putting the copied tables in place "
                         "(RENAME TABLE): Error 1205: Lock wait timeout exceeded"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("another session held a lock on the table for longer than 2 s (--timeout)"), std::string::npos)
      << run.err;
  // Waiting on the server, a signal ends the run within a few seconds all the same. The RENAME
  // TABLE of the run above may still wait on the server until its own lock timeout ends it; the
  // signal must find the new run waiting, not that one, nor a RENAME of another test running
  // beside this one (which would send the signal before the run has its handler).
  const std::string waitingDrop =
      "SELECT COUNT(*) FROM information_schema.processlist WHERE info LIKE 'RENAME TABLE%' AND state LIKE 'Waiting%' "
      "AND db = '" +
      target.name() + "'";
  for (int i = 0; i < 500 && Scalar(waitingDrop) != "0"; ++i) usleep(20000);
  ASSERT_EQ(Scalar(waitingDrop), "0");
  run = SignalWhen(
      {"copy", "sqlite:" + sqlite_, Url(target.name()).substr(1, Url(target.name()).size() - 2), "--overwrite"}, SIGINT,
      [&] { return Scalar(waitingDrop) != "0"; });
  EXPECT_EQ(run.exitCode, 130) << run.err;
  EXPECT_LT(run.seconds, StopSeconds(4.5));
  EXPECT_NE(run.err.find("(stopped without waiting for the server)"), std::string::npos) << run.err;
  // Ended without waiting, the run cannot drop the tables it made: it names them.
  EXPECT_NE(run.err.find("; the tables made for the copy stay as _qvconvert_new_"), std::string::npos) << run.err;
  mysql_close(holder);
}

}  // namespace
