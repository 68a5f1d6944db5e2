#include "tools/qvconvert/database_url.h"

#include <cctype>

#include "tools/qvconvert/tool_error.h"

namespace {

constexpr char kSqliteScheme[] = "sqlite:";
constexpr char kMySQLScheme[] = "mysql://";

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding; `what` names the part in the error (never its text: it may be a password).
std::string Decode(const std::string& text, const char* what) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0) throw ToolError(std::string("bad percent-encoding in the ") + what + " of a mysql:// URL");
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

std::string SchemeOf(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return {};
  return text.substr(0, colon);
}

}  // namespace

DatabaseUrl DatabaseUrl::Parse(const std::string& text) {
  DatabaseUrl url;
  if (StartsWith(text, kSqliteScheme)) {
    url.kind_ = Kind::SQLite;
    url.path_ = text.substr(sizeof(kSqliteScheme) - 1);
    // sqlite:///abs/path and sqlite://rel/path name the same files as sqlite:/abs/path.
    if (StartsWith(url.path_, "//")) url.path_ = url.path_.substr(2);
    if (url.path_.empty()) throw ToolError("sqlite: URL without a file path");
    return url;
  }
  if (StartsWith(text, "postgresql://") || StartsWith(text, "postgres://")) return ParsePostgres(text);
  if (!StartsWith(text, kMySQLScheme)) {
    const std::string scheme = SchemeOf(text);
    if (scheme.empty() || scheme.find('/') != std::string::npos)
      throw ToolError("not a database URL (expected sqlite:PATH, mysql://USER@HOST/DB or postgresql://USER@HOST/DB): " + text.substr(0, 200));
    throw ToolError("unknown URL scheme \"" + scheme + "\" (expected sqlite:, mysql:// or postgresql://)");
  }
  url.kind_ = Kind::MySQL;
  std::string rest = text.substr(sizeof(kMySQLScheme) - 1);

  std::string query;
  if (const size_t q = rest.find('?'); q != std::string::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  // The user part ends at the last '@': a password may hold '@' unencoded.
  const size_t at = rest.rfind('@');
  if (at == std::string::npos) throw ToolError("mysql:// URL without a user name (mysql://USER[:PASSWORD]@HOST/DB)");
  const std::string userInfo = rest.substr(0, at);
  rest = rest.substr(at + 1);
  if (const size_t colon = userInfo.find(':'); colon != std::string::npos) {
    url.user_ = Decode(userInfo.substr(0, colon), "user name");
    url.password_ = Decode(userInfo.substr(colon + 1), "password");
    url.hasPassword_ = true;
  } else {
    url.user_ = Decode(userInfo, "user name");
  }
  if (url.user_.empty()) throw ToolError("mysql:// URL without a user name (mysql://USER[:PASSWORD]@HOST/DB)");

  const size_t slash = rest.find('/');
  if (slash == std::string::npos) throw ToolError("mysql:// URL without a database name (mysql://USER@HOST/DB)");
  std::string hostPort = rest.substr(0, slash);
  url.database_ = Decode(rest.substr(slash + 1), "database name");
  if (url.database_.empty() || url.database_.find('/') != std::string::npos)
    throw ToolError("mysql:// URL without a database name (mysql://USER@HOST/DB)");

  std::string portText;
  if (!hostPort.empty() && hostPort[0] == '[') {
    const size_t close = hostPort.find(']');
    if (close == std::string::npos) throw ToolError("mysql:// URL with an unclosed [ in its host");
    url.host_ = hostPort.substr(1, close - 1);
    std::string after = hostPort.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') throw ToolError("mysql:// URL with text after the host's ]");
      portText = after.substr(1);
      if (portText.empty()) throw ToolError("mysql:// URL with an empty port");
    }
  } else if (const size_t colon = hostPort.find(':'); colon != std::string::npos) {
    url.host_ = hostPort.substr(0, colon);
    portText = hostPort.substr(colon + 1);
    if (portText.empty()) throw ToolError("mysql:// URL with an empty port");
  } else {
    url.host_ = hostPort;
  }
  if (url.host_.empty()) throw ToolError("mysql:// URL without a host name");
  if (!portText.empty()) {
    long port = 0;
    for (char c : portText) {
      if (!std::isdigit(static_cast<unsigned char>(c)) || port > 65535)
        throw ToolError("mysql:// URL with a bad port \"" + portText.substr(0, 20) + "\" (1-65535)");
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) throw ToolError("mysql:// URL with a bad port \"" + portText + "\" (1-65535)");
    url.port_ = static_cast<int>(port);
  }

  size_t start = 0;
  while (start < query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string item = query.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : Decode(item.substr(eq + 1), "parameters");
    if (value.empty()) throw ToolError("mysql:// URL parameter \"" + key + "\" without a value");
    if (key == "charset")
      url.charSet_ = value;
    else if (key == "ssl-ca")
      url.sslCa_ = value;
    else if (key == "ssl-cert")
      url.sslCert_ = value;
    else if (key == "ssl-key")
      url.sslKey_ = value;
    else
      throw ToolError("unknown mysql:// URL parameter \"" + key + "\" (charset, ssl-ca, ssl-cert, ssl-key)");
  }
  return url;
}

std::string DatabaseUrl::Display() const {
  if (kind_ == Kind::SQLite) return std::string(kSqliteScheme) + path_;
  if (kind_ == Kind::PostgreSQL) {
    std::string text = "postgresql://" + user_ + (hasPassword_ ? ":***@" : "@");
    text += host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
    if (hasPort_) text += ":" + std::to_string(port_);
    return text + "/" + database_;
  }
  std::string text = kMySQLScheme + user_;
  if (hasPassword_) text += ":***";
  text += "@";
  text += host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
  text += ":" + std::to_string(port_) + "/" + database_;
  return text;
}
