// A private MariaDB server of one test, on 127.0.0.1, for what the shared test server cannot
// show: a server without TLS, or with a certificate made for the test. Started through
// scripts/mariadb-instance.sh (set up on first start, about a few seconds); stopped at the end.
#pragma once

#include <stdio.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <mysql.h>

#include "tests/support/temp_folder.h"

namespace qvtest {

class PrivateServer {
 public:
  PrivateServer() {
    std::random_device random;
    password_ = "qvp-" + std::to_string(random()) + std::to_string(random());
  }
  ~PrivateServer() { Stop(); }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  // Starts the server with further mariadbd arguments (already quoted for the shell); returns
  // its port, 0 on failure (the failure is added to the test).
  int Start(const std::string& serverArguments = "") {
    const std::string command =
        "'" + Script() + "' start '" + dir_.path() + "' '" + password_ + "' " + serverArguments + " 2>&1";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
      if (::pclose(pipe) != 0) {
        ADD_FAILURE() << output;
        return 0;
      }
    }
    port_ = std::atoi(output.c_str());
    return port_;
  }
  void Stop() {
    const std::string command = "'" + Script() + "' stop '" + dir_.path() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
  int port() const { return port_; }
  // The login the server has: user qvtest with this password.
  const std::string& password() const { return password_; }
  std::string socket() const { return dir_.path() + "/mysqld.sock"; }
  // A session as qvtest to the server (no database selected); fails the test and returns
  // null when the server refuses it. The caller closes it with mysql_close.
  MYSQL* Connect() const {
    MYSQL* db = mysql_init(nullptr);
    if (!db) return nullptr;
    mysql_options(db, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    if (!mysql_real_connect(db, "127.0.0.1", "qvtest", password_.c_str(), nullptr, static_cast<unsigned>(port_),
                            nullptr, 0)) {
      ADD_FAILURE() << mysql_error(db);
      mysql_close(db);
      return nullptr;
    }
    return db;
  }
  // A folder of the test for files that go with the server (certificates, say).
  std::string File(const std::string& name) const { return dir_ / name; }

 private:
  static std::string Script() {
    return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "scripts" /
            "mariadb-instance.sh")
        .string();
  }
  TempFolder dir_;
  std::string password_;
  int port_ = 0;
};

// Makes a server certificate and key for `name` (a DNS name) signed by the test CA (the key
// lies beside QV_TEST_SSL_CA); false when openssl failed.
inline bool MakeServerCertificate(const std::string& name, const std::string& cert, const std::string& key) {
  const char* ca = std::getenv("QV_TEST_SSL_CA");
  if (!ca) return false;
  const std::string caPath = ca;
  const std::string caKey = caPath.substr(0, caPath.find_last_of('/')) + "/ca-key.pem";
  const std::string ext = cert + ".ext", csr = cert + ".csr";
  const std::string command = "printf 'subjectAltName=DNS:" + name + "\\n' > '" + ext +
                              "' && openssl req -newkey rsa:2048 -nodes -subj '/CN=" + name + "' -keyout '" + key +
                              "' -out '" + csr + "' 2>/dev/null && openssl x509 -req -in '" + csr + "' -CA '" + caPath +
                              "' -CAkey '" + caKey + "' -CAcreateserial -CAserial '" + cert +
                              ".srl' -days 2 -extfile '" + ext + "' -out '" + cert + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace qvtest
