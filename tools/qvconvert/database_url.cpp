#include "tools/qvconvert/database_url.h"

#include <algorithm>
#include <cctype>

#include "tools/qvconvert/tool_error.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Each %XX becomes one byte, so "a%40b" gives "a@b" (4 * 16 + 0 = 64, the '@'). A '+' stays a '+'.
std::string PercentDecodeUrlPart(const std::string& text, const char* what, const char* scheme) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // A digit that would lie past the end counts as -1, so a text ending in "%4" is refused and
    // not read beyond its size.
    const int high = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
    if (high < 0 || low < 0)
      throw ToolError(std::string("bad percent-encoding in the ") + what + " of a " + scheme + " URL");
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

namespace {

std::string Decode(const std::string& text, const char* what) { return PercentDecodeUrlPart(text, what, "mysql://"); }

constexpr char kSqliteScheme[] = "sqlite:";
constexpr char kMySQLScheme[] = "mysql://";
constexpr char kParameters[] =
    "charset, socket, ssl-mode, ssl-ca, ssl-cert, ssl-key, compress, ssh, ssh-key, ssh-known-hosts, "
    "ssh-password-file";
constexpr const char* kSslModes[] = {"DISABLED", "PREFERRED", "REQUIRED", "VERIFY_CA", "VERIFY_IDENTITY"};

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// A URL scheme: a letter, then letters, digits, '+', '-' or '.'; empty when the text has none.
std::string SchemeOf(const std::string& text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return {};
  for (size_t i = 0; i < colon; ++i) {
    // The character tests are undefined for negative values, which a plain char above 127 can be;
    // hence the cast.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return {};
  }
  return text.substr(0, colon);
}

bool IsHostNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'; }

bool IsIpv6Char(char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; }

// An IPv6 address, optionally with a zone after '%' (a network interface's name).
bool IsIpv6Address(const std::string& text) {
  const size_t percent = text.find('%');
  const std::string address = text.substr(0, percent);
  if (address.empty() || address.find(':') == std::string::npos) return false;
  if (!std::all_of(address.begin(), address.end(), IsIpv6Char)) return false;
  if (percent == std::string::npos) return true;
  const std::string zone = text.substr(percent + 1);
  return !zone.empty() && std::all_of(zone.begin(), zone.end(), IsHostNameChar);
}

// Whether the text can be HOST[:PORT] (empty too): a host name or IPv4 address, or an IPv6
// address in brackets, and digits after a colon. Used to find the '@' that ends the user
// part, since a password may hold '@' and a parameter such as ssh=USER@HOST may too.
bool LooksLikeAuthority(const std::string& text) {
  size_t portStart = std::string::npos;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return false;
    // What stands in the brackets is checked once the user part is known.
    for (size_t i = 1; i < close; ++i)
      if (text[i] == '@' || text[i] == '[') return false;
    if (close + 1 == text.size()) return true;
    if (text[close + 1] != ':') return false;
    // For "[::1]:3306" the bracket closes at 4, the colon is at 5 and the digits start at 6.
    portStart = close + 2;
  } else {
    const size_t colon = text.find(':');
    const size_t end = colon == std::string::npos ? text.size() : colon;
    for (size_t i = 0; i < end; ++i)
      if (!IsHostNameChar(text[i])) return false;
    if (colon == std::string::npos) return true;
    portStart = colon + 1;
  }
  // An empty port passes here, so "host:" still counts as an authority and ParseAuthority can
  // report the missing port itself.
  for (size_t i = portStart; i < text.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// The position of the '@' that ends the user part of what follows "mysql://": the last '@'
// that is followed by HOST[:PORT] and a '/'; npos when there is no user part.
size_t UserInfoEnd(const std::string& rest) {
  // Goes from right to left. In "u:p@ss@h/db" the '@' at 6 is followed by "h" and a '/', so the
  // password is "p@ss"; in "u:p@h/db?ssh=a@b" the last '@' has no '/' after it, so the earlier one
  // is taken. The test for 0 is needed because at - 1 would wrap around and find the same '@'
  // forever.
  for (size_t at = rest.rfind('@'); at != std::string::npos;
       at = at == 0 ? std::string::npos : rest.rfind('@', at - 1)) {
    const size_t slash = rest.find('/', at + 1);
    if (slash != std::string::npos && LooksLikeAuthority(rest.substr(at + 1, slash - at - 1))) return at;
  }
  return std::string::npos;
}

// HOST[:PORT] into its parts; `what` names it in errors ("host", "ssh host").
void ParseAuthority(const std::string& text, const char* what, std::string& host, int& port,
                    bool* portGiven = nullptr) {
  std::string portText;
  bool hasPort = false;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) throw ToolError(std::string("mysql:// URL with an unclosed [ in its ") + what);
    // Decoding comes before the address check, so a zone is written with an encoded '%':
    // "[fe80::1%25eth0]" becomes "fe80::1%eth0".
    host = Decode(text.substr(1, close - 1), "host");
    const std::string after = text.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') throw ToolError(std::string("mysql:// URL with text after the ") + what + "'s ]");
      portText = after.substr(1);
      hasPort = true;
    }
    if (!IsIpv6Address(host)) throw ToolError(std::string("mysql:// URL with a bad IPv6 address as its ") + what);
  } else {
    const size_t colon = text.find(':');
    host = text.substr(0, colon);
    if (colon != std::string::npos) {
      portText = text.substr(colon + 1);
      hasPort = true;
    }
    // An empty host passes, since all_of is true for an empty range; a caller that needs a host
    // has to test for it, as the ssh parameter does.
    if (!std::all_of(host.begin(), host.end(), IsHostNameChar))
      throw ToolError(std::string("mysql:// URL with a bad ") + what + " name (a name, an IPv4 address or [IPv6])");
  }
  // Without a port the caller's value stays as it was, so the default set beforehand survives.
  if (!hasPort) return;
  if (portText.empty()) throw ToolError(std::string("mysql:// URL with an empty port after its ") + what);
  long value = 0;
  for (char c : portText) {
    // The range is tested before the next digit is added, so a long run of digits cannot overflow
    // value. "655360" stops at its sixth digit, while "65536" leaves the loop and is caught by the
    // check after it.
    if (!std::isdigit(static_cast<unsigned char>(c)) || value > 65535)
      throw ToolError("mysql:// URL with a bad port \"" + portText.substr(0, 20) + "\" (1-65535)");
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 65535) throw ToolError("mysql:// URL with a bad port \"" + portText + "\" (1-65535)");
  port = static_cast<int>(value);
  if (portGiven) *portGiven = true;
}

}  // namespace

