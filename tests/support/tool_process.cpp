/*
 * Runs qvconvert as a child process with its output in files, so that a test can signal it during
 * its work and read afterwards what it wrote. The constructor spawns it, Running polls without
 * blocking, and Stop signals, waits and collects the result. A child can be reaped only once:
 * ended_ records that, and keeps later signals off a process number the system may have reused.
 */
#include "tests/support/tool_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/test_server.h"

extern char** environ;

namespace qvtest {

BackgroundRun::BackgroundRun(const std::vector<std::string>& arguments) {
  static std::atomic<int> serial{0};
  const std::string base = TempDir() + "/background-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  out_ = base + ".out";
  err_ = base + ".err";
  const auto& s = Server();
  std::vector<std::string> variables = {"HOME=" + TempDir(), "QV_SOURCE_PASSWORD=" + s.password,
                                        "QV_TARGET_PASSWORD=" + s.password};
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    // Compared with the "=", so HOME is dropped in favour of the value above while a name like
    // HOMEPAGE stays.
    if (variable.rfind("HOME=", 0) != 0 && variable.rfind("QV_SOURCE_PASSWORD=", 0) != 0 &&
        variable.rfind("QV_TARGET_PASSWORD=", 0) != 0)
      variables.push_back(variable);
  }
  std::vector<char*> envp;
  // These pointers lead into `variables`, which must not grow from here on.
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string binary = QvconvertBinary();
  std::vector<std::string> words = arguments;
  std::vector<char*> argv{binary.data()};
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // With -1, Running answers false and the destructor does nothing.
  if (posix_spawn(&pid_, binary.c_str(), &files, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&files);
}

BackgroundRun::~BackgroundRun() {
  if (pid_ > 0 && !ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
}

bool BackgroundRun::Running() {
  if (pid_ <= 0 || ended_) return false;
  // WNOHANG gives 0 while the child runs; its own number means it has ended and status_ is filled.
  if (waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
  return !ended_;
}

RunResult BackgroundRun::Stop(int signal, double seconds) {
  RunResult result;
  const auto start = std::chrono::steady_clock::now();
  // Running reaps a child that has already ended, so the signal goes only to one not yet reaped.
  if (Running()) kill(pid_, signal);
  const auto deadline = start + std::chrono::duration<double>(seconds);
  while (Running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  bool killed = false;
  if (Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    ended_ = true;
    killed = true;
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // An exit with 3 gives 3, an end by SIGTERM -1. The test of pid_ is needed because status_
  // starts at 0, which would read as a successful exit.
  result.exitCode = !killed && pid_ > 0 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  result.out = ReadBytes(out_);
  result.err = ReadBytes(err_);
  return result;
}

}  // namespace qvtest
