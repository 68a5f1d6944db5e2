#include "tools/qvconvert/mysql_source.h"

#include <algorithm>
#include <cstdio>

#include "core/database_connection.h"
#include "core/database_connection_info.h"
#include "core/database_info.h"
#include "core/field_info.h"
#include "core/filter_info.h"
#include "core/foreign_key_field_info.h"
#include "core/foreign_key_info.h"
#include "core/query_info.h"
#include "core/recordset.h"
#include "core/table.h"
#include "core/table_info.h"
#include "core/table_set.h"
#include "base/text.h"
#include "base/format.h"
#include "core/variant.h"
#include "engine/QVCoreMySQL"
#include "engine/exception.h"
#include "mysql/name_quoting.h"
#include "tools/qvconvert/check_constraints.h"
#include "mysql/description_functions.h"
#include "tools/qvconvert/key_range_parts.h"
#include "tools/qvconvert/live_target.h"
#include "tools/qvconvert/mysql_row_reader.h"
#include "tools/qvconvert/prefetch_row_reader.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/session_modes.h"
#include "tools/qvconvert/snapshot_sessions.h"
#include "tools/qvconvert/text_round_trips.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/warnings.h"

namespace {

constexpr char16_t kCreateView[] = u"CREATE VIEW `%s` AS %s";
// The first server version whose SHOW CREATE TABLE a current server takes as it is.
constexpr CQVMySQLVersion kOwnStatementsVersion{5, 0, 0};
// Readers of one table's key ranges side by side.
constexpr size_t kRangeReaders = 3;
// A table read while no other is gets more: a reader waits for the server while it turns a
// chunk into rows, so more of them keep the server sending. They share the bytes of three.
constexpr size_t kLoneRangeReaders = 6;
// Bytes a reader's chunk holds at most: with three readers of a table and the rows waiting
// between reader and writer, a copy of large rows stays within a few hundred MB.
constexpr size_t kChunkBytes = size_t{16} << 20;
constexpr char16_t kTablesWithoutTransactions[] =
    u"SELECT t.TABLE_NAME, t.ENGINE FROM information_schema.TABLES t JOIN information_schema.ENGINES e "
    u"ON e.ENGINE = t.ENGINE WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_TYPE = 'BASE TABLE' "
    u"AND e.TRANSACTIONS <> 'YES'";
constexpr char16_t kMergeEngine[] = u"MRG_MyISAM";

// The rows of a table that holds none of its own.
class NoRows : public RowReader {
 public:
  bool Next(std::vector<CQVVariant>&) override { return false; }
};
constexpr char16_t kTableEstimate[] =
    u"SELECT TABLE_ROWS, DATA_LENGTH FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
    u"TABLE_NAME = '%s'";

// Rows per chunk for a table of large rows, by the server's estimate of its rows and bytes, so
// that the first chunk asks for no more rows than fit in its bytes.
int ChunkRowsFor(CQVDatabaseConnection* connection, const std::u16string& table, int chunk) {
  try {
    SqlSession session(connection);
    const auto estimate = session.Query(qv::Format(kTableEstimate, qv::QuoteInString(table).c_str()));
    if (estimate.size() != 1 || estimate[0].size() != 2) return chunk;
    const long long rows = std::atoll(qv::Utf16ToUtf8(TextOf(estimate[0][0])).c_str());
    const long long bytes = std::atoll(qv::Utf16ToUtf8(TextOf(estimate[0][1])).c_str());
    return KeyRangeRows(chunk, rows, bytes);
  } catch (const CQVException&) {
    return chunk;
  }
}

EngineObject<CQVDatabaseConnection> Connect(CQVDatabaseConnectionInfo* settings) {
  CQVDatabaseConnection* made = nullptr;
  EngineObject<CQVDatabaseConnection> connection(Require(GetDBConnect(&made), &made),
                                                 [](CQVDatabaseConnection* p) { FreeDBConnect(&p); });
  connection->Create(settings);
  SetSessionModes(connection.get());
  return connection;
}

}  // namespace

MySqlSource::MySqlSource(const DatabaseUrl& url, int chunk)
    : display_(url.Display()),
      chunk_(chunk),
      settings_(LiveTarget::Settings(url)),
      connection_(Connect(settings_.get())) {
  // The target's sessions, made after this, compute as the source does.
  SetDivPrecisionIncrement(GlobalDivPrecisionIncrement(connection_.get()));
}

