/*
 * Connects to a MySQL server from a parsed URL and creates databases, views and other objects
 * there. Settings turns the URL into connection settings, LiveSession opens a connection from them
 * with the tool's session modes, and LiveTarget keeps one main session and hands out further ones.
 * Existence checks, definer checks and object creation go through the main session. State changed
 * on it for one object must therefore be put back before the next, which AddObject does.
 */
#include "tools/qvconvert/live_target.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/database_connection.h"
#include "core/database_connection_info.h"
#include "core/query.h"
#include "core/recordset.h"
#include "core/ssl_info.h"
#include "core/table.h"
#include "core/table_set.h"
#include "base/format.h"
#include "base/text.h"
#include "engine/QVCoreMySQL"
#include "engine/exception.h"
#include "mysql/connection_functions.h"
#include "mysql/database_connection_info.h"
#include "mysql/name_quoting.h"
#include "mysql/description_functions.h"
#include "tools/qvconvert/session_modes.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/warnings.h"

namespace {

CQVMySQLDatabaseConnectionInfo::SslMode SslModeOf(const std::string& mode) {
  using Mode = CQVMySQLDatabaseConnectionInfo::SslMode;
  if (mode == "DISABLED") return Mode::Disabled;
  if (mode == "PREFERRED") return Mode::Preferred;
  if (mode == "REQUIRED") return Mode::Required;
  if (mode == "VERIFY_CA") return Mode::VerifyCa;
  if (mode == "VERIFY_IDENTITY") return Mode::VerifyIdentity;
  // Other text, including a known mode in lower case, ends here without an error.
  return Mode::FromUseSSL;
}

// The first line of the file that holds the SSH password or key passphrase.
std::string ReadSecretFile(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    throw ToolError("cannot read the SSH password file " + path + ": " + std::strerror(errno));
  // A permission bit of any kind for group or others refuses the file: mode 0640 fails and 0600
  // passes.
  if (info.st_mode & (S_IRWXG | S_IRWXO))
    throw ToolError("the SSH password file " + path + " may be read by other users; make it private (chmod 600 " +
                    path + ")");
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::getline(in, line);
  // getline cuts at the line feed alone, so a file with Windows line ends would otherwise leave a
  // carriage return in the secret.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

void SetTunnel(CQVMySQLDatabaseConnectionInfo& settings, const DatabaseUrl& url) {
  CQVSSHTunnelInfo& ssh = settings.GetSSHInfo();
  ssh.SetSSHHost(qv::Utf8ToUtf16(url.GetSshHost()));
  ssh.SetSSHPort(url.GetSshPort());
  ssh.SetSSHUser(qv::Utf8ToUtf16(url.GetSshUser()));
  // The MySQL host and port of the URL are where the SSH server forwards to.
  ssh.SetRemoteHost(qv::Utf8ToUtf16(url.GetHost() == DatabaseUrl::kLocalHost ? "127.0.0.1" : url.GetHost()));
  ssh.SetRemotePort(url.GetPort());
  if (!url.GetSshKnownHosts().empty()) ssh.SetKnownHostsFile(qv::Utf8ToUtf16(url.GetSshKnownHosts()));
  // hasSecret is kept apart from the text because an empty secret counts too: QV_SSH_PASSWORD set
  // to nothing still selects password authentication when there is no key. The file wins over the
  // variable.
  std::string secret;
  bool hasSecret = false;
  if (!url.GetSshPasswordFile().empty()) {
    secret = ReadSecretFile(url.GetSshPasswordFile());
    hasSecret = true;
  } else if (const char* value = std::getenv("QV_SSH_PASSWORD")) {
    secret = value;
    hasSecret = true;
  }
  // What the secret means depends on the key file: with one it is the key's passphrase, without
  // one the login password. With neither key nor secret, the SSH agent is used.
  if (!url.GetSshKey().empty()) {
    ssh.SetAuthKind(SSHAuthPrivateKey);
    ssh.SetKeyFile(qv::Utf8ToUtf16(url.GetSshKey()));
    if (hasSecret) ssh.SetPassphrase(qv::Utf8ToUtf16(secret));
  } else if (hasSecret) {
    ssh.SetAuthKind(SSHAuthPassword);
    ssh.SetPassword(qv::Utf8ToUtf16(secret));
  } else {
    ssh.SetAuthKind(SSHAuthAgent);
  }
  settings.SetUseSSH(1);
}

}  // namespace

EngineObject<CQVDatabaseConnectionInfo> LiveTarget::Settings(const DatabaseUrl& url) {
  CQVDatabaseConnectionInfo* info = nullptr;
  Require(GetDBConnectInfo(&info), &info);
  // From here the settings are freed on each way out, including an exception from a later step.
  // The pointer `mysql` owns nothing and must not be used after they are gone.
  EngineObject<CQVDatabaseConnectionInfo> settings(info, [](CQVDatabaseConnectionInfo* p) { FreeDBConnectInfo(&p); });
  CQVMySQLDatabaseConnectionInfo* mysql = &QVMySQLGetSettings(info);
  settings->SetHostName(qv::Utf8ToUtf16(url.GetHost()));
  settings->SetHostPort(url.GetPort());
  settings->SetUserName(qv::Utf8ToUtf16(url.GetUser()));
  settings->SetUserPass(qv::Utf8ToUtf16(url.GetPassword()));
  settings->SetDatabaseName(qv::Utf8ToUtf16(url.GetDatabase()));
  settings->SetCharSet(qv::Utf8ToUtf16(url.GetCharSet()));
  if (url.UsesSsl()) {
    CQVSSLInfo ssl;
    ssl.SetCACertificate(qv::Utf8ToUtf16(url.GetSslCa()));
    ssl.SetClientCertificate(qv::Utf8ToUtf16(url.GetSslCert()));
    ssl.SetClientKey(qv::Utf8ToUtf16(url.GetSslKey()));
    // The client certificate and key are sent only with authentication on.
    ssl.SetUseAuthentication(!url.GetSslCert().empty() || !url.GetSslKey().empty() ? 1 : 0);
    settings->SetSSLInfo(&ssl);
    settings->SetUseSSL(1);
  }
  // Stands outside the block above, so the mode is passed on whatever UsesSsl answers.
  mysql->SetSslMode(SslModeOf(url.GetSslMode()));
  mysql->SetSocketPath(qv::Utf8ToUtf16(url.GetSocket()));
  mysql->SetCompress(url.GetCompress() ? 1 : 0);
  mysql->SetReadWriteTimeout(static_cast<unsigned>(ReadWriteTimeoutOf(url.GetTimeout())));
  if (url.UsesSsh()) SetTunnel(*mysql, url);
  return settings;
}

LiveSession::LiveSession(CQVDatabaseConnectionInfo* settings)
    : connection_(nullptr, [](CQVDatabaseConnection* p) { FreeDBConnect(&p); }),
      tableSet_(nullptr, [](CQVTableSet* p) { FreeDBTableSet(&p); }) {
  CQVDatabaseConnection* connection = nullptr;
  connection_.reset(Require(GetDBConnect(&connection), &connection));
  connection_->Create(settings);
  // The modes are set before anything else uses the connection, so the table set already reads
  // under them.
  SetSessionModes(connection_.get());
  CQVTableSet* tableSet = nullptr;
  tableSet_.reset(Require(GetDBTableSet(&tableSet), &tableSet));
  tableSet_->Create(connection_.get());
}

LiveSession::~LiveSession() = default;

EngineObject<CQVTable> LiveSession::NewTable() {
  // The caller owns the result. It is not tied to this session's connection here, and neither is
  // the recordset of NewRecordset.
  CQVTable* table = nullptr;
  Require(GetDBTable(&table), &table);
  return EngineObject<CQVTable>(table, [](CQVTable* p) { FreeDBTable(&p); });
}

EngineObject<CQVRecordset> LiveSession::NewRecordset() {
  CQVRecordset* cursor = nullptr;
  Require(GetDBRecordSet(&cursor), &cursor);
  return EngineObject<CQVRecordset>(cursor, [](CQVRecordset* p) { FreeDBRecordSet(&p); });
}

void LiveSession::AddForeignKey(CQVTable* table, CQVForeignKeyInfo* key) { table->AddForeignKeyEx(key, 0); }

void LiveSession::Commit(bool more) {
  SqlSession session(connection_.get());
  // grouping_ is true while autocommit is off. From the start state Commit(true) just turns
  // autocommit off, the next Commit(true) just commits, and Commit(false) commits and turns
  // autocommit on again. Commit(false) without a group sends nothing.
  if (grouping_) session.Execute(u"COMMIT");
  if (more != grouping_) session.Execute(more ? u"SET SESSION autocommit=0" : u"SET SESSION autocommit=1");
  // Changed last, so a statement that throws leaves the old state recorded.
  grouping_ = more;
}

void LiveSession::SetLoadChecks(bool on, bool keepUniqueChecks) {
  // keepUniqueChecks matters just when the checks go off. With UNIQUE_CHECKS=0 InnoDB may skip
  // looking for duplicates in secondary indexes, so it suits rows known to be unique. Turning
  // FOREIGN_KEY_CHECKS on again does not test the rows loaded meanwhile.
  SqlSession(connection_.get())
      .Execute(on                 ? u"SET SESSION FOREIGN_KEY_CHECKS=1, UNIQUE_CHECKS=1"
               : keepUniqueChecks ? u"SET SESSION FOREIGN_KEY_CHECKS=0, UNIQUE_CHECKS=1"
                                  : u"SET SESSION FOREIGN_KEY_CHECKS=0, UNIQUE_CHECKS=0");
}

namespace {
constexpr char16_t kCreateDatabaseWithCollation[] = u"CREATE DATABASE `%s` COLLATE '%s'";
}  // namespace

LiveTarget::LiveTarget(const DatabaseUrl& url, bool createDatabase, const std::u16string& databaseCollation)
    : settings_(Settings(url)) {
  if (createDatabase) {
    // A session without a database, to make it.
    EngineObject<CQVDatabaseConnectionInfo> server(settings_->Clone(), [](CQVDatabaseConnectionInfo* p) { delete p; });
    server->SetDatabaseName(u"");
    CQVDatabaseConnection* made = nullptr;
    EngineObject<CQVDatabaseConnection> connection(Require(GetDBConnect(&made), &made),
                                                   [](CQVDatabaseConnection* p) { FreeDBConnect(&p); });
    connection->Create(server.get());
    SetSessionModes(connection.get());
    const std::u16string name = qv::Utf8ToUtf16(url.GetDatabase());
    // A database that is already there is left as it is, and the wanted collation is not applied
    // to it.
    if (!connection->ExistDB(name)) {
      bool withCollation = false;
      if (!databaseCollation.empty()) {
        try {
          SqlSession(connection.get())
              .Execute(qv::Format(kCreateDatabaseWithCollation, qv::QuoteName(name).c_str(),
                                  qv::QuoteInString(databaseCollation).c_str()));
          withCollation = true;
        } catch (const CQVException&) {
          Warnings::Add("database `" + url.GetDatabase() + "`",
                        "made with the target server's default collation: it has no " +
                            qv::Utf16ToUtf8(databaseCollation) + ", the source database's");
        }
      }
      // Reached both when no collation was asked for and when the server refused it, so a refusal
      // costs a warning and not the run.
      if (!withCollation) connection->NewDB(name);
    }
  }
  // Opened last: these settings name the database, which has to exist by now.
  main_ = std::make_unique<LiveSession>(settings_.get());
}

LiveTarget::~LiveTarget() = default;

// Each session has a connection of its own, so its transaction and session variables are separate
// from those of the main one.
std::unique_ptr<TargetSession> LiveTarget::NewSession() { return std::make_unique<LiveSession>(settings_.get()); }

bool LiveTarget::HasTable(const std::u16string& name) {
  CQVTableSet* set = main_->GetTableSet();
  // The listing is read when the set is made; make it again to see tables made since.
  set->Create(main_->GetConnection());
  // Moves the main session's shared table set, so a caller walking that set loses its place. Names
  // are compared without case, so "Orders" is found where the server lists "orders".
  for (set->MoveFirst(); !set->GetEOF(); set->MoveNext())
    if (qv::EqualsNoCase(set->GetTableName(), name)) return true;
  return false;
}

void LiveTarget::AddView(const Source::View& view) {
  CQVMySQLQueryInfo* query = QVMySQLGetQueryInfo(view.query);
  // Checked before a writer is made, so a view without such a description leaves nothing behind.
  if (!query) throw ToolError("view \"" + view.name + "\" has no MySQL description");
  CQVQuery* made = nullptr;
  EngineObject<CQVQuery> writer(Require(GetDBQuery(query, &made), &made), [](CQVQuery* p) { FreeDBQuery(&p); });
  writer->SetDBConnection(main_->GetConnection());
  writer->Write();
}

namespace {

constexpr char16_t kCurrentUser[] = u"SELECT CURRENT_USER()";
constexpr char16_t kHasTable[] =
    u"SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%s'";
constexpr char16_t kHasRoutine[] =
    u"SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE() AND ROUTINE_TYPE = '%s' "
    u"AND ROUTINE_NAME = '%s'";
constexpr char16_t kHasTrigger[] =
    u"SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = DATABASE() AND TRIGGER_NAME = '%s'";
constexpr char16_t kHasEvent[] =
    u"SELECT COUNT(*) FROM information_schema.EVENTS WHERE EVENT_SCHEMA = DATABASE() AND EVENT_NAME = '%s'";
// The grantee as USER_PRIVILEGES writes it: 'user'@'host'.
constexpr char16_t kMayNameDefiners[] =
    u"SELECT COUNT(*) FROM information_schema.USER_PRIVILEGES WHERE PRIVILEGE_TYPE IN ('SUPER', 'SET USER') "
    u"AND GRANTEE = '%s'";
constexpr char16_t kSetMode[] = u"SET SESSION sql_mode = '%s'";
constexpr char16_t kSetTimeZone[] = u"SET SESSION time_zone = '%s'";
constexpr char16_t kCollation[] = u"SELECT @@collation_connection";
constexpr char16_t kDatabaseCollation[] = u"SELECT @@collation_database";
// The current database's: its default collation is that of a routine's parameters made in it.
constexpr char16_t kSetDatabaseCollation[] = u"ALTER DATABASE COLLATE '%s'";
constexpr char16_t kSetCollation[] = u"SET SESSION collation_connection = '%s'";

std::u16string Fill(const char16_t* pattern, const std::u16string& part) {
  // Replaces the first "%s" alone, so a pattern with two takes two calls, in order. A pattern
  // without one comes back unchanged.
  std::u16string out = pattern;
  const size_t at = out.find(u"%s");
  return at == std::u16string::npos ? out : out.replace(at, 2, part);
}

}  // namespace

bool LiveTarget::HasObject(const SchemaObject& object) {
  // Kinds without a case below are looked up in information_schema.TABLES, which lists views
  // beside tables.
  const char16_t* pattern = kHasTable;
  switch (object.kind) {
    case SchemaObject::Kind::Function:
    case SchemaObject::Kind::Procedure: pattern = kHasRoutine; break;
    case SchemaObject::Kind::Trigger: pattern = kHasTrigger; break;
    case SchemaObject::Kind::Event: pattern = kHasEvent; break;
    default: break;
  }
  // The kind first: the name might hold "%s" itself.
  std::u16string statement = pattern;
  // Compares pointers, which works because pattern was set from this same array. For a function
  // the first fill gives ROUTINE_TYPE = 'FUNCTION', and the name then goes into the remaining
  // "%s".
  if (pattern == kHasRoutine)
    statement = Fill(statement.c_str(), object.kind == SchemaObject::Kind::Function ? u"FUNCTION" : u"PROCEDURE");
  statement = Fill(statement.c_str(), qv::QuoteInString(object.name));
  try {
    const auto rows = SqlSession(main_->GetConnection()).Query(statement);
    return !rows.empty() && !rows[0].empty() && TextOf(rows[0][0]) != u"0";
  } catch (const CQVException&) {
    // A server that cannot answer counts as not having the object, so false also covers "unknown".
    return false;
  }
}

void LiveTarget::AddTableStatement(CQVTableInfo*, const std::u16string& statement) { AddStatement(statement); }

bool LiveTarget::AllowsDefiner(const std::u16string& definer) {
  // A negative setUser_ means not asked yet. The answer is kept as 0 or 1, so the server is asked
  // once per target and a grant made later is not noticed.
  if (setUser_ < 0) try {
      SqlSession session(main_->GetConnection());
      const auto rows = session.Query(kCurrentUser);
      const std::u16string current = rows.empty() || rows[0].empty() ? std::u16string() : TextOf(rows[0][0]);
      // Splits at the last "@", since a user name may hold one itself: "a@b@localhost" gives the
      // user "a@b" and the host "localhost".
      const size_t at = current.rfind(u'@');
      const std::u16string user = current.substr(0, at),
                           host = at == std::u16string::npos ? u"" : current.substr(at + 1);
      // Stored before the grants are read, so the session's own account stays allowed even if that
      // second query fails.
      user_ = u"`" + qv::QuoteName(user) + u"`@`" + qv::QuoteName(host) + u"`";
      const auto granted = session.Query(Fill(kMayNameDefiners, qv::QuoteInString(u"'" + user + u"'@'" + host + u"'")));
      setUser_ = !granted.empty() && !granted[0].empty() && TextOf(granted[0][0]) != u"0" ? 1 : 0;
    } catch (const CQVException&) {
      // A server that cannot say (one without information_schema) is not asked to name others.
      setUser_ = 0;
    }
  // The comparison is of exact text, so the definer must be written with backquotes around both
  // parts, as user_ is.
  return setUser_ == 1 || definer.empty() || definer == user_;
}

void LiveTarget::AddObject(const SchemaObject& object) {
  SqlSession session(main_->GetConnection());
  // The saved modes are not read from the server: restore sets the tool's own again, and needs to
  // do so just when the object brings a mode or a time zone.
  const bool ownModes = object.hasSqlMode || !object.timeZone.empty();
  std::u16string collation;
  if (!object.collation.empty()) {
    // The current collation is read before it is changed. If it cannot be read, it stays empty,
    // and the session's collation is neither switched nor restored.
    const auto rows = session.Query(kCollation);
    collation = rows.empty() || rows[0].empty() ? u"" : TextOf(rows[0][0]);
  }
  // A routine's parameters (and a trigger's or event's variables) declared without a character
  // set take the database's: the object is made under the database collation it was made under.
  std::u16string databaseCollation;
  if (!object.databaseCollation.empty()) {
    const auto rows = session.Query(kDatabaseCollation);
    databaseCollation = rows.empty() || rows[0].empty() ? u"" : TextOf(rows[0][0]);
    // From here a non-empty databaseCollation means that the database has to be switched and later
    // put back. Clearing it for an equal collation saves both statements.
    if (qv::EqualsNoCase(databaseCollation, object.databaseCollation)) databaseCollation.clear();
  }
  if (!databaseCollation.empty()) {
    try {
      // This changes the database's default and not just this session, so tables that other
      // sessions create meanwhile without a collation take it too.
      session.Execute(Fill(kSetDatabaseCollation, qv::QuoteInString(object.databaseCollation)));
    } catch (const CQVException& e) {
      Warnings::Add(ObjectLabel(object),
                    "made under the target database's collation " + qv::Utf16ToUtf8(databaseCollation) + ", not " +
                        qv::Utf16ToUtf8(object.databaseCollation) + ": the database could not be switched (" +
                        qv::Utf16ToUtf8(e.GetErrMessage()) + ")");
      // Nothing was switched, so nothing may be put back; the object is still made, with the
      // warning above.
      databaseCollation.clear();
    }
  }
  // Shared by the success and the failure path, so that the next object does not inherit these
  // settings.
  auto restore = [&] {
    if (ownModes) SetSessionModes(main_->GetConnection());
    if (!collation.empty()) session.Execute(Fill(kSetCollation, qv::QuoteInString(collation)));
    if (!databaseCollation.empty()) session.Execute(Fill(kSetDatabaseCollation, qv::QuoteInString(databaseCollation)));
  };
  try {
    // The mode decides what the body means (|| as OR or as concatenation, say), the
    // collation how its literals compare.
    if (object.hasSqlMode) session.Execute(Fill(kSetMode, qv::QuoteInString(object.sqlMode)));
    if (!object.timeZone.empty()) session.Execute(Fill(kSetTimeZone, qv::QuoteInString(object.timeZone)));
    if (!collation.empty()) session.Execute(Fill(kSetCollation, qv::QuoteInString(object.collation)));
    session.Execute(object.statement);
  } catch (...) {
    // The statement's error is passed on after the session and the database have been put back.
    restore();
    throw;
  }
  // The object exists by now, so an error raised here reaches the caller although the statement
  // itself worked.
  restore();
}

void LiveTarget::AddStatement(const std::u16string& statement) {
  SqlSession(main_->GetConnection()).Execute(statement);
}

Target::StatementSize LiveTarget::GetStatementSize() {
  constexpr long long kMostBulkBytes = 32LL << 20;
  // Room for the statement's own text and the packet's headers.
  constexpr long long kStatementRoom = 64LL << 10;
  long long packet = 0;
  for (const auto& row : SqlSession(main_->GetConnection()).Query(u"SELECT @@max_allowed_packet"))
    if (!row.empty()) packet = std::atoll(qv::Utf16ToUtf8(TextOf(row[0])).c_str());
  // An unread packet size stays 0 and ends here, as does one of 64 KiB or less, where the
  // subtraction below would leave no room for a row.
  if (packet <= kStatementRoom) return {kMostBulkBytes, 0};
  StatementSize size;
  size.mostRowBytes = packet - kStatementRoom;
  // A packet of 16 MiB gives 16,711,680 bytes for both values. One of 64 MiB allows a row of
  // 67,043,328 bytes, while the bulk size stops at 32 MiB.
  size.bulkBytes = std::min(kMostBulkBytes, size.mostRowBytes);
  return size;
}
