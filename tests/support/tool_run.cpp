/*
 * Runs shell commands, qvconvert among them, and returns their exit code, output, time and peak
 * memory, beside helpers that build and check text for such runs. Shell does the work: it directs
 * the output to files in TempDir, spawns /bin/sh, waits for it, then reads the files and deletes
 * them. Qvconvert hands its arguments to the shell as they are, so text with spaces or quotes has
 * to go through ShellQuote first.
 */
#include "tests/support/tool_run.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tests/support/files.h"
#include "tests/support/test_server.h"

extern char** environ;

namespace qvtest {

std::string QvconvertBinary() {
  char path[4096];
  // readlink writes no terminating zero, so the string is built from the returned length. The tool
  // is looked for beside the running test program.
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self(path, n > 0 ? static_cast<size_t>(n) : 0);
  return self.substr(0, self.find_last_of('/')) + "/qvconvert";
}

std::string TempDir() {
  struct Folder {
    std::string path;
    Folder() {
      char pattern[] = "/tmp/qvtool-test-XXXXXX";
      if (const char* made = mkdtemp(pattern)) path = made;
    }
    ~Folder() {
      std::error_code ignored;
      if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
  };
  // One folder for the whole program, made on the first call and removed at normal exit. All runs
  // share it, hence the serial numbers in their file names.
  static Folder folder;
  return folder.path;
}

RunResult Shell(const std::string& command, const std::vector<std::string>& environment) {
  static std::atomic<int> serial{0};
  const std::string base = TempDir() + "/run-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  const std::string out = base + ".out", err = base + ".err";
  // In a subshell, so that a command list or pipeline is redirected as a whole.
  const std::string line = "(" + command + ") >'" + out + "' 2>'" + err + "'";
  // The environment of the command: this process's, with the settings put over it. Spawned,
  // not forked: a test may run threads, and a forked child of a threaded process may only call
  // what is safe after fork until it execs.
  std::vector<std::string> variables = environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    const size_t equals = variable.find('=');
    const std::string name = equals == std::string::npos ? variable : variable.substr(0, equals + 1);
    bool replaced = false;
    // The name includes its "=": a setting "HOME=/x" starts with "HOME=" and replaces the
    // inherited entry, while "HOMEPAGE=y" is kept.
    for (const std::string& setting : environment) replaced = replaced || setting.rfind(name, 0) == 0;
    if (!replaced) variables.push_back(variable);
  }
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  // The argument array needs writable characters, so the words are held in strings that live until
  // the spawn returns.
  std::string shell = "/bin/sh", dashC = "-c", script = line;
  char* argv[] = {shell.data(), dashC.data(), script.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t child = -1;
  if (posix_spawn(&child, "/bin/sh", nullptr, nullptr, argv, envp.data()) != 0) child = -1;
  RunResult result;
  int status = 0;
  struct rusage usage {};
  // The usage of the shell covers the processes it waited for: the command's.
  if (child > 0 && wait4(child, &status, 0, &usage) == child) {
    // -1 stands for a shell ended by a signal. When the spawn or the wait fails, the exit code and
    // the peak keep their initial values.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Linux counts this in kilobytes, for the largest single process and not the sum.
    result.peakKb = usage.ru_maxrss;
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.out = ReadBytes(out);
  result.err = ReadBytes(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return result;
}

RunResult Qvconvert(const std::string& arguments) { return Shell(QvconvertBinary() + " " + arguments); }

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and opens
  // them again: it's becomes 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Url(const std::string& database, const std::string& user, unsigned port) {
  const ServerParams& s = Server();
  // An empty user or port 0 means the test server's own. The address carries no password.
  return "mysql://" + (user.empty() ? s.user : user) + "@" + s.host + ":" + std::to_string(port ? port : s.port) + "/" +
         database;
}

std::string Client(const std::string& database, const std::string& options) {
  const ServerParams& s = Server();
  // The client accepts --no-defaults only as its first option, so further options go behind it.
  return "mariadb --no-defaults --default-character-set=utf8mb4 " + (options.empty() ? "" : options + " ") + "-h " +
         s.host + " -P " + std::to_string(s.port) + " -u " + s.user + " " + database;
}

bool NoWarningButTheBarrierWait(const std::string& err) {
  size_t at = 0;
  while ((at = err.find("warning", at)) != std::string::npos) {
    const size_t end = err.find('\n', at);
    // Each warning is judged from the word to the end of its line, so the accepted phrase must
    // follow on the same line. Text without "warning" in lower case passes.
    if (err.substr(at, end == std::string::npos ? std::string::npos : end - at)
            .find("the read barrier waited too long") == std::string::npos)
      return false;
    // Goes on at the line's end, so a second "warning" in an accepted line is not judged by
    // itself.
    at = end == std::string::npos ? err.size() : end;
  }
  return true;
}

}  // namespace qvtest
