// A source or target named on the command line:
//   sqlite:PATH
//   mysql://USER[:PASSWORD]@HOST[:PORT]/DB[?charset=NAME&ssl-ca=F&ssl-cert=F&ssl-key=F]
//   postgresql://USER[:PASSWORD]@HOST[:PORT]/DB[?schema=A,B&sslmode=MODE] (also postgres://)
// User, password and database name may be percent-encoded. The password is never part of
// what Display() shows.
#pragma once

#include <string>
#include <vector>

class DatabaseUrl {
 public:
  enum class Kind { SQLite, MySQL, PostgreSQL };

  // Throws ToolError with a line naming what is wrong; the password never appears in it.
  static DatabaseUrl Parse(const std::string& text);

  Kind GetKind() const { return kind_; }
  bool IsMySQL() const { return kind_ == Kind::MySQL; }
  bool IsPostgres() const { return kind_ == Kind::PostgreSQL; }
  const std::string& GetPath() const { return path_; }
  const std::string& GetUser() const { return user_; }
  const std::string& GetPassword() const { return password_; }
  bool HasPassword() const { return hasPassword_; }
  void SetPassword(const std::string& password) {
    password_ = password;
    hasPassword_ = true;
  }
  const std::string& GetHost() const { return host_; }
  int GetPort() const { return port_; }
  const std::string& GetDatabase() const { return database_; }
  const std::string& GetCharSet() const { return charSet_; }
  const std::string& GetSslCa() const { return sslCa_; }
  const std::string& GetSslCert() const { return sslCert_; }
  const std::string& GetSslKey() const { return sslKey_; }
  bool UsesSsl() const { return !sslCa_.empty() || !sslCert_.empty() || !sslKey_.empty(); }
  // PostgreSQL only: whether the URL names a port (else libpq's PGPORT or 5432), the schemas
  // to read (default "public") and the sslmode (empty: libpq's PGSSLMODE or its default).
  bool HasPort() const { return hasPort_; }
  const std::vector<std::string>& GetSchemas() const { return schemas_; }
  const std::string& GetSslMode() const { return sslMode_; }

  // The URL as the user may see it: the password, when there is one, shown as "***".
  std::string Display() const;

 private:
  static DatabaseUrl ParsePostgres(const std::string& text);

  Kind kind_ = Kind::SQLite;
  std::string path_;
  std::string user_;
  std::string password_;
  bool hasPassword_ = false;
  std::string host_;
  int port_ = 3306;
  std::string database_;
  std::string charSet_ = "utf8mb4";
  std::string sslCa_;
  std::string sslCert_;
  std::string sslKey_;
  bool hasPort_ = false;
  std::vector<std::string> schemas_;
  std::string sslMode_;
};
