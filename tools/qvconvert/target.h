// Where a transfer writes: a live MySQL database or a dump script. Both are driven through
// the engine's abstract table set, table and row cursor; a target hands out sessions (a
// connection with its table set), one per thread.
#pragma once

#include <memory>
#include <string>

#include "tools/qvconvert/source.h"

class CQVDatabaseConnection;
class CQVForeignKeyInfo;
class CQVRecordset;
class CQVTable;
class CQVTableSet;
class CQVTableInfo;

template <class T>
using EngineObject = std::unique_ptr<T, void (*)(T*)>;

class TargetSession {
 public:
  virtual ~TargetSession() = default;
  virtual CQVTableSet* GetTableSet() = 0;
  virtual EngineObject<CQVTable> NewTable() = 0;
  virtual EngineObject<CQVRecordset> NewRecordset() = 0;
  // Adds a MySQL foreign-key description to a table of this session.
  virtual void AddForeignKey(CQVTable* table, CQVForeignKeyInfo* key) = 0;
  // Turns the foreign-key and unique checks of the rows this session writes off (false) or
  // back on; a script sets them in its own header. With `keepUniqueChecks` only the foreign-key
  // checks go off: with both off, InnoDB loads an empty table in a mode where one refused row
  // rolls back the whole transaction, which a copy that skips refused rows cannot have.
  virtual void SetLoadChecks(bool on, bool keepUniqueChecks = false) { (void)on, (void)keepUniqueChecks; }
  // Rows written between two Commit calls form one transaction (a live target commits far
  // fewer times than once per statement); Commit(false) commits and ends that grouping.
  virtual void Commit(bool more) { (void)more; }
};

class Target {
 public:
  virtual ~Target() = default;
  // The session of the structure steps, made with the target.
  virtual TargetSession& GetMainSession() = 0;
  // A further session for a worker thread; null when the target has only the main one.
  virtual std::unique_ptr<TargetSession> NewSession() = 0;
  // A script cannot see the database it will run in: with --overwrite it drops every table.
  virtual bool IsScript() const = 0;
  // Whether the target holds a table of that name already.
  virtual bool HasTable(const std::u16string& name) = 0;
  // Creates a view once the tables are there.
  virtual void AddView(const Source::View& view) = 0;
  // Runs a statement of the structure (a constraint added after the rows, say).
  virtual void AddStatement(const std::u16string& statement) = 0;
  // Creates a table by the source's own CREATE TABLE statement; `table` describes it for the
  // rows that follow.
  virtual void AddTableStatement(CQVTableInfo* table, const std::u16string& statement) = 0;
  // A table the target database holds already (rows only): made known to the row writers.
  virtual void UseExistingTable(CQVTableInfo*) {}
  // Whether the target holds an object of that kind and name already (a script: never).
  virtual bool HasObject(const SchemaObject&) { return false; }
  // Whether an object may keep this definer ("`user`@`host`" as the server writes it).
  virtual bool AllowsDefiner(const std::u16string& definer) = 0;
  // Creates a sequence, routine, view, trigger or event under the sql_mode, time zone and
  // connection collation it was made under on the source; the target's refusal is thrown.
  virtual void AddObject(const SchemaObject& object) = 0;
  // Completes the target once everything is written.
  virtual void Finish() = 0;
  // Bytes written so far, where the target can tell (0 otherwise).
  virtual long long GetBytesWritten() = 0;
  // How messages name this side of the run.
  virtual std::string GetSideName() const { return IsScript() ? "dump" : "target"; }
  // How large the statements of rows may grow: a multi-row statement ends before it passes
  // bulkBytes; a single row above mostRowBytes cannot be written at all (0: no limit).
  struct StatementSize {
    long long bulkBytes = 0;
    long long mostRowBytes = 0;
  };
  virtual StatementSize GetStatementSize() { return {}; }
};
