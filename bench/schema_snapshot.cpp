// Times GetDatabaseInfo on a database against mariadb-dump --no-data of the same database,
// in one run, and prints the ratio of the two (the median of several rounds each).
//
//   bench_schema_snapshot [rounds]
//
// The server and database come from QV_BENCH_HOST, QV_BENCH_PORT, QV_BENCH_USER,
// QV_BENCH_PASSWORD and QV_BENCH_DATABASE; QV_BENCH_DUMP names the dump program (default
// mariadb-dump). The password reaches the dump through a defaults file only the user can read.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/database_info.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/database_connection.h"
#include "mysql/database_connection_info.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string Env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A [client] defaults file for the dump, readable by the user alone; removed on destruction.
class DefaultsFile {
 public:
  DefaultsFile(const std::string& host, const std::string& port, const std::string& user, const std::string& password) {
    char path[] = "/tmp/qv-bench-XXXXXX";
    const int fd = mkstemp(path);  // mode 0600
    if (fd < 0) throw std::runtime_error("cannot create a defaults file");
    path_ = path;
    std::string quoted;
    for (char c : password) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    const std::string text =
        "[client]\nhost=" + host + "\nport=" + port + "\nuser=" + user + "\npassword=\"" + quoted + "\"\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written) throw std::runtime_error("cannot write the defaults file");
  }
  ~DefaultsFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Runs the dump with its output thrown away; seconds it took.
double TimeDump(const std::string& program, const std::string& defaults, const std::string& database) {
  const std::string defaultsArg = "--defaults-file=" + defaults;
  std::vector<std::string> args = {program, defaultsArg, "--no-data", database};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) throw std::runtime_error("cannot start " + program);
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(program + " failed");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string host = Env("QV_BENCH_HOST", "127.0.0.1");
  const std::string port = Env("QV_BENCH_PORT", "3306");
  const std::string user = Env("QV_BENCH_USER");
  const std::string password = Env("QV_BENCH_PASSWORD");
  const std::string database = Env("QV_BENCH_DATABASE");
  const std::string dump = Env("QV_BENCH_DUMP", "mariadb-dump");
  if (database.empty()) {
    std::fprintf(stderr, "set QV_BENCH_DATABASE (and QV_BENCH_HOST/PORT/USER/PASSWORD)\n");
    return 2;
  }

  try {
    CQVMySQLDatabaseConnectionInfo settings;
    settings.SetHostName(qv::Utf8ToUtf16(host));
    settings.SetHostPort(std::atoi(port.c_str()));
    settings.SetUserName(qv::Utf8ToUtf16(user));
    settings.SetUserPass(qv::Utf8ToUtf16(password));
    settings.SetDatabaseName(qv::Utf8ToUtf16(database));
    settings.SetCharSet(u"utf8mb4");
    CQVMySQLDatabaseConnection connection;
    connection.Create(&settings);
    const DefaultsFile defaults(host, port, user, password);

    // One round of each first, so both find the server's caches alike.
    const int tables = connection.GetDatabaseInfo(1, 0)->GetTableCount();
    TimeDump(dump, defaults.path(), database);

    std::vector<double> ours;
    std::vector<double> theirs;
    for (int i = 0; i < rounds; ++i) {
      const Clock::time_point start = Clock::now();
      connection.GetDatabaseInfo(1, 0);
      ours.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      theirs.push_back(TimeDump(dump, defaults.path(), database));
    }
    const double a = Median(ours);
    const double b = Median(theirs);
    std::printf("database %s: %d tables, %d rounds (medians)\n", database.c_str(), tables, rounds);
    std::printf("GetDatabaseInfo            %8.3f s\n", a);
    std::printf("%-26s %8.3f s\n", (dump + " --no-data").c_str(), b);
    std::printf("ratio GetDatabaseInfo/dump %8.2f (target: at most 2.0)\n", a / b);
    return 0;
  } catch (const CQVMySQLException& e) {
    std::fprintf(stderr, "engine error %d: %s\n", e.GetErrNumber(), qv::Utf16ToUtf8(e.GetErrMessage()).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
  return 1;
}
