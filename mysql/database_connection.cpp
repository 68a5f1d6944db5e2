#include "mysql/database_connection.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <cstdio>
#include <cstdlib>

#include "core/database_info.h"
#include "base/format.h"
#include "core/ssl_info.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/char_set_text.h"
#include "mysql/client_errors.h"
#include "mysql/database_connection_info.h"
#include "mysql/failed_statement_log.h"
#include "mysql/history_store.h"
#include "mysql/name_quoting.h"
#include "mysql/record_count.h"
#include "mysql/recordset_query.h"
#include "mysql/schema_snapshot.h"
#include "platform/charsets_folder.h"
#include "ssh/ssh_tunnel_exception.h"

namespace {

// The client library answers a server's request for a local file (LOAD DATA LOCAL INFILE) by
// reading the file the server names. The engine's sessions send no file unless a caller installs
// a handler of its own for one statement: any server could otherwise read the host's files.
int RefuseLocalFileInit(void**, const char*, void*) { return 1; }
int RefuseLocalFileRead(void*, char*, unsigned int) { return -1; }
void RefuseLocalFileEnd(void*) {}
int RefuseLocalFileError(void*, char* message, unsigned int length) {
  std::snprintf(message, length, "the client sends no local files");
  return CR_UNKNOWN_ERROR;
}

constexpr char16_t kSpecialSymbols[] = u"|'\"\\:/*<>.";
constexpr char16_t kCreateDatabase[] = u"CREATE DATABASE `%s`";
constexpr char16_t kDropDatabase[] = u"DROP DATABASE `%s`";
constexpr char16_t kShowVersion[] = u"SHOW VARIABLES LIKE 'version'";
constexpr char16_t kShowDatabases[] = u"SHOW DATABASES;";
constexpr char16_t kSetNames[] = u"SET NAMES %s;";
constexpr char16_t kTunnelHost[] = u"127.0.0.1";

constexpr char16_t kNoCaForVerification[] = u"Verifying the server's certificate needs a CA certificate (ssl-ca)";

constexpr CQVMySQLVersion kOldestVersion{3, 23, 6};
constexpr CQVMySQLVersion kSetNamesVersion{4, 1, 0};

// Bounds on how long the client library waits for the server. Connecting gives up after
// half a minute. A statement may run for hours on a large table, so reads and writes wait
// as long as the server's own idle limit (wait_timeout, 8 hours by default) before a silent
// peer counts as lost.
constexpr unsigned kConnectTimeoutSeconds = 30;
constexpr unsigned kReadWriteTimeoutSeconds = 8 * 60 * 60;

struct CharSetName {
  const char16_t* name;
  int code;
};

constexpr CharSetName kCharSetNames[] = {
    {u"utf8", CharSetUTF8},       {u"utf8mb3", CharSetUTF8},      {u"utf8mb4", CharSetUTF8},
    {u"latin1", CharSetLATIN1},   {u"latin2", CharSetLATIN2},     {u"latin5", CharSetLATIN5},
    {u"latin7", CharSetLATIN7},   {u"armscii8", CharSetARMSCII8}, {u"ascii", CharSetASCII},
    {u"cp1250", CharSetCP1250},   {u"cp1251", CharSetCP1251},     {u"cp1256", CharSetCP1256},
    {u"cp1257", CharSetCP1257},   {u"cp850", CharSetCP850},       {u"cp852", CharSetCP852},
    {u"cp866", CharSetCP866},     {u"dec8", CharSetDEC8},         {u"geostd8", CharSetGEOSTD8},
    {u"greek", CharSetGREEK},     {u"hebrew", CharSetHEBREW},     {u"hp8", CharSetHP8},
    {u"keybcs2", CharSetKEYBCS2}, {u"koi8r", CharSetKOI8R},       {u"koi8u", CharSetKOI8U},
    {u"macce", CharSetMACCE},     {u"macroman", CharSetMACROMAN}, {u"swe7", CharSetSWE7},
    {u"tis620", CharSetTIS620},
};

// Multi-byte sets in which a backslash or an apostrophe byte can be the second half of a
// character: a literal escaped byte by byte would end early there.
constexpr const char16_t* kUnsafeCharSets[] = {u"big5", u"cp932", u"gbk", u"gb18030", u"sjis"};

bool IsCharSetNameChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// A narrow text for the client library, or null for an empty one.
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }
const char* OrNull(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

// Errors the server reports about a statement, as opposed to those of the client library
// (a lost connection, a timeout), which say nothing about the statement itself.
bool IsServerRefusal(unsigned code) { return code != 0 && !qv::IsClientError(code); }

struct StatementCloser {
  void operator()(MYSQL_STMT* statement) const { mysql_stmt_close(statement); }
};

}  // namespace