MySqlSource::~MySqlSource() = default;

CQVDatabaseInfo* MySqlSource::Describe(const std::vector<std::string>& tables) {
  allTables_ = tables.empty();
  // With --tables only the tables named are described (each costs the server several
  // statements, and one it cannot read does not concern the run); the others are listed by
  // name only, for what the run says it leaves out.
  std::vector<std::u16string> listed, named;
  CQVDatabaseConnectionInfo::TableNameMap* described = connection_->GetDatabaseConnectionInfo()->GetTableNames();
  described->clear();
  if (!allTables_) {
    CQVDatabaseInfo* names = connection_->GetDatabaseInfo(0, 1);
    if (!names) throw ToolError("the engine did not list the tables of " + display_);
    for (int t = 0; t < names->GetTableCount(); ++t) listed.push_back(names->GetTable(t)->GetName());
    for (const std::string& wanted : tables)
      for (const std::u16string& name : listed)
        if (qv::EqualsNoCase(name, qv::Utf8ToUtf16(wanted))) named.push_back(name);
    for (const std::u16string& name : named) described->emplace(name, u"");
    // Views only: no table is described (an empty map would describe them all, and no table has
    // an empty name).
    if (named.empty()) described->emplace(u"", u"");
  }
  try {
    database_ = connection_->GetDatabaseInfo(1, 0);
  } catch (...) {
    described->clear();
    throw;
  }
  described->clear();
  if (!database_) throw ToolError("the engine did not describe " + display_);
  // Every table and column keeps its name at the source, by which it is read, whatever name
  // --rename gives it in the target.
  for (int t = 0; t < database_->GetTableCount(); ++t) {
    CQVTableInfo* table = database_->GetTable(t);
    if (table->GetSrcName().empty()) table->SetSrcName(table->GetName());
    for (int c = 0; c < table->GetFieldCount(); ++c) {
      CQVFieldInfo* column = table->GetField(c);
      if (column->GetSrcName().empty()) column->SetSrcName(column->GetName());
    }
  }
  const std::vector<std::u16string> sequences = DropNonTables();
  if (!allTables_) {
    KeepTables(tables);
    // The tables not described are left out as those described and not named are.
    for (const std::u16string& name : listed) {
      auto same = [&](const std::u16string& other) { return qv::EqualsNoCase(other, name); };
      if (IsTrackingTable(name)) tracked_ = true;
      if (IsTrackingTable(name) || std::any_of(named.begin(), named.end(), same) ||
          std::any_of(sequences.begin(), sequences.end(), same) || std::any_of(leftOut_.begin(), leftOut_.end(), same))
        continue;
      leftOut_.push_back(name);
    }
  }
  LinkForeignKeys();
  // A sync makes every tracked row of the target what the source has: it does not keep to a
  // condition, so a filtered copy of a tracked source is no copy to sync.
  if (tracked_)
    for (const std::string& table : conditions_.Tables())
      Warnings::Add("table `" + table + "`",
                    "copied with --where from a tracked source: a sync into this copy would also write the rows the "
                    "condition leaves out");
  return database_;
}

std::vector<std::u16string> MySqlSource::DropNonTables() {
  SqlSession session(connection_.get());
  const std::vector<std::u16string> sequences = MySqlObjects::Sequences(session);
  for (int t = database_->GetTableCount() - 1; t >= 0; --t) {
    const std::u16string name = database_->GetTable(t)->GetName();
    const bool sequence = std::any_of(sequences.begin(), sequences.end(),
                                      [&](const std::u16string& s) { return qv::EqualsNoCase(s, name); });
    if (sequence || IsTrackingTable(name)) database_->RemoveTable(t);
    if (IsTrackingTable(name)) tracked_ = true;
  }
  return sequences;
}

