// postgresql://USER[:PASSWORD]@HOST[:PORT]/DB[?schema=A,B&sslmode=MODE], also postgres://.
// Only what the URL names is kept: whatever it leaves out (the port, the password, the
// sslmode) libpq takes from PGPORT, PGPASSWORD, ~/.pgpass, PGSSLMODE and the like, as psql does.
#include <cctype>

#include "tools/qvconvert/database_url.h"
#include "tools/qvconvert/tool_error.h"

namespace {

constexpr const char* kSslModes[] = {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};

std::string PercentDecode(const std::string& text, const char* what) {
  return PercentDecodeUrlPart(text, what, "postgresql://");
}

const char kForm[] = " (postgresql://USER[:PASSWORD]@HOST[:PORT]/DB)";

}  // namespace

DatabaseUrl DatabaseUrl::ParsePostgres(const std::string& text) {
  DatabaseUrl url;
  url.kind_ = Kind::PostgreSQL;
  url.port_ = 5432;
  url.charSet_.clear();
  std::string rest = text.substr(text.find("://") + 3);

  std::string query;
  if (const size_t q = rest.find('?'); q != std::string::npos) {
    query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  // The user part ends at the last '@': a password may hold '@' unencoded.
  const size_t at = rest.rfind('@');
  if (at == std::string::npos) throw ToolError(std::string("postgresql:// URL without a user name") + kForm);
  const std::string userInfo = rest.substr(0, at);
  rest = rest.substr(at + 1);
  if (const size_t colon = userInfo.find(':'); colon != std::string::npos) {
    url.user_ = PercentDecode(userInfo.substr(0, colon), "user name");
    url.password_ = PercentDecode(userInfo.substr(colon + 1), "password");
    url.hasPassword_ = true;
  } else {
    url.user_ = PercentDecode(userInfo, "user name");
  }
  if (url.user_.empty()) throw ToolError(std::string("postgresql:// URL without a user name") + kForm);

  const size_t slash = rest.find('/');
  if (slash == std::string::npos) throw ToolError(std::string("postgresql:// URL without a database name") + kForm);
  const std::string hostPort = rest.substr(0, slash);
  url.database_ = PercentDecode(rest.substr(slash + 1), "database name");
  if (url.database_.empty() || url.database_.find('/') != std::string::npos)
    throw ToolError(std::string("postgresql:// URL without a database name") + kForm);

  std::string portText;
  bool portGiven = false;
  if (!hostPort.empty() && hostPort[0] == '[') {
    const size_t close = hostPort.find(']');
    if (close == std::string::npos) throw ToolError("postgresql:// URL with an unclosed [ in its host");
    url.host_ = hostPort.substr(1, close - 1);
    const std::string after = hostPort.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') throw ToolError("postgresql:// URL with text after the host's ]");
      portText = after.substr(1);
      portGiven = true;
    }
  } else if (const size_t colon = hostPort.find(':'); colon != std::string::npos) {
    url.host_ = hostPort.substr(0, colon);
    portText = hostPort.substr(colon + 1);
    portGiven = true;
  } else {
    url.host_ = hostPort;
  }
  if (url.host_.empty()) throw ToolError("postgresql:// URL without a host name");
  if (portGiven) {
    long port = 0;
    for (char c : portText) {
      if (!std::isdigit(static_cast<unsigned char>(c)) || port > 65535) {
        port = -1;
        break;
      }
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535)
      throw ToolError("postgresql:// URL with a bad port \"" + portText.substr(0, 20) + "\" (1-65535)");
    url.port_ = static_cast<int>(port);
    url.hasPort_ = true;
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
    const std::string value =
        eq == std::string::npos ? std::string() : PercentDecode(item.substr(eq + 1), "parameters");
    if (value.empty()) throw ToolError("postgresql:// URL parameter \"" + key + "\" without a value");
    if (key == "schema") {
      size_t from = 0;
      while (from <= value.size()) {
        size_t comma = value.find(',', from);
        if (comma == std::string::npos) comma = value.size();
        const std::string schema = value.substr(from, comma - from);
        if (schema.empty()) throw ToolError("postgresql:// URL with an empty schema name in \"schema\"");
        url.schemas_.push_back(schema);
        from = comma + 1;
      }
    } else if (key == "sslmode") {
      bool known = false;
      for (const char* mode : kSslModes) known = known || value == mode;
      if (!known)
        throw ToolError("postgresql:// URL with an unknown sslmode \"" + value.substr(0, 20) +
                        "\" (disable, allow, prefer, require, verify-ca, verify-full)");
      url.sslMode_ = value;
    } else {
      throw ToolError("unknown postgresql:// URL parameter \"" + key.substr(0, 40) + "\" (schema, sslmode)");
    }
  }
  if (url.schemas_.empty()) url.schemas_.push_back("public");
  return url;
}