namespace qv {

int MySQLCharSetCode(const std::u16string& name) {
  for (const CharSetName& entry : kCharSetNames)
    if (EqualsNoCase(name, entry.name)) return entry.code;
  return CharSetLATIN1;
}

void CheckMySQLCharSetName(const std::u16string& name) {
  bool valid = !name.empty();
  for (char16_t c : name) valid = valid && IsCharSetNameChar(c);
  for (const char16_t* unsafe : kUnsafeCharSets) valid = valid && !EqualsNoCase(name, unsafe);
  if (!valid) throw CQVMySQLException(EngineErrors::OptionRefused);
}

bool IsSupportedMySQLVersion(const CQVMySQLVersion& version) { return version >= kOldestVersion; }

std::u16string MySQLSetNamesStatement(const CQVMySQLVersion& version, const std::u16string& charSet) {
  if (version < kSetNamesVersion) return {};
  CheckMySQLCharSetName(charSet);
  return Format(kSetNames, charSet.c_str());
}

MySQLTlsChoice GetMySQLTlsChoice(CQVMySQLDatabaseConnectionInfo::SslMode mode, bool useSSL, const CQVSSLInfo& ssl) {
  using Mode = CQVMySQLDatabaseConnectionInfo::SslMode;
  MySQLTlsChoice choice;
  choice.arguments = GetMySQLSslArguments(ssl);
  switch (mode) {
    case Mode::FromUseSSL:
      choice.ask = useSSL;
      choice.verifyIdentity = useSSL && choice.arguments.ca.has_value();
      break;
    case Mode::Disabled: break;
    case Mode::Preferred:
    case Mode::Required:
      // No certificate is checked: a CA given here would make the library check the chain.
      choice.ask = true;
      choice.optional = mode == Mode::Preferred;
      choice.arguments.ca.reset();
      choice.arguments.caPath.reset();
      break;
    case Mode::VerifyCa:
    case Mode::VerifyIdentity:
      choice.ask = true;
      choice.verifyChain = true;
      choice.verifyIdentity = mode == Mode::VerifyIdentity;
      break;
  }
  if (!choice.ask) choice.arguments = MySQLSslArguments{};
  return choice;
}

MySQLSslArguments GetMySQLSslArguments(const CQVSSLInfo& ssl) {
  // Certificate and key files are paths: they go in the system's narrow encoding (UTF-8),
  // whatever the session's character set.
  auto optional = [](const std::u16string& text) -> std::optional<std::string> {
    if (text.empty()) return std::nullopt;
    return Utf16ToUtf8(text);
  };
  MySQLSslArguments args;
  if (ssl.GetUseAuthentication()) {
    args.key = optional(ssl.GetClientKey());
    args.cert = optional(ssl.GetClientCertificate());
  }
  args.ca = optional(ssl.GetCACertificate());
  args.cipher = optional(ssl.GetCipher());
  args.crl = optional(ssl.GetCertificateRevocationList());
  return args;
}

}  // namespace qv

void CQVMySQLDatabaseConnection::HandleCloser::operator()(MYSQL* handle) const { mysql_close(handle); }

CQVMySQLDatabaseConnection::CQVMySQLDatabaseConnection() = default;

CQVMySQLDatabaseConnection::~CQVMySQLDatabaseConnection() {
  handle_.reset();
  tunnel_.Free();
}

