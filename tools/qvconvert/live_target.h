// A live MySQL database as the target: connections made through GetDBConnect with the
// settings of the URL, each with its table set (GetDBTableSet), tables (GetDBTable) and row
// cursors (GetDBRecordSet).
#pragma once

#include <memory>

#include "tools/qvconvert/database_url.h"
#include "tools/qvconvert/target.h"

class CQVDatabaseConnection;
class CQVDatabaseConnectionInfo;

class LiveSession : public TargetSession {
 public:
  // Connects; a refused login or an unreachable server fails here.
  explicit LiveSession(CQVDatabaseConnectionInfo* settings);
  ~LiveSession() override;
  CQVTableSet* GetTableSet() override { return tableSet_.get(); }
  CQVDatabaseConnection* GetConnection() { return connection_.get(); }
  EngineObject<CQVTable> NewTable() override;
  EngineObject<CQVRecordset> NewRecordset() override;
  void AddForeignKey(CQVTable* table, CQVForeignKeyInfo* key) override;
  void SetLoadChecks(bool on, bool keepUniqueChecks = false) override;
  void Commit(bool more) override;

 private:
  EngineObject<CQVDatabaseConnection> connection_;
  EngineObject<CQVTableSet> tableSet_;
  bool grouping_ = false;  // autocommit is off until Commit(false)
};

class LiveTarget : public Target {
 public:
  // With createDatabase a missing database is made first (CREATE DATABASE), with
  // `databaseCollation` as its default where one is given (a MySQL source's own) and the target
  // has it, else the server's.
  explicit LiveTarget(const DatabaseUrl& url, bool createDatabase = false,
                      const std::u16string& databaseCollation = std::u16string());
  ~LiveTarget() override;
  TargetSession& GetMainSession() override { return *main_; }
  CQVDatabaseConnection* GetConnection() { return main_->GetConnection(); }
  std::unique_ptr<TargetSession> NewSession() override;
  bool IsScript() const override { return false; }
  bool HasTable(const std::u16string& name) override;
  // Through the engine's view object (GetDBQuery): CREATE VIEW from the query description.
  void AddView(const Source::View& view) override;
  void AddStatement(const std::u16string& statement) override;
  void AddTableStatement(CQVTableInfo* table, const std::u16string& statement) override;
  // From information_schema (a server before 5.0 has no such objects).
  bool HasObject(const SchemaObject& object) override;
  // The session's own user, or any with the SUPER or SET USER privilege.
  bool AllowsDefiner(const std::u16string& definer) override;
  void AddObject(const SchemaObject& object) override;
  void Finish() override {}
  long long GetBytesWritten() override { return 0; }
  // Within the server's max_allowed_packet (bulks of at most 32 MB, so that rows waiting to be
  // written stay few).
  StatementSize GetStatementSize() override;

  // Settings for a MySQL URL (GetDBConnectInfo); freed with FreeDBConnectInfo.
  static EngineObject<CQVDatabaseConnectionInfo> Settings(const DatabaseUrl& url);

 private:
  EngineObject<CQVDatabaseConnectionInfo> settings_;
  std::unique_ptr<LiveSession> main_;
  // Read once: the session's user as "`user`@`host`", and whether it may name other definers.
  std::u16string user_;
  int setUser_ = -1;
};