DatabaseUrl DatabaseUrl::Parse(const std::string& text) {
  // sizeof counts the terminating NUL of the array, hence the - 1.
  if (StartsWith(text, kSqliteScheme)) return ParseSqlite(text.substr(sizeof(kSqliteScheme) - 1));
  if (StartsWith(text, kMySQLScheme)) return ParseMySQL(text.substr(sizeof(kMySQLScheme) - 1));
  if (StartsWith(text, "postgresql://") || StartsWith(text, "postgres://")) return ParsePostgres(text);
  // Only the error text depends on this: a text such as "C:/x.db" is reported as having the
  // unknown scheme "C".
  const std::string scheme = SchemeOf(text);
  if (scheme.empty())
    throw ToolError("not a database URL (expected sqlite:PATH, mysql://[USER@]HOST/DB or postgresql://USER@HOST/DB): " +
                        WithoutPassword(text.substr(0, 200)),
                    2);
  throw ToolError("unknown URL scheme \"" + scheme + "\" (expected sqlite:, mysql:// or postgresql://)");
}

DatabaseUrl DatabaseUrl::ParseSqlite(const std::string& rest) {
  DatabaseUrl url;
  url.kind_ = Kind::SQLite;
  // The path is taken literally: no percent-decoding, and a '?' belongs to the file name.
  url.path_ = rest;
  // sqlite:///abs/path and sqlite://rel/path name the same files as sqlite:/abs/path.
  if (StartsWith(url.path_, "//")) url.path_ = url.path_.substr(2);
  if (url.path_.empty()) throw ToolError("sqlite: URL without a file path");
  return url;
}