std::u16string CQVMySQLDatabaseConnection::GetSpecialSymbols() { return kSpecialSymbols; }

CQVMySQLException CQVMySQLDatabaseConnection::ServerError() const {
  MYSQL* handle = handle_.get();
  if (!handle) return CQVMySQLException();
  return CQVMySQLException(qv::DecodeText(mysql_error(handle), charSet_), mysql_errno(handle));
}

void CQVMySQLDatabaseConnection::SelectDB(const std::u16string& name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!handle_) throw CQVMySQLException(EngineErrors::NotConnected);
  // The client library takes the name up to a zero character: another database.
  if (name.find(u'\0') != std::u16string::npos) throw CQVMySQLException(EngineErrors::InvalidArgument);
  const std::string encoded = qv::EncodeText(name, charSet_);
  if (mysql_select_db(handle_.get(), encoded.c_str()) != 0) throw ServerError();
}

void CQVMySQLDatabaseConnection::NewDB(const std::u16string& name) {
  Execute(qv::Format(kCreateDatabase, qv::QuoteName(name).c_str()));
}

void CQVMySQLDatabaseConnection::DeleteDB(const std::u16string& name, int) {
  Execute(qv::Format(kDropDatabase, qv::QuoteName(name).c_str()));
}

int CQVMySQLDatabaseConnection::ExistDB(const std::u16string& name) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!handle_) throw CQVMySQLException(EngineErrors::NotConnected);
  if (name.find(u'\0') != std::u16string::npos) return 0;
  const std::string encoded = qv::EncodeText(name, charSet_);
  return mysql_select_db(handle_.get(), encoded.c_str()) == 0 ? 1 : 0;
}

long CQVMySQLDatabaseConnection::GetRecordsCountTable(CQVTableInfo* table, DBRoles role, CQVFilterInfo* filter) {
  const std::u16string statement = qv::MySQLRecordCountStatement(table, role, filter);
  std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(ExecuteStoreResult(statement), mysql_free_result);
  MYSQL_ROW row = mysql_fetch_row(result.get());
  if (!row || mysql_num_fields(result.get()) < 1) throw ServerError();
  if (!row[0]) return 0;
  return std::strtol(row[0], nullptr, 10);
}

CQVDatabaseInfo* CQVMySQLDatabaseConnection::GetDatabaseInfo(int withViews, int namesOnly) {
  // The previous description stays until the new one is complete.
  databaseInfo_ = CQVMySQLSchemaSnapshot(this).Read(withViews, namesOnly);
  return databaseInfo_.get();
}

CQVDatabaseConnectionInfo* CQVMySQLDatabaseConnection::GetDatabaseConnectionInfo() { return settings_.get(); }

std::u16string CQVMySQLDatabaseConnection::GetConnectionString() { return {}; }

CQVTableInfo* CQVMySQLDatabaseConnection::CreateHistoryStoreTableInfo() {
  return qv::NewHistoryStoreTableInfo(settings_ ? settings_->GetCharSet() : std::u16string()).release();
}
CQVFieldInfo* CQVMySQLDatabaseConnection::CreateRecordStateFieldInfo() {
  return qv::NewRecordStateFieldInfo().release();
}
CQVFieldInfo* CQVMySQLDatabaseConnection::CreateTimeMarkFieldInfo() { return qv::NewTimeMarkFieldInfo().release(); }
CQVFieldInfo* CQVMySQLDatabaseConnection::CreateTableNameFieldInfo() { return qv::NewTableNameFieldInfo().release(); }
CQVFieldInfo* CQVMySQLDatabaseConnection::CreatePrimaryKeySrcDataFieldInfo() {
  return qv::NewPrimaryKeySrcDataFieldInfo().release();
}
CQVFieldInfo* CQVMySQLDatabaseConnection::CreatePrimaryKeyDestDataFieldInfo() {
  return qv::NewPrimaryKeyDestDataFieldInfo().release();
}
CQVIndexInfo* CQVMySQLDatabaseConnection::CreatePrimaryKeyIndexInfo() {
  return qv::NewHistoryStorePrimaryKeyInfo().release();
}
CQVIndexFieldInfo* CQVMySQLDatabaseConnection::CreateIndexFieldInfo() {
  return qv::NewHistoryStoreIndexFieldInfo(version_).release();
}

