#include "tools/qvconvert/live_target.h"

#include <algorithm>
#include <cstdlib>

#include "core/database_connection.h"
#include "core/database_connection_info.h"
#include "core/query.h"
#include "core/recordset.h"
#include "core/ssl_info.h"
#include "core/table.h"
#include "core/table_set.h"
#include "core/text.h"
#include "engine/QVCoreMySQL"
#include "mysql/name_quoting.h"
#include "mysql/query_info.h"
#include "tools/qvconvert/session_modes.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/tool_error.h"

EngineObject<CQVDatabaseConnectionInfo> LiveTarget::Settings(const DatabaseUrl& url) {
  CQVDatabaseConnectionInfo* info = nullptr;
  Require(GetDBConnectInfo(&info), &info);
  EngineObject<CQVDatabaseConnectionInfo> settings(info, [](CQVDatabaseConnectionInfo* p) { FreeDBConnectInfo(&p); });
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
    settings->SetSSLInfo(&ssl);
    settings->SetUseSSL(1);
  }
  return settings;
}

LiveSession::LiveSession(CQVDatabaseConnectionInfo* settings)
    : connection_(nullptr, [](CQVDatabaseConnection* p) { FreeDBConnect(&p); }),
      tableSet_(nullptr, [](CQVTableSet* p) { FreeDBTableSet(&p); }) {
  CQVDatabaseConnection* connection = nullptr;
  connection_.reset(Require(GetDBConnect(&connection), &connection));
  connection_->Create(settings);
  SetSessionModes(connection_.get());
  CQVTableSet* tableSet = nullptr;
  tableSet_.reset(Require(GetDBTableSet(&tableSet), &tableSet));
  tableSet_->Create(connection_.get());
}

LiveSession::~LiveSession() = default;

EngineObject<CQVTable> LiveSession::NewTable() {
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

void LiveSession::SetLoadChecks(bool on) {
  SqlSession(connection_.get())
      .Execute(on ? u"SET SESSION FOREIGN_KEY_CHECKS=1, UNIQUE_CHECKS=1" : u"SET SESSION FOREIGN_KEY_CHECKS=0, UNIQUE_CHECKS=0");
}

LiveTarget::LiveTarget(const DatabaseUrl& url) : settings_(Settings(url)) {
  main_ = std::make_unique<LiveSession>(settings_.get());
}

LiveTarget::~LiveTarget() = default;

std::unique_ptr<TargetSession> LiveTarget::NewSession() { return std::make_unique<LiveSession>(settings_.get()); }

bool LiveTarget::HasTable(const std::u16string& name) {
  CQVTableSet* set = main_->GetTableSet();
  // The listing is read when the set is made; make it again to see tables made since.
  set->Create(main_->GetConnection());
  for (set->MoveFirst(); !set->GetEOF(); set->MoveNext())
    if (qv::EqualsNoCase(set->GetTableName(), name)) return true;
  return false;
}

void LiveTarget::AddView(const Source::View& view) {
  auto* query = dynamic_cast<CQVMySQLQueryInfo*>(view.query);
  if (!query) throw ToolError("view \"" + view.name + "\" has no MySQL description");
  CQVQuery* made = nullptr;
  EngineObject<CQVQuery> writer(Require(GetDBQuery(query, &made), &made), [](CQVQuery* p) { FreeDBQuery(&p); });
  writer->SetDBConnection(main_->GetConnection());
  writer->Write();
}

namespace {

constexpr char16_t kCurrentUser[] = u"SELECT CURRENT_USER()";
// The grantee as USER_PRIVILEGES writes it: 'user'@'host'.
constexpr char16_t kMayNameDefiners[] =
    u"SELECT COUNT(*) FROM information_schema.USER_PRIVILEGES WHERE PRIVILEGE_TYPE IN ('SUPER', 'SET USER') "
    u"AND GRANTEE = '%s'";
constexpr char16_t kSetMode[] = u"SET SESSION sql_mode = '%s'";
constexpr char16_t kSetTimeZone[] = u"SET SESSION time_zone = '%s'";

std::u16string Fill(const char16_t* pattern, const std::u16string& part) {
  std::u16string out = pattern;
  const size_t at = out.find(u"%s");
  return at == std::u16string::npos ? out : out.replace(at, 2, part);
}

}  // namespace

void LiveTarget::AddTableStatement(CQVTableInfo*, const std::u16string& statement) { AddStatement(statement); }

bool LiveTarget::AllowsDefiner(const std::u16string& definer) {
  if (setUser_ < 0) {
    SqlSession session(main_->GetConnection());
    const auto rows = session.Query(kCurrentUser);
    const std::u16string current = rows.empty() || rows[0].empty() ? std::u16string() : TextOf(rows[0][0]);
    const size_t at = current.rfind(u'@');
    const std::u16string user = current.substr(0, at), host = at == std::u16string::npos ? u"" : current.substr(at + 1);
    user_ = u"`" + qv::QuoteName(user) + u"`@`" + qv::QuoteName(host) + u"`";
    const auto granted = session.Query(Fill(kMayNameDefiners, qv::QuoteInString(u"'" + user + u"'@'" + host + u"'")));
    setUser_ = !granted.empty() && !granted[0].empty() && TextOf(granted[0][0]) != u"0" ? 1 : 0;
  }
  return setUser_ == 1 || definer.empty() || definer == user_;
}

void LiveTarget::AddObject(const SchemaObject& object) {
  SqlSession session(main_->GetConnection());
  const bool ownModes = !object.sqlMode.empty() || !object.timeZone.empty();
  try {
    // The mode decides what the body means (|| as OR or as concatenation, say).
    if (!object.sqlMode.empty()) session.Execute(Fill(kSetMode, qv::QuoteInString(object.sqlMode)));
    if (!object.timeZone.empty()) session.Execute(Fill(kSetTimeZone, qv::QuoteInString(object.timeZone)));
    session.Execute(object.statement);
    if (!object.after.empty()) session.Execute(object.after);
  } catch (...) {
    if (ownModes) SetSessionModes(main_->GetConnection());
    throw;
  }
  if (ownModes) SetSessionModes(main_->GetConnection());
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
  if (packet <= kStatementRoom) return {kMostBulkBytes, 0};
  StatementSize size;
  size.mostRowBytes = packet - kStatementRoom;
  size.bulkBytes = std::min(kMostBulkBytes, size.mostRowBytes);
  return size;
}