const MySqlObjects* MySqlSource::ReadObjects(const MySqlObjects::Choice& choice) {
  if (!database_) return nullptr;
  SqlSession session(connection_.get());
  // What a server before 5.0 writes of a table (TYPE=, its old TIMESTAMP forms) current servers
  // refuse: its tables are created from their descriptions, and it has no other objects.
  if (session.GetVersion() < kOwnStatementsVersion) return nullptr;
  objects_ = std::make_unique<MySqlObjects>();
  std::vector<std::u16string> tables;
  for (int t = 0; t < database_->GetTableCount(); ++t) tables.push_back(database_->GetTable(t)->GetSrcName());
  objects_->ReadTables(session, tables);
  for (const std::u16string& table : MySqlObjects::VersionedTables(session))
    if (std::find(tables.begin(), tables.end(), table) != tables.end())
      Warnings::Add("table `" + qv::Utf16ToUtf8(table) + "`",
                    "its history rows are left out: the copy is system-versioned too, with the current rows, "
                    "and its history starts with the copy");
  MySqlObjects::Choice asked = choice;
  if (!allTables_) {
    asked.tables = tables;
    asked.views = views_;
  }
  objects_->Read(session, asked);
  if (!allTables_) WarnAboutViewSources();
  return objects_.get();
}

std::vector<std::u16string> MySqlSource::ReadSequenceValues() {
  if (!objects_) return {};
  SqlSession session(connection_.get());
  return objects_->SequenceValues(session);
}

void MySqlSource::WarnAboutViewSources() {
  // A view reads the tables and views whose quoted names its statement holds after " AS ".
  std::vector<std::u16string> missing = leftOut_;
  for (int q = 0; database_ && q < database_->GetQueryCount(); ++q) {
    const std::u16string name = database_->GetQuery(q)->GetName();
    if (std::none_of(views_.begin(), views_.end(), [&](const std::u16string& v) { return qv::EqualsNoCase(v, name); }))
      missing.push_back(name);
  }
  for (const SchemaObject& object : objects_->Objects()) {
    if (object.kind != SchemaObject::Kind::View) continue;
    const size_t body = object.statement.find(u" AS ");
    if (body == std::u16string::npos) continue;
    const std::u16string text = qv::ToLower(object.statement.substr(body));
    for (const std::u16string& other : missing)
      if (text.find(u"`" + qv::ToLower(qv::QuoteName(other)) + u"`") != std::u16string::npos)
        Warnings::Add(ObjectLabel(object), "reads `" + qv::Utf16ToUtf8(other) +
                                               "`, which is not copied: the target refuses the view unless it has it");
  }
}

void MySqlSource::LinkForeignKeys() {
  // Keys read from the server name their tables and columns; the keys a transfer creates are
  // bound to its tables' descriptions by ID.
  for (int t = 0; t < database_->GetTableCount(); ++t) {
    CQVTableInfo* table = database_->GetTable(t);
    for (int k = 0; k < table->GetForeignKeyCount(); ++k) {
      CQVForeignKeyInfo* key = table->GetForeignKey(k);
      CQVTableInfo* referenced = database_->GetTableByName(key->GetReferencedTableName());
      if (!referenced) continue;
      key->SetReferencedTableID(referenced->GetID());
      for (int p = 0; p < key->GetForeignKeyFieldCount(); ++p) {
        CQVForeignKeyFieldInfo* pair = key->GetForeignKeyField(p);
        CQVSourceFildInfo* column = table->GetFieldByName(pair->GetFieldName());
        CQVSourceFildInfo* target = referenced->GetFieldByName(pair->GetReferencedFieldName());
        if (!column || !target)
          throw ToolError("foreign key \"" + qv::Utf16ToUtf8(key->GetName()) + "\" of table \"" +
                          qv::Utf16ToUtf8(table->GetName()) + "\" names a column that does not exist");
        pair->SetFieldID(column->GetID());
        pair->SetReferencedFieldID(target->GetID());
      }
    }
  }
}