void CQVMySQLDatabaseConnection::Create(CQVDatabaseConnectionInfo* settings) {
  auto* mysql = dynamic_cast<CQVMySQLDatabaseConnectionInfo*>(settings);
  qv::RequireArgument(mysql);
  Create(mysql);
}

void CQVMySQLDatabaseConnection::Create(CQVMySQLDatabaseConnectionInfo* settings) {
  qv::RequireArgument(settings);

  // Everything of the previous session goes first. The previous settings copy lives on to
  // the end of this call, in case the caller handed it back in.
  const std::unique_ptr<CQVMySQLDatabaseConnectionInfo> previous = std::move(settings_);
  tunnel_.Free();
  handle_.reset();
  version_ = CQVMySQLVersion{};

  // The character-set name is checked before anything is sent: it reaches the client library
  // and a SET NAMES statement as it stands.
  const std::u16string charSetName = settings->GetCharSet();
  charSet_ = GetCharSetNum(charSetName);
  qv::CheckMySQLCharSetName(charSetName);

  long port = settings->GetHostPort();
  std::u16string host = settings->GetHostName();

  if (settings->GetUseSSH()) {
    CQVSSHTunnelInfo& ssh = settings->GetSSHInfo();
    try {
      tunnel_.Create(ssh);
    } catch (const CQVSSHTunnelException& e) {
      throw CQVMySQLException(e.GetErrString(), static_cast<unsigned>(e.GetErrNumber()));
    }
    port = ssh.GetLocalPort();
    host = kTunnelHost;
  }

  // The client library sets itself up once per process; done here, not racing in mysql_init.
  static std::once_flag libraryReady;
  std::call_once(libraryReady, [] { mysql_library_init(0, nullptr, nullptr); });

  const std::u16string charSetsDir = GetCharSetsDir();
  const unsigned connectTimeout =
      settings->GetConnectTimeout() ? settings->GetConnectTimeout() : kConnectTimeoutSeconds;
  const unsigned ioTimeout =
      settings->GetReadWriteTimeout() ? settings->GetReadWriteTimeout() : kReadWriteTimeoutSeconds;
  // A socket path takes the session off TCP; the host then only names the local machine.
  // Through a tunnel the session goes to the tunnel's port, whatever the socket setting.
  const std::u16string socketPath = settings->GetUseSSH() ? std::u16string() : settings->GetSocketPath();
  if (!socketPath.empty()) host = u"localhost";
  const qv::MySQLTlsChoice tls =
      qv::GetMySQLTlsChoice(settings->GetSslMode(), settings->GetUseSSL() != 0, settings->GetSSLInfo());
  if (tls.verifyChain && !tls.arguments.ca) throw CQVMySQLException(kNoCaForVerification, CR_SSL_CONNECTION_ERROR);

  const std::string hostText = qv::EncodeText(host, charSet_);
  const std::string socketText = qv::Utf16ToUtf8(socketPath);
  const std::string user = qv::EncodeText(settings->GetUserName(), charSet_);
  const std::string password = qv::EncodeText(settings->GetUserPass(), charSet_);
  const std::string database = qv::EncodeText(settings->GetDatabaseName(), charSet_);

  // A fresh client handle with every option set, connected; false when the server refused.
  auto connect = [&](bool withTls) {
    handle_.reset(mysql_init(nullptr));
    if (!handle_) throw CQVMySQLException(EngineErrors::ClientInitFailed);
    MYSQL* handle = handle_.get();
    mysql_set_local_infile_handler(handle, RefuseLocalFileInit, RefuseLocalFileRead, RefuseLocalFileEnd,
                                   RefuseLocalFileError, nullptr);
    if (!charSetsDir.empty()) {
      const std::string dir = qv::EncodeText(charSetsDir, charSet_);
      if (mysql_options(handle, MYSQL_SET_CHARSET_DIR, dir.c_str()) != 0)
        throw CQVMySQLException(EngineErrors::OptionRefused);
    }
    const std::string charSet = qv::EncodeText(charSetName, charSet_);
    if (mysql_options(handle, MYSQL_SET_CHARSET_NAME, charSet.c_str()) != 0)
      throw CQVMySQLException(EngineErrors::OptionRefused);
    mysql_options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_options(handle, MYSQL_OPT_READ_TIMEOUT, &ioTimeout);
    mysql_options(handle, MYSQL_OPT_WRITE_TIMEOUT, &ioTimeout);
    if (settings->GetCompress() && mysql_options(handle, MYSQL_OPT_COMPRESS, nullptr) != 0)
      throw CQVMySQLException(EngineErrors::InvalidArgument);
    if (!socketPath.empty()) {
      const unsigned protocol = MYSQL_PROTOCOL_SOCKET;
      if (mysql_options(handle, MYSQL_OPT_PROTOCOL, &protocol) != 0)
        throw CQVMySQLException(EngineErrors::InvalidArgument);
    }
    if (withTls) {
      const qv::MySQLSslArguments& ssl = tls.arguments;
      mysql_ssl_set(handle, OrNull(ssl.key), OrNull(ssl.cert), OrNull(ssl.ca), OrNull(ssl.caPath), OrNull(ssl.cipher));
      // TLS or nothing: the library must not fall back to a plain session.
      const my_bool enforce = 1;
      if (mysql_options(handle, MYSQL_OPT_SSL_ENFORCE, &enforce) != 0)
        throw CQVMySQLException(EngineErrors::OptionRefused);
      // With the identity checked, the server must prove it holds a certificate that the CA
      // signed for the host connected to; without, a given CA still checks the chain.
      const my_bool verify = tls.verifyIdentity ? 1 : 0;
      if (mysql_options(handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify) != 0)
        throw CQVMySQLException(EngineErrors::OptionRefused);
      if (ssl.crl && mysql_options(handle, MYSQL_OPT_SSL_CRL, ssl.crl->c_str()) != 0)
        throw CQVMySQLException(EngineErrors::OptionRefused);
    }
    return mysql_real_connect(handle, OrNull(hostText), user.c_str(), password.c_str(), OrNull(database),
                              static_cast<unsigned>(port), OrNull(socketText), 0) != nullptr;
  };
  if (!connect(tls.ask)) {
    // Preferred TLS that the server does not offer: the same session again in plain text.
    if (!(tls.optional && mysql_errno(handle_.get()) == CR_SSL_CONNECTION_ERROR)) throw ServerError();
    if (!connect(false)) throw ServerError();
  }
  MYSQL* handle = handle_.get();

  if (tls.ask && !tls.optional && !mysql_get_ssl_cipher(handle)) {
    // Refuse rather than carry on in plain text.
    throw CQVMySQLException(u"The server did not encrypt the session", CR_SSL_CONNECTION_ERROR);
  }

  if (!settings->GetDatabaseName().empty()) SelectDB(settings->GetDatabaseName());

  FetchVersion();
  if (!qv::IsSupportedMySQLVersion(version_)) throw CQVMySQLException(EngineErrors::ServerTooOld);
  const std::u16string setNames = qv::MySQLSetNamesStatement(version_, charSetName);
  if (!setNames.empty()) Execute(setNames);

  std::unique_ptr<CQVDatabaseConnectionInfo> copy(settings->Clone());
  settings_.reset(dynamic_cast<CQVMySQLDatabaseConnectionInfo*>(copy.get()));
  if (settings_) copy.release();
}

