#include "tools/qvconvert/mysql_source.h"

#include <algorithm>
#include <cstdio>

#include "core/database_connection.h"
#include "core/database_connection_info.h"
#include "core/database_info.h"
#include "core/foreign_key_field_info.h"
#include "core/foreign_key_info.h"
#include "core/query_info.h"
#include "core/recordset.h"
#include "core/table.h"
#include "core/table_info.h"
#include "core/table_set.h"
#include "core/text.h"
#include "core/format.h"
#include "core/variant.h"
#include "engine/QVCoreMySQL"
#include "mysql/name_quoting.h"
#include "tools/qvconvert/live_target.h"
#include "tools/qvconvert/prefetch_row_reader.h"
#include "tools/qvconvert/tool_error.h"

namespace {

constexpr char16_t kCreateView[] = u"CREATE VIEW `%s` AS %s";

template <class T>
T* Require(HRESULT result, T** slot) {
  // The slot is read after the factory ran: argument order is unspecified.
  T* object = *slot;
  if (result != 0 || !object) throw ToolError("the engine could not make an object");
  return object;
}

EngineObject<CQVDatabaseConnection> Connect(CQVDatabaseConnectionInfo* settings) {
  CQVDatabaseConnection* made = nullptr;
  EngineObject<CQVDatabaseConnection> connection(Require(GetDBConnect(&made), &made),
                                                 [](CQVDatabaseConnection* p) { FreeDBConnect(&p); });
  connection->Create(settings);
  return connection;
}

// The rows of one table over a connection of its own: the cursor reads a chunk, the reader
// hands its rows out one by one and asks for the next chunk after the last.
class MySqlRowReader : public RowReader {
 public:
  MySqlRowReader(CQVDatabaseConnectionInfo* settings, const std::u16string& table, int chunk)
      : connection_(Connect(settings)),
        tableSet_(nullptr, [](CQVTableSet* p) { FreeDBTableSet(&p); }),
        table_(nullptr, [](CQVTable* p) { FreeDBTable(&p); }),
        cursor_(nullptr, [](CQVRecordset* p) { FreeDBRecordSet(&p); }) {
    CQVTableSet* set = nullptr;
    tableSet_.reset(Require(GetDBTableSet(&set), &set));
    tableSet_->Create(connection_.get());
    CQVTable* made = nullptr;
    table_.reset(Require(GetDBTable(&made), &made));
    table_->Create(tableSet_.get(), table, u"", 0);
    CQVRecordset* cursor = nullptr;
    cursor_.reset(Require(GetDBRecordSet(&cursor), &cursor));
    cursor_->SetQuantizationParameters(static_cast<unsigned>(chunk));
    // An empty window opens the read without the row count of the counting form, which costs
    // the server a pass over the table and is not needed here; the chunks follow as after it.
    cursor_->Create(table_.get(), nullptr, 0, 0, u"");
  }

  bool Next(std::vector<CQVVariant>& row) override {
    if (!NextRow()) return false;
    const int columns = cursor_->GetFieldCount();
    row.resize(static_cast<size_t>(columns));
    for (int i = 0; i < columns; ++i) {
      CQVVariant* value = cursor_->GetFieldValue(i);
      row[static_cast<size_t>(i)] = value ? *value : CQVVariant();
    }
    return true;
  }

  // The values go out straight from the cursor's slots, which it fills row after row.
  bool NextValues(Sink& sink) override {
    if (!NextRow()) return false;
    const int columns = cursor_->GetFieldCount();
    for (int i = 0; i < columns; ++i) {
      const CQVVariant* value = cursor_->GetFieldValue(i);
      sink.Take(value ? *value : null_);
    }
    return true;
  }

 private:
  // Moves the cursor onto the next row, across chunks; false after the last one.
  bool NextRow() {
    if (onRow_) cursor_->MoveNext();
    while (!inChunk_ || cursor_->GetEOF()) {
      if (done_ || !cursor_->GetNextRecordset(table_.get(), nullptr, 1)) {
        done_ = true;
        return false;
      }
      inChunk_ = true;
    }
    onRow_ = true;
    return true;
  }

  const CQVVariant null_;
  EngineObject<CQVDatabaseConnection> connection_;
  EngineObject<CQVTableSet> tableSet_;
  EngineObject<CQVTable> table_;
  EngineObject<CQVRecordset> cursor_;
  bool inChunk_ = false;
  bool onRow_ = false;
  bool done_ = false;
};

}  // namespace

MySqlSource::MySqlSource(const DatabaseUrl& url, int chunk)
    : display_(url.Display()),
      chunk_(chunk),
      settings_(LiveTarget::Settings(url)),
      connection_(Connect(settings_.get())) {}

MySqlSource::~MySqlSource() = default;

CQVDatabaseInfo* MySqlSource::Describe(const std::vector<std::string>& tables) {
  database_ = connection_->GetDatabaseInfo(1, 0);
  if (!database_) throw ToolError("the engine did not describe " + display_);
  allTables_ = tables.empty();
  if (!allTables_) KeepTables(tables);
  LinkForeignKeys();
  return database_;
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
  for (const std::string& wanted : tables) {
    const std::u16string name = qv::Utf8ToUtf16(wanted);
    auto found = std::find_if(all.begin(), all.end(),
                              [&](const std::unique_ptr<CQVTableInfo>& t) { return t && qv::EqualsNoCase(t->GetName(), name); });
    if (found == all.end()) throw ToolError("no table \"" + wanted + "\" in " + display_);
    chosen.push_back(std::move(*found));
  }
  for (auto& table : chosen) database_->AddTable(std::move(table));
  // A key to a table left out of the transfer is left out too.
  for (int t = 0; t < database_->GetTableCount(); ++t) {
    CQVTableInfo* table = database_->GetTable(t);
    for (int k = table->GetForeignKeyCount() - 1; k >= 0; --k) {
      CQVForeignKeyInfo* key = table->GetForeignKey(k);
      if (database_->GetTableByName(key->GetReferencedTableName())) continue;
      std::fprintf(stderr, "qvconvert: warning: foreign key of table \"%s\" to \"%s\", which is not copied; left out\n",
                   qv::Utf16ToUtf8(table->GetName()).c_str(), qv::Utf16ToUtf8(key->GetReferencedTableName()).c_str());
      table->RemoveForeignKey(k);
    }
  }
}

long MySqlSource::CountRows(CQVTableInfo* table) {
  return connection_->GetRecordsCountTable(table, RoleSource, nullptr);
}

std::unique_ptr<RowReader> MySqlSource::OpenRows(CQVTableInfo* table) {
  // The next rows are fetched from the server while the caller writes the ones before.
  auto reader = std::make_unique<MySqlRowReader>(
      settings_.get(), table->GetSrcName().empty() ? table->GetName() : table->GetSrcName(), chunk_);
  return std::make_unique<PrefetchRowReader>(std::move(reader), static_cast<size_t>(chunk_));
}

std::vector<Source::View> MySqlSource::GetViews() {
  std::vector<View> views;
  // A view may read tables left out of a partial transfer: views travel with whole databases.
  if (!database_ || !allTables_) return views;
  for (int q = 0; q < database_->GetQueryCount(); ++q) {
    CQVQueryInfo* query = database_->GetQuery(q);
    views.push_back({qv::Utf16ToUtf8(query->GetName()),
                     qv::Utf16ToUtf8(qv::Format(kCreateView, qv::QuoteName(query->GetName()).c_str(),
                                                query->GetSQLText().c_str())),
                     query});
  }
  return views;
}