void MySqlSource::KeepTables(const std::vector<std::string>& tables) {
  // Only the named tables, in the order named.
  std::vector<std::unique_ptr<CQVTableInfo>> all;
  while (database_->GetTableCount() > 0) all.push_back(database_->DetachTable(0));
  std::vector<std::unique_ptr<CQVTableInfo>> chosen;
  views_.clear();
  leftOut_.clear();
  for (const std::string& wanted : tables) {
    const std::u16string name = qv::Utf8ToUtf16(wanted);
    auto found = std::find_if(all.begin(), all.end(), [&](const std::unique_ptr<CQVTableInfo>& t) {
      return t && qv::EqualsNoCase(t->GetName(), name);
    });
    if (found == all.end()) {
      // A view named is created on the target after the tables, as a whole database's views are.
      bool view = false;
      for (int q = 0; q < database_->GetQueryCount() && !view; ++q)
        if (qv::EqualsNoCase(database_->GetQuery(q)->GetName(), name)) {
          views_.push_back(database_->GetQuery(q)->GetName());
          view = true;
        }
      if (!view) throw ToolError("no table \"" + wanted + "\" in " + display_);
      continue;
    }
    chosen.push_back(std::move(*found));
  }
  for (const auto& table : all)
    if (table) leftOut_.push_back(table->GetName());
  for (auto& table : chosen) database_->AddTable(std::move(table));
  // A key to a table left out of the transfer is left out too.
  for (int t = 0; t < database_->GetTableCount(); ++t) {
    CQVTableInfo* table = database_->GetTable(t);
    for (int k = table->GetForeignKeyCount() - 1; k >= 0; --k) {
      CQVForeignKeyInfo* key = table->GetForeignKey(k);
      if (database_->GetTableByName(key->GetReferencedTableName())) continue;
      Warnings::Add(
          "foreign key `" + qv::Utf16ToUtf8(key->GetName()) + "` of table `" + qv::Utf16ToUtf8(table->GetName()) + "`",
          "left out: it references table `" + qv::Utf16ToUtf8(key->GetReferencedTableName()) +
              "`, which is not copied");
      table->RemoveForeignKey(k);
    }
  }
}

std::u16string MySqlSource::DatabaseCollation() {
  try {
    const auto rows = SqlSession(connection_.get()).Query(u"SELECT @@collation_database");
    return rows.empty() || rows[0].empty() ? std::u16string() : TextOf(rows[0][0]);
  } catch (const CQVException&) {
    return {};
  }
}

long MySqlSource::CountRows(CQVTableInfo* table) {
  const std::string* condition = conditions_.For(table->GetSrcName().empty() ? table->GetName() : table->GetSrcName());
  if (!condition) return connection_->GetRecordsCountTable(table, RoleSource, nullptr);
  CQVFilterInfo* made = nullptr;
  EngineObject<CQVFilterInfo> filter(Require(GetDBFilterInfo(&made), &made),
                                     [](CQVFilterInfo* p) { FreeDBFilterInfo(&p); });
  filter->AddCondition(QVMySQLCreateConditionText(qv::Utf8ToUtf16(*condition)));
  return connection_->GetRecordsCountTable(table, RoleSource, filter.get());
}

void MySqlSource::PrepareReading(int jobs) {
  if (prepared_) return;
  prepared_ = true;
  int tables = database_ ? database_->GetTableCount() : 1;
  bool ranges = false;
  for (int t = 0; database_ && t < tables; ++t) ranges = ranges || IntegerKeyColumn(*database_->GetTable(t));
  const size_t sideBySide = static_cast<size_t>(std::max(1, std::min(jobs, std::max(1, tables))));
  rangeReaders_ = sideBySide == 1 ? kLoneRangeReaders : kRangeReaders;
  readers_ = sideBySide * (ranges ? rangeReaders_ : 1);
  if (database_) {
    try {
      SqlSession session(connection_.get());
      for (const auto& row : session.Query(kTablesWithoutTransactions)) {
        if (row.size() != 2 || !database_->GetTableByName(TextOf(row[0]))) continue;
        if (qv::EqualsNoCase(TextOf(row[1]), kMergeEngine)) {
          rowless_.push_back(TextOf(row[0]));
          continue;
        }
        Warnings::Add(qv::Utf16ToUtf8(TextOf(row[0])),
                      "engine " + qv::Utf16ToUtf8(TextOf(row[1])) +
                          " has no transactions: its rows may be from other moments than those of the other tables");
      }
    } catch (const CQVException&) {
      // A server without information_schema.ENGINES: nothing to say.
    }
    SqlSession session(connection_.get());
    TextRoundTrips::Warn(session, database_);
  }
}

SnapshotSessions& MySqlSource::Snapshot() {
  // The snapshot is taken when the first table is read, after the target's tables are made:
  // as late as it can be, so that the rows are those of the moment the copy begins to copy.
  std::lock_guard<std::mutex> guard(snapshotLock_);
  if (!snapshot_) {
    if (!prepared_) PrepareReading(1);
    snapshot_ = std::make_unique<SnapshotSessions>(settings_.get(), connection_.get(), readers_, display_);
  }
  return *snapshot_;
}