DatabaseUrl DatabaseUrl::ParseMySQL(const std::string& text) {
  DatabaseUrl url;
  url.kind_ = Kind::MySQL;
  std::string rest = text;
  // The user part has to go before the search for '/', because an unencoded password may hold a
  // '/' itself.
  if (const size_t at = UserInfoEnd(rest); at != std::string::npos) {
    const std::string userInfo = rest.substr(0, at);
    rest = rest.substr(at + 1);
    // The user name holds no ':' (percent-encoded, it may); the password is all after it.
    if (const size_t colon = userInfo.find(':'); colon != std::string::npos) {
      url.user_ = Decode(userInfo.substr(0, colon), "user name");
      url.password_ = Decode(userInfo.substr(colon + 1), "password");
      // Set for an empty password too, so "u:@h/db" differs from "u@h/db", where none was given.
      url.hasPassword_ = true;
      url.passwordInUrl_ = true;
      url.passwordOrigin_ = "the URL";
    } else {
      url.user_ = Decode(userInfo, "user name");
    }
    if (url.user_.empty()) throw ToolError("mysql:// URL with an empty user name before its @");
  } else if (rest.find('/') != std::string::npos && rest.substr(0, rest.find('/')).find('@') != std::string::npos) {
    // A user part is there, but what follows its '@' is no host: nothing of it is echoed, as
    // it may hold a password.
    throw ToolError("mysql:// URL with a bad host name after its @ (a name, an IPv4 address or [IPv6])");
  }

  const size_t slash = rest.find('/');
  if (slash == std::string::npos) throw ToolError("mysql:// URL without a database name (mysql://USER@HOST/DB)");
  ParseAuthority(rest.substr(0, slash), "host", url.host_, url.port_, &url.hasPort_);
  std::string path = rest.substr(slash + 1);
  std::string query;
  // The first '?' starts the parameters, so one inside a database name must be written as %3F.
  if (const size_t q = path.find('?'); q != std::string::npos) {
    query = path.substr(q + 1);
    path = path.substr(0, q);
  }
  url.database_ = Decode(path, "database name");
  // The slash is looked for in the undecoded path: "a/b" is refused, but "a%2Fb" is accepted as
  // the name "a/b".
  if (url.database_.empty() || path.find('/') != std::string::npos)
    throw ToolError("mysql:// URL without a database name (mysql://USER@HOST/DB)");

  size_t start = 0;
  while (start < query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string item = query.substr(start, end - start);
    // Advanced before the empty item is skipped; otherwise "a=1&&b=2" would loop forever at the
    // second '&'.
    start = end + 1;
    if (item.empty()) continue;
    // Only the first '=' separates, so a value may hold more of them. An item without '=' is all
    // key and fails below for its missing value.
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : Decode(item.substr(eq + 1), "parameters");
    if (value.empty()) throw ToolError("mysql:// URL parameter \"" + key.substr(0, 40) + "\" without a value");
    url.SetParameter(key, value);
  }
  return url;
}

