#include "tools/qvconvert/track_command.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/database_connection.h"
#include "core/field_info.h"
#include "core/index_field_info.h"
#include "core/index_info.h"
#include "core/table.h"
#include "core/table_info.h"
#include "core/table_set.h"
#include "core/text.h"
#include "mysql/change_triggers.h"
#include "tools/qvconvert/live_target.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/tool_error.h"

namespace {

std::vector<std::u16string> TableNames(CQVTableSet& set, CQVDatabaseConnection* connection) {
  set.Create(connection);
  std::vector<std::u16string> names;
  for (set.MoveFirst(); !set.GetEOF(); set.MoveNext()) names.push_back(set.GetTableName());
  return names;
}

bool IsHistoryStore(const std::u16string& name) { return qv::EqualsNoCase(name, qv::kHistoryStoreName); }

// The tables the command works on: those named by --tables (each must exist), else every
// table but history_store.
std::vector<std::u16string> ChosenTables(const Options& options, const std::vector<std::u16string>& all) {
  std::vector<std::u16string> chosen;
  if (options.tables.empty()) {
    for (const auto& name : all)
      if (!IsHistoryStore(name)) chosen.push_back(name);
    return chosen;
  }
  for (const std::string& wanted : options.tables) {
    const std::u16string name = qv::Utf8ToUtf16(wanted);
    if (IsHistoryStore(name)) throw ToolError("history_store itself cannot be tracked");
    if (std::find(all.begin(), all.end(), name) == all.end()) throw ToolError("no table " + wanted);
    chosen.push_back(name);
  }
  return chosen;
}

// history_store as the connection describes it, keyed by table name and current key text.
std::unique_ptr<CQVTableInfo> HistoryStoreDescription(CQVDatabaseConnection& connection) {
  std::unique_ptr<CQVTableInfo> table(connection.CreateHistoryStoreTableInfo());
  table->AddField(std::unique_ptr<CQVFieldInfo>(connection.CreateTimeMarkFieldInfo()));
  CQVFieldInfo* tableName = table->AddField(std::unique_ptr<CQVFieldInfo>(connection.CreateTableNameFieldInfo()));
  CQVFieldInfo* src = table->AddField(std::unique_ptr<CQVFieldInfo>(connection.CreatePrimaryKeySrcDataFieldInfo()));
  table->AddField(std::unique_ptr<CQVFieldInfo>(connection.CreatePrimaryKeyDestDataFieldInfo()));
  table->AddField(std::unique_ptr<CQVFieldInfo>(connection.CreateRecordStateFieldInfo()));
  std::unique_ptr<CQVIndexInfo> key(connection.CreatePrimaryKeyIndexInfo());
  for (CQVFieldInfo* column : {tableName, src}) {
    CQVIndexFieldInfo* item = connection.CreateIndexFieldInfo();
    item->SetFieldID(column->GetID());
    key->AddIndexField(item);
  }
  table->AddIndex(std::move(key));
  return table;
}

}  // namespace

int TrackCommand::Track() {
  auto settings = LiveTarget::Settings(options_.source);
  LiveSession session(settings.get());
  CQVTableSet& set = *session.GetTableSet();
  const std::vector<std::u16string> all = TableNames(set, session.GetConnection());
  const std::vector<std::u16string> chosen = ChosenTables(options_, all);

  // Every table is opened and its key checked before anything is created.
  std::vector<EngineObject<CQVTable>> tables;
  for (const auto& name : chosen) {
    EngineObject<CQVTable> table = session.NewTable();
    table->Create(&set, name, u"", 0);
    if (qv::MySQLKeyColumnNames(*table->GetTableInfo()).empty())
      throw ToolError("table " + qv::Utf16ToUtf8(name) +
                      " has no primary key or unique index: its rows cannot be told apart, so it cannot be tracked");
    tables.push_back(std::move(table));
  }

  if (std::none_of(all.begin(), all.end(), IsHistoryStore)) {
    std::unique_ptr<CQVTableInfo> history = HistoryStoreDescription(*session.GetConnection());
    set.AddTableEx(history.get(), 1);
  }
  for (auto& table : tables) {
    const std::u16string name = table->GetTableName();
    table->CreateInsertTrigger(qv::MySQLInsertTriggerName(name), 1);
    table->CreateUpdateTrigger(qv::MySQLUpdateTriggerName(name), 1);
    table->CreateDeleteTrigger(qv::MySQLDeleteTriggerName(name), 1);
    if (!options_.quiet) std::fprintf(stderr, "tracking %s\n", qv::Utf16ToUtf8(name).c_str());
  }
  return 0;
}

int TrackCommand::Untrack() {
  auto settings = LiveTarget::Settings(options_.source);
  LiveSession session(settings.get());
  CQVTableSet& set = *session.GetTableSet();
  const std::vector<std::u16string> all = TableNames(set, session.GetConnection());
  const std::vector<std::u16string> chosen = ChosenTables(options_, all);

  bool anyTracked = false;
  for (const auto& name : all) {
    if (IsHistoryStore(name)) continue;
    EngineObject<CQVTable> table = session.NewTable();
    table->Create(&set, name, u"", 1);
    const std::u16string triggers[] = {qv::MySQLInsertTriggerName(name), qv::MySQLUpdateTriggerName(name),
                                       qv::MySQLDeleteTriggerName(name)};
    if (std::find(chosen.begin(), chosen.end(), name) != chosen.end()) {
      for (const auto& trigger : triggers) table->DropTrigger(trigger);
    } else {
      for (const auto& trigger : triggers) anyTracked = anyTracked || table->IsExistTrigger(trigger) != 0;
    }
  }
  if (anyTracked || std::none_of(all.begin(), all.end(), IsHistoryStore)) return 0;

  // Entries not synced yet are changes the target has not seen: they are kept.
  SqlSession sql(session.GetConnection());
  if (!sql.Query(u"SELECT 1 FROM `history_store` LIMIT 1").empty()) {
    std::fprintf(stderr, "qvconvert: history_store still holds changes not synced; it is kept\n");
    return 0;
  }
  set.RemoveTable(qv::kHistoryStoreName, 1);
  return 0;
}