std::unique_ptr<RowReader> MySqlSource::OpenRows(CQVTableInfo* table) {
  // The next rows are fetched from the server while the caller writes the ones before; a table
  // keyed by one integer column is read in key ranges, several side by side.
  const std::u16string name = table->GetSrcName().empty() ? table->GetName() : table->GetSrcName();
  for (const std::u16string& merge : rowless_)
    if (qv::EqualsNoCase(merge, name)) return std::make_unique<NoRows>();
  SnapshotSessions& snapshot = Snapshot();
  auto first = std::make_unique<MySqlRowReader>(snapshot.Take(), name, chunk_, kChunkBytes);
  const std::string* condition = conditions_.For(name);
  const std::u16string where = condition ? qv::Utf8ToUtf16(*condition) : std::u16string();
  first->SetCondition(where);
  if (const std::optional<std::u16string> key = IntegerKeyColumn(*table)) {
    // A server that cannot say (one without information_schema, say) has its table read in one.
    KeyRangeParts::Plan plan;
    try {
      plan = KeyRangeParts::Make(first->Connection(), name, *key, chunk_);
    } catch (const CQVException&) {
    } catch (const std::exception&) {
    }
    if (!plan.bounds.empty()) {
      first->SetChunk(plan.rows);
      std::vector<std::unique_ptr<MySqlRowReader>> readers;
      readers.push_back(std::move(first));
      // A server that refuses more connections (a user's connection limit, say) gets fewer readers.
      // Ranges of a few large rows each are read one after the other: side by side they would
      // only hold more of them in memory at once.
      const size_t readerCount = plan.rows < 64 ? 1 : std::min(rangeReaders_, plan.bounds.size() + 1);
      // More readers than three share the chunk bytes of three.
      const size_t chunkBytes = kChunkBytes * kRangeReaders / std::max(readerCount, kRangeReaders);
      readers.front()->SetChunkBytes(chunkBytes);
      while (readers.size() < readerCount) {
        SnapshotSessions::Lease session = snapshot.TryTake();
        if (!session) break;
        readers.push_back(std::make_unique<MySqlRowReader>(std::move(session), name, plan.rows, chunkBytes));
        readers.back()->SetCondition(where);
      }
      return std::make_unique<PrefetchRowReader>(
          std::make_unique<KeyRangeParts>(std::move(readers), *key, std::move(plan.bounds)),
          static_cast<size_t>(plan.rows));
    }
  }
  first->SetChunk(ChunkRowsFor(first->Connection(), name, chunk_));
  first->Open();
  return std::make_unique<PrefetchRowReader>(std::move(first), static_cast<size_t>(chunk_));
}

std::vector<Source::View> MySqlSource::GetViews() {
  std::vector<View> views;
  // A view may read tables left out of a partial transfer: views travel with whole databases.
  if (!database_ || !allTables_) return views;
  for (int q = 0; q < database_->GetQueryCount(); ++q) {
    CQVQueryInfo* query = database_->GetQuery(q);
    // The engine describes a view whose definition the server refuses by its name alone.
    if (query->GetSQLText().empty()) {
      Warnings::Add("view `" + qv::Utf16ToUtf8(query->GetName()) + "`",
                    "left out: the source does not give its definition (the source user needs SHOW VIEW and "
                    "SELECT on it)");
      continue;
    }
    views.push_back(
        {qv::Utf16ToUtf8(query->GetName()),
         qv::Utf16ToUtf8(qv::Format(kCreateView, qv::QuoteName(query->GetName()).c_str(), query->GetSQLText().c_str())),
         query});
  }
  return views;
}

std::vector<Source::Check> MySqlSource::GetChecks() {
  std::vector<Check> checks;
  if (!database_) return checks;
  SqlSession session(connection_.get());
  const std::u16string query = CheckConstraintQuery(session.GetVersion());
  if (query.empty()) return checks;
  for (const auto& row : session.Query(query)) {
    if (row.size() != 3) continue;
    Check check{TextOf(row[0]), TextOf(row[1]), TextOf(row[2])};
    // Only those of the tables described (all, or the ones named).
    if (database_->GetTableByName(check.table)) checks.push_back(std::move(check));
  }
  return checks;
}