void CQVMySQLDatabaseConnection::RunLocked(const std::u16string& statement, bool keepRows) {
  MYSQL* handle = handle_.get();
  if (!handle) throw CQVMySQLException();
  // The length goes with the text, so a zero character inside it reaches the server instead
  // of ending the statement early.
  const std::string sql = qv::EncodeText(statement, charSet_);
  if (mysql_real_query(handle, sql.data(), sql.size()) != 0) {
    CQVMySQLException error = ServerError();
    if (IsServerRefusal(mysql_errno(handle))) qv::LogFailedStatement(settings_.get(), statement);
    throw error;
  }
  // Rows nobody asked for are read off and dropped: left pending, they would make every
  // later statement of the session fail as out of sync.
  if (!keepRows && mysql_field_count(handle) > 0) {
    if (MYSQL_RES* rows = mysql_use_result(handle)) mysql_free_result(rows);
  }
}

void CQVMySQLDatabaseConnection::Execute(const std::u16string& statement) {
  if (statement.empty()) throw CQVMySQLException(EngineErrors::InvalidArgument);
  if (!handle_) throw CQVMySQLException(EngineErrors::NotConnected);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  RunLocked(statement, false);
}

MYSQL_RES* CQVMySQLDatabaseConnection::ExecuteStoreResult(const std::u16string& statement) {
  if (statement.empty()) throw CQVMySQLException(EngineErrors::InvalidArgument);
  if (!handle_) throw CQVMySQLException(EngineErrors::NotConnected);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  RunLocked(statement, true);
  MYSQL_RES* result = mysql_store_result(handle_.get());
  if (!result) throw ServerError();
  return result;
}

