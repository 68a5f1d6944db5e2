// A source or target named on the command line:
//   sqlite:PATH
//   mysql://[USER[:PASSWORD]@][HOST[:PORT]]/DB[?PARAMETERS]
// with the parameters charset=NAME, socket=PATH, ssl-mode=MODE, ssl-ca=F, ssl-cert=F,
// ssl-key=F, compress=1, ssh=USER@HOST[:PORT], ssh-key=F, ssh-known-hosts=F and
// ssh-password-file=F; and
//   postgresql://USER[:PASSWORD]@HOST[:PORT]/DB[?schema=A,B&sslmode=MODE] (also postgres://).
// User, password, database name and parameter values may be
// percent-encoded; a password may also hold '@', '/', '?' and ':' as they are. A host is a
// name, an IPv4 address or an IPv6 address in brackets. What the URL leaves out (user, host,
// port, password) may come from an option file (OptionFile). The password never appears in
// what Display() shows, nor in any error.
//
// Each scheme has its own parse function; a further scheme adds one and its Kind.
#pragma once

#include <string>
#include <vector>
#include <vector>

// Percent-decodes one part of a URL; `what` names the part in the error, never its text (it
// may be a password), `scheme` the kind of URL ("mysql://").
std::string PercentDecodeUrlPart(const std::string& text, const char* what, const char* scheme);

class DatabaseUrl {
 public:
  enum class Kind { SQLite, MySQL, PostgreSQL };
  static constexpr int kDefaultPort = 3306;
  static inline const std::string kLocalHost = "localhost";

  // Throws ToolError with a line naming what is wrong; the password never appears in it.
  // A text that is no URL at all is a usage error (exit code 2).
  static DatabaseUrl Parse(const std::string& text);
  // The text with the password of a URL (between "://USER:" and the "@" before the host)
  // replaced by "***": for echoing what the user typed.
  static std::string WithoutPassword(const std::string& text);
  // Where the password of a mysql:// or postgresql:// URL text stands: [begin, end); false
  // when it has none.
  static bool FindPassword(const std::string& text, size_t& begin, size_t& end);

  Kind GetKind() const { return kind_; }
  bool IsMySQL() const { return kind_ == Kind::MySQL; }
  bool IsPostgres() const { return kind_ == Kind::PostgreSQL; }
  const std::string& GetPath() const { return path_; }
  const std::string& GetUser() const { return user_; }
  bool HasUser() const { return !user_.empty(); }
  void SetUser(const std::string& user) { user_ = user; }
  const std::string& GetPassword() const { return password_; }
  bool HasPassword() const { return hasPassword_; }
  // Whether the password came with the URL (which other users may see on the command line).
  bool PasswordInUrl() const { return passwordInUrl_; }
  void SetPassword(const std::string& password, const std::string& origin = "") {
    password_ = password;
    hasPassword_ = true;
    passwordOrigin_ = origin;
  }
  // Where the password came from, for the message of a refused login ("the URL",
  // "QV_SOURCE_PASSWORD", a file); empty when there is none.
  const std::string& GetPasswordOrigin() const { return passwordOrigin_; }
  // The host; "localhost" (the local socket) when neither the URL nor an option file names one.
  const std::string& GetHost() const { return host_.empty() ? kLocalHost : host_; }
  bool HasHost() const { return !host_.empty(); }
  void SetHost(const std::string& host) { host_ = host; }
  int GetPort() const { return port_ ? port_ : kDefaultPort; }
  // Whether the URL (or an option file) names the port.
  bool HasPort() const { return hasPort_; }
  void SetPort(int port) {
    port_ = port;
    hasPort_ = true;
  }
  const std::string& GetDatabase() const { return database_; }
  const std::string& GetCharSet() const { return charSet_; }
  const std::string& GetSocket() const { return socket_; }
  void SetSocket(const std::string& socket) { socket_ = socket; }
  // MySQL: one of DISABLED, PREFERRED, REQUIRED, VERIFY_CA, VERIFY_IDENTITY (upper case);
  // PostgreSQL: libpq's sslmode; empty when not given.
  const std::string& GetSslMode() const { return sslMode_; }
  void SetSslMode(const std::string& mode) { sslMode_ = mode; }
  const std::string& GetSslCa() const { return sslCa_; }
  const std::string& GetSslCert() const { return sslCert_; }
  const std::string& GetSslKey() const { return sslKey_; }
  void SetSslCa(const std::string& file) { sslCa_ = file; }
  void SetSslCert(const std::string& file) { sslCert_ = file; }
  void SetSslKey(const std::string& file) { sslKey_ = file; }
  bool UsesSsl() const { return !sslCa_.empty() || !sslCert_.empty() || !sslKey_.empty(); }
  bool GetCompress() const { return compress_; }
  void SetCompress(bool compress) { compress_ = compress; }
  // The SSH server to tunnel through; empty host: no tunnel.
  const std::string& GetSshUser() const { return sshUser_; }
  const std::string& GetSshHost() const { return sshHost_; }
  int GetSshPort() const { return sshPort_; }
  const std::string& GetSshKey() const { return sshKey_; }
  const std::string& GetSshKnownHosts() const { return sshKnownHosts_; }
  const std::string& GetSshPasswordFile() const { return sshPasswordFile_; }
  bool UsesSsh() const { return !sshHost_.empty(); }
  // PostgreSQL only: the schemas to read (default "public").
  const std::vector<std::string>& GetSchemas() const { return schemas_; }

  // Seconds the tool's sessions wait for the server or a lock (--timeout; 0: no limit of the
  // tool's own). Not part of the URL: the command line sets it.
  int GetTimeout() const { return timeout_; }
  void SetTimeout(int seconds) { timeout_ = seconds; }

  // The URL as the user may see it: never the password.
  std::string Display() const;

 private:
  static DatabaseUrl ParseSqlite(const std::string& rest);
  static DatabaseUrl ParseMySQL(const std::string& rest);
  static DatabaseUrl ParsePostgres(const std::string& text);
  void SetParameter(const std::string& key, const std::string& value);

  Kind kind_ = Kind::SQLite;
  std::string path_;
  std::string user_;
  std::string password_;
  bool hasPassword_ = false;
  bool passwordInUrl_ = false;
  std::string passwordOrigin_;
  std::string host_;
  int port_ = 0;
  bool hasPort_ = false;
  std::string database_;
  std::string charSet_ = "utf8mb4";
  std::string socket_;
  std::string sslMode_;
  std::string sslCa_;
  std::string sslCert_;
  std::string sslKey_;
  bool compress_ = false;
  std::string sshUser_;
  std::string sshHost_;
  int sshPort_ = 22;
  std::string sshKey_;
  std::string sshKnownHosts_;
  std::string sshPasswordFile_;
  int timeout_ = 0;
  std::vector<std::string> schemas_;
};
