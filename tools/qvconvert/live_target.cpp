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

void LiveSession::Commit(bool more) {
  SqlSession session(connection_.get());
  if (grouping_) session.Execute(u"COMMIT");
  if (more != grouping_) session.Execute(more ? u"SET SESSION autocommit=0" : u"SET SESSION autocommit=1");
  grouping_ = more;
}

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
