// What the sync tests share: the built qvconvert run as a user runs it, URLs of the test
// server's databases, and single values read back from it.
#pragma once

#include <mysql.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/test_server.h"

namespace synctest {

inline std::string Binary() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string self(path, n > 0 ? static_cast<size_t>(n) : 0);
  return self.substr(0, self.find_last_of('/')) + "/qvconvert";
}

inline std::string Url(const std::string& database, unsigned port = 0, const std::string& user = "") {
  const auto& s = qvtest::Server();
  return "mysql://" + (user.empty() ? s.user : user) + "@" + s.host + ":" + std::to_string(port ? port : s.port) +
         "/" + database;
}

// Runs qvconvert with the arguments; its output (stdout and stderr) goes to `out`.
inline int Qv(const std::string& arguments, std::string* out = nullptr) {
  static int calls = 0;
  const std::string file = "/tmp/qvsync-" + std::to_string(getpid()) + "-" + std::to_string(++calls) + ".out";
  const int status = std::system((Binary() + " " + arguments + " >" + file + " 2>&1").c_str());
  if (out) {
    FILE* f = std::fopen(file.c_str(), "rb");
    out->clear();
    for (int c; f && (c = std::fgetc(f)) != EOF;) out->push_back(static_cast<char>(c));
    if (f) std::fclose(f);
  }
  std::remove(file.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The last column of the first row (CHECKSUM TABLE gives the name and the sum), "NULL",
// "none" for no row, or the error.
inline std::string Scalar(MYSQL* db, const std::string& sql) {
  if (mysql_query(db, sql.c_str()) != 0) return std::string("error: ") + mysql_error(db);
  MYSQL_RES* result = mysql_store_result(db);
  MYSQL_ROW row = result ? mysql_fetch_row(result) : nullptr;
  const unsigned last = result ? mysql_num_fields(result) - 1 : 0;
  std::string value = row ? (row[last] ? row[last] : "NULL") : "none";
  if (result) mysql_free_result(result);
  return value;
}

// The CHECKSUM TABLE values of the tables of a database, in order.
template <class Tables>
std::string Checksums(MYSQL* db, const std::string& database, const Tables& tables) {
  std::string all;
  for (const std::string& t : tables) all += t + "=" + Scalar(db, "CHECKSUM TABLE `" + database + "`.`" + t + "`") + " ";
  return all;
}

// qvconvert in a process of its own (to be killed), its output thrown away.
inline pid_t Start(const std::string& arguments) {
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", ("exec " + Binary() + " " + arguments + " >/dev/null 2>&1").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

}  // namespace synctest