// Keys must match exactly, and an unknown one is an error, so a misspelt "ssl_mode" cannot
// silently leave the connection on another TLS setting.
void DatabaseUrl::SetParameter(const std::string& key, const std::string& value) {
  if (key == "charset") {
    charSet_ = value;
  } else if (key == "socket") {
    socket_ = value;
  } else if (key == "ssl-mode") {
    // The mode is accepted in either case and stored in capitals: "verify_ca" becomes "VERIFY_CA".
    std::string mode = value;
    for (char& c : mode) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (std::find(std::begin(kSslModes), std::end(kSslModes), mode) == std::end(kSslModes))
      throw ToolError(
          "mysql:// URL parameter ssl-mode takes DISABLED, PREFERRED, REQUIRED, VERIFY_CA or VERIFY_IDENTITY");
    sslMode_ = mode;
  } else if (key == "ssl-ca") {
    sslCa_ = value;
  } else if (key == "ssl-cert") {
    sslCert_ = value;
  } else if (key == "ssl-key") {
    sslKey_ = value;
  } else if (key == "compress") {
    if (value != "0" && value != "1") throw ToolError("mysql:// URL parameter compress takes 0 or 1");
    compress_ = value == "1";
  } else if (key == "ssh") {
    // The last '@' separates, so the user may hold one: "a@b@host:2222" gives user "a@b", host
    // "host" and port 2222.
    const size_t at = value.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == value.size())
      throw ToolError("mysql:// URL parameter ssh takes USER@HOST[:PORT]");
    sshUser_ = value.substr(0, at);
    ParseAuthority(value.substr(at + 1), "ssh host", sshHost_, sshPort_);
    // Catches "user@:22", which has text after its '@' but no host in it.
    if (sshHost_.empty()) throw ToolError("mysql:// URL parameter ssh takes USER@HOST[:PORT]");
  } else if (key == "ssh-key") {
    sshKey_ = value;
  } else if (key == "ssh-known-hosts") {
    sshKnownHosts_ = value;
  } else if (key == "ssh-password-file") {
    sshPasswordFile_ = value;
  } else {
    throw ToolError("unknown mysql:// URL parameter \"" + key.substr(0, 40) + "\" (" + kParameters + ")");
  }
}

bool DatabaseUrl::FindPassword(const std::string& text, size_t& begin, size_t& end) {
  size_t offset = 0;
  for (const char* scheme : {kMySQLScheme, "postgresql://", "postgres://"})
    if (StartsWith(text, scheme)) offset = std::string(scheme).size();
  if (offset == 0) return false;
  const size_t at = UserInfoEnd(text.substr(offset));
  if (at == std::string::npos) return false;
  const size_t colon = text.find(':', offset);
  if (colon == std::string::npos || colon > offset + at) return false;
  begin = colon + 1;
  end = offset + at;
  return true;
}

std::string DatabaseUrl::WithoutPassword(const std::string& text) {
  std::string out = text;
  // Each URL in the text: after "://" (or from the start of a text without a scheme), the
  // user part ends at the last '@' before the end of the word.
  size_t from = 0;
  while (from <= out.size()) {
    const size_t scheme = out.find("://", from);
    // A text without a scheme is handled once, from its start; after a later pass finds no further
    // "://", the loop ends.
    const size_t start = scheme == std::string::npos ? (from == 0 ? 0 : std::string::npos) : scheme + 3;
    if (start == std::string::npos) break;
    size_t end = out.find_first_of(" \t\r\n\"'", start);
    if (end == std::string::npos) end = out.size();
    const std::string word = out.substr(start, end - start);
    // Unlike UserInfoEnd this asks for no valid host after the '@', so malformed URLs are masked
    // too. A later '@', as in ssh=a@b, makes the mask reach up to it.
    const size_t at = word.rfind('@');
    const size_t colon = word.find(':');
    if (at != std::string::npos && colon != std::string::npos && colon < at) {
      out.replace(start + colon + 1, at - colon - 1, "***");
      end = start + colon + 4 + (word.size() - at);
    }
    if (scheme == std::string::npos) break;
    from = end;
  }
  return out;
}

// Meant for showing, not for parsing again: names are not percent-encoded and parameters are left
// out. A PostgreSQL password appears as ***, a MySQL one not at all.
std::string DatabaseUrl::Display() const {
  if (kind_ == Kind::SQLite) return std::string(kSqliteScheme) + path_;
  if (kind_ == Kind::PostgreSQL) {
    std::string text = "postgresql://" + user_ + (hasPassword_ ? ":***@" : "@");
    text += host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
    if (hasPort_) text += ":" + std::to_string(port_);
    return text + "/" + database_;
  }
  std::string text = kMySQLScheme;
  if (!user_.empty()) text += user_ + "@";
  const std::string& host = GetHost();
  // An IPv6 host was stored without its brackets; they are put back so its colons cannot be
  // mistaken for the one before the port.
  text += host.find(':') != std::string::npos ? "[" + host + "]" : host;
  text += ":" + std::to_string(GetPort()) + "/" + database_;
  return text;
}
