// A MySQL script as the target, written by the engine's dump writer (its connection, table
// set, table and row cursor). A regular file of a dump that fails is removed, so a failed run
// leaves no half-written script behind; any other file (a device, a pipe) is left as it is.
#pragma once

#include <memory>
#include <string>

#include "tools/qvconvert/target.h"

class CQVMySQLDumpDatabaseConnection;
class CQVMySQLDumpTableSet;

class DumpTarget : public Target, public TargetSession {
 public:
  DumpTarget(const std::string& path, bool unixLineFeed, bool quoteNames, bool comments);
  // Removes the script of a dump that did not finish.
  ~DumpTarget() override;

  TargetSession& GetMainSession() override { return *this; }
  std::unique_ptr<TargetSession> NewSession() override { return nullptr; }
  bool IsScript() const override { return true; }
  // A script starts empty.
  bool HasTable(const std::u16string&) override { return false; }
  // The view's CREATE VIEW statement, written as it is.
  void AddView(const Source::View& view) override;
  void AddStatement(const std::u16string& statement) override;
  // The statement as it is; the table's description is kept for the row statements.
  void AddTableStatement(CQVTableInfo* table, const std::u16string& statement) override;
  void UseExistingTable(CQVTableInfo* table) override;
  // A script keeps every definer, as the source has them (the user who loads it needs the
  // right to name them).
  bool AllowsDefiner(const std::u16string&) override { return true; }
  // Written between DELIMITER ;; and DELIMITER ; where a body may hold semicolons, under its own
  // sql_mode and time zone, which are restored after it.
  void AddObject(const SchemaObject& object) override;
  // Closes the script; every write failure is thrown.
  void Finish() override;
  long long GetBytesWritten() override { return bytes_; }
  // About 1 MB of rows to a statement, as mariadb-dump's net buffer; a larger row gets a
  // statement of its own (the loading server decides whether it takes it).
  StatementSize GetStatementSize() override { return {1LL << 20, 0}; }

  CQVTableSet* GetTableSet() override;
  EngineObject<CQVTable> NewTable() override;
  EngineObject<CQVRecordset> NewRecordset() override;
  // The dump writes keys of its own kind: a dump copy of the MySQL key.
  void AddForeignKey(CQVTable* table, CQVForeignKeyInfo* key) override;
  CQVMySQLDumpDatabaseConnection& GetConnection() { return *connection_; }

 private:
  std::string path_;
  bool removeOnFailure_ = false;
  bool finished_ = false;
  long long bytes_ = 0;
  std::unique_ptr<CQVMySQLDumpDatabaseConnection> connection_;
  std::unique_ptr<CQVMySQLDumpTableSet> tableSet_;
};
