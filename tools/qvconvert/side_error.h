// Failures named for the user: which side of a run (source or target) and which table, with
// what the tool's timeout explains about a wait that ended. A failure while reading a source
// table's rows is tagged where it happens (SourceSide); any other engine failure during a
// table's copy came from the target.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/qvconvert/source.h"
#include "tools/qvconvert/tool_error.h"

class CQVException;

// The message of an engine failure on one line (its line breaks as spaces).
std::string ErrorLine(const CQVException& error);

// The text of an engine failure; a lost session and a lock wait that ended say what they
// waited for, and for how long (`timeout`, seconds; 0 when the tool sets none).
std::string ServerErrorText(const CQVException& error, int timeout);

// A login the server refused (wrong user or password), and a database that does not exist.
bool IsRefusedLogin(const CQVException& error);
bool IsMissingDatabase(const CQVException& error);

// The failure that is being handled (an engine or tool error) as one line naming the side and
// table: "source, table "t": ...". Other exceptions pass on unchanged.
[[noreturn]] void RethrowNamed(const std::string& side, const std::string& table, int timeout);

// A failure of the source while its rows were read.
class SourceReadError : public ToolError {
 public:
  using ToolError::ToolError;
};

// The source as a transfer reads it: its row readers turn every failure into a
// SourceReadError that names the source and the table.
class SourceSide : public Source {
 public:
  SourceSide(Source& source, int timeout) : source_(source), timeout_(timeout) {}
  CQVDatabaseInfo* Describe(const std::vector<std::string>& tables) override { return source_.Describe(tables); }
  std::vector<std::string> TableNames() override { return source_.TableNames(); }
  bool IsMySQL() const override { return source_.IsMySQL(); }
  long CountRows(CQVTableInfo* table) override { return source_.CountRows(table); }
  std::unique_ptr<RowReader> OpenRows(CQVTableInfo* table) override;
  std::unique_ptr<PartedRows> OpenPartedRows(const std::vector<CQVTableInfo*>& tables) override;
  bool RereadsRows() const override { return source_.RereadsRows(); }
  std::vector<View> GetViews() override { return source_.GetViews(); }
  std::vector<Check> GetChecks() override { return source_.GetChecks(); }
  void PrepareReading(int jobs) override { source_.PrepareReading(jobs); }
  void WarnOfValues() override { source_.WarnOfValues(); }
  std::vector<std::u16string> GetFinalStatements() override { return source_.GetFinalStatements(); }
  const MySqlObjects* ReadObjects(const MySqlObjects::Choice& choice) override { return source_.ReadObjects(choice); }
  std::vector<Comment> GetComments() override { return source_.GetComments(); }
  std::vector<AutoIncrement> GetAutoIncrements() override { return source_.GetAutoIncrements(); }

 private:
  Source& source_;
  int timeout_;
};
