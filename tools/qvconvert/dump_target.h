// A MySQL script as the target, written by the engine's dump writer (its connection, table
// set, table and row cursor). A script for a regular file is written to a temporary file
// beside it and renamed into its place only once complete, so a failed or interrupted run
// leaves an existing file as it was and no half-written script; "-" writes to standard
// output, and any other file (a device, a pipe) is written as it is. With comments on, the
// script starts with a header naming the tool and library version, the source and the UTC
// time, and it ends with "-- Dump completed on <UTC time>".
#pragma once

#include <memory>
#include <string>

#include "tools/qvconvert/command_line.h"
#include "tools/qvconvert/compressed_output.h"
#include "tools/qvconvert/target.h"

class DumpScript;
class ScriptWriteBack;

class DumpTarget : public Target, public TargetSession {
 public:
  // `source` is the source as the header names it (without password).
  DumpTarget(const std::string& path, bool unixLineFeed, bool quoteNames, bool comments, const std::string& source = "",
             Options::Compression compression = Options::Compression::None);
  // Removes the temporary file of a dump that did not finish.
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
  // sql_mode, time zone and connection collation, which are restored after it.
  void AddObject(const SchemaObject& object) override;
  // Writes the footer and the last line, closes the script and renames it into place; every
  // write failure is thrown.
  void Finish() override;
  long long GetBytesWritten() override { return bytes_; }
  std::string GetSideName() const override { return "dump file " + path_; }
  // About 1 MB of rows to a statement, as mariadb-dump's net buffer; a larger row gets a
  // statement of its own (the loading server decides whether it takes it).
  StatementSize GetStatementSize() override { return {1LL << 20, 0}; }

  CQVTableSet* GetTableSet() override;
  EngineObject<CQVTable> NewTable() override;
  EngineObject<CQVRecordset> NewRecordset() override;
  // The dump writes keys of its own kind: a dump copy of the MySQL key.
  void AddForeignKey(CQVTable* table, CQVForeignKeyInfo* key) override;
  DumpScript& GetConnection() { return *connection_; }
  // While `on`, the script's bytes go to the disk's write-back from a thread of the target's own
  // instead of the thread that writes them (a script written to a temporary file only).
  void SetWriteBackBeside(bool on);
  // The file the script is written into as it is (a temporary regular file, not compressed),
  // which others may append to at its end; empty for any other output.
  std::string PlainFilePath() const { return renameOnFinish_ && !compressor_ ? writtenPath_ : std::string(); }

 private:
  // The file the engine writes: the temporary file, or the output itself.
  std::string writtenPath_;
  std::string path_;
  bool renameOnFinish_ = false;
  bool finished_ = false;
  long long bytes_ = 0;
  // Set when the script is compressed: the writer writes into its pipe.
  std::unique_ptr<CompressedOutput> compressor_;
  std::unique_ptr<DumpScript> connection_;
  EngineObject<CQVTableSet> tableSet_;
  std::unique_ptr<ScriptWriteBack> writeBack_;
};