void CQVMySQLDatabaseConnection::ExecuteParametric(const std::u16string& statement) {
  if (statement.empty()) throw CQVMySQLException(EngineErrors::InvalidArgument);
  if (!handle_) throw CQVMySQLException(EngineErrors::NotConnected);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  MYSQL* handle = handle_.get();
  if (!handle) throw CQVMySQLException();
  const std::string sql = qv::EncodeText(statement, charSet_);
  {
    // The prepared statement is closed on every path, before the statement itself runs.
    std::unique_ptr<MYSQL_STMT, StatementCloser> prepared(mysql_stmt_init(handle));
    if (!prepared) qv::ThrowOutOfMemory();
    if (mysql_stmt_prepare(prepared.get(), sql.data(), sql.size()) != 0) {
      const unsigned code = mysql_stmt_errno(prepared.get());
      // Statements the prepared protocol does not take still run as plain statements.
      if (code != ER_UNSUPPORTED_PS) {
        CQVMySQLException error(qv::DecodeText(mysql_stmt_error(prepared.get()), charSet_), code);
        if (IsServerRefusal(code)) qv::LogFailedStatement(settings_.get(), statement);
        throw error;
      }
    }
  }
  RunLocked(statement, false);
}

std::unique_ptr<std::vector<std::u16string>> CQVMySQLDatabaseConnection::GetListDatabaseInfo() {
  try {
    auto names = std::make_unique<std::vector<std::u16string>>();
    CQVMySQLRecordsetQuery query;
    query.Create(this, kShowDatabases, 0);  // leaves the cursor on the first row
    for (; !query.GetEOF(); query.MoveNext()) {
      const char16_t* name = query.GetFieldValue(0)->GetWideString();
      names->push_back(name ? name : u"");
    }
    return names;
  } catch (const CQVMySQLException&) {
    return nullptr;
  }
}

int CQVMySQLDatabaseConnection::GetCharSetNum(const std::u16string& name) {
  if (name.empty()) throw CQVMySQLException();
  return qv::MySQLCharSetCode(name);
}

std::u16string CQVMySQLDatabaseConnection::GetCharSetsDir() { return qv::CharsetsFolder(); }

void CQVMySQLDatabaseConnection::FetchVersion() {
  std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(ExecuteStoreResult(kShowVersion), mysql_free_result);
  MYSQL_ROW row = mysql_fetch_row(result.get());
  if (!row || mysql_num_fields(result.get()) < 2) throw ServerError();
  unsigned long* lengths = mysql_fetch_lengths(result.get());
  version_ =
      qv::ParseMySQLVersion(qv::DecodeText(std::string_view(row[1] ? row[1] : "", row[1] ? lengths[1] : 0), charSet_));
}
