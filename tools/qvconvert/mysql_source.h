// A MySQL database as the source, read through the engine: its description from the
// connection (GetDatabaseInfo with the views), its rows through the row cursor chunk by chunk,
// each reader over a connection of its own so that tables may be read on several threads.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/qvconvert/database_url.h"
#include "tools/qvconvert/source.h"
#include "tools/qvconvert/target.h"

class CQVDatabaseConnection;
class CQVDatabaseConnectionInfo;
class SnapshotSessions;

class MySqlSource : public Source {
 public:
  // Connects; a refused login or an unreachable server fails here. `chunk` rows per read.
  MySqlSource(const DatabaseUrl& url, int chunk);
  ~MySqlSource() override;

  CQVDatabaseInfo* Describe(const std::vector<std::string>& tables) override;
  // The tables by name (sequences and the change tracking's history_store are no tables of a
  // transfer).
  std::vector<std::string> TableNames() override;
  bool IsMySQL() const override { return true; }
  long CountRows(CQVTableInfo* table) override;
  // Plans the reader sessions of one snapshot (see SnapshotSessions), opened when the first
  // table is read: enough for `jobs` tables at a time, each with its key-range readers; warns
  // of tables whose engine has no transactions, whose rows the snapshot does not hold still.
  void PrepareReading(int jobs) override;
  std::unique_ptr<RowReader> OpenRows(CQVTableInfo* table) override;
  // The ENUM error values the tables hold (see EnumErrorValues::WarnOfRows).
  void WarnOfValues() override;
  // Every session of the snapshot reads parts of the tables (MySqlPartedRows); null where a
  // table is a MERGE table (read as having no rows of its own).
  std::unique_ptr<PartedRows> OpenPartedRows(const std::vector<CQVTableInfo*>& tables) override;
  std::vector<View> GetViews() override;
  std::vector<Check> GetChecks() override;
  // The connection of the description.
  CQVDatabaseConnection* GetConnection() { return connection_.get(); }
  // The source database's default collation (@@collation_database); empty where the server
  // does not say.
  std::u16string DatabaseCollation();
  const MySqlObjects* ReadObjects(const MySqlObjects::Choice& choice) override;
  std::vector<std::u16string> ReadSequenceValues() override;

 private:
  // Only the named tables, in the order named; keys to the others are dropped.
  void KeepTables(const std::vector<std::string>& tables);
  void LinkForeignKeys();
  // Names, for each view named in --tables, the tables and views it reads that are not copied.
  void WarnAboutViewSources();
  // Sequences are copied as sequences, and the change tracking's history_store stays with the
  // source: neither is a table of the transfer. Returns the source's sequences.
  std::vector<std::u16string> DropNonTables();

  std::string display_;
  int chunk_;
  EngineObject<CQVDatabaseConnectionInfo> settings_;
  EngineObject<CQVDatabaseConnection> connection_;
  CQVDatabaseInfo* database_ = nullptr;  // owned by the connection
  bool allTables_ = true;
  bool tracked_ = false;  // the source has the change tracking's history_store
  // The views named in --tables, and the tables of the source a partial copy leaves out.
  std::vector<std::u16string> views_;
  std::vector<std::u16string> leftOut_;
  // The reader sessions, opened by the first OpenRows.
  SnapshotSessions& Snapshot();
  bool prepared_ = false;
  size_t readers_ = 1;
  size_t rangeReaders_ = 3;  // readers of a table read in key ranges
  std::mutex snapshotLock_;
  std::unique_ptr<SnapshotSessions> snapshot_;
  // MERGE tables: their rows are those of their underlying tables, which travel themselves
  // (writing them again would put every row a second time into the INSERT_METHOD table).
  std::vector<std::u16string> rowless_;
  std::unique_ptr<MySqlObjects> objects_;
};
