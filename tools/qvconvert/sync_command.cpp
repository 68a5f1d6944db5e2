#include "tools/qvconvert/sync_command.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>

#include "core/table.h"
#include "core/table_info.h"
#include "core/table_set.h"
#include "core/text.h"
#include "mysql/change_triggers.h"
#include "mysql/name_quoting.h"
#include "mysql/value_literal.h"
#include "tools/qvconvert/key_text.h"
#include "tools/qvconvert/live_target.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/tool_error.h"

namespace {

std::u16string Name(const std::u16string& name) { return u"`" + qv::QuoteName(name) + u"`"; }
std::u16string Text(const std::u16string& text) { return u"'" + qv::QuoteInString(text) + u"'"; }
std::u16string TextOf(const CQVVariant& value) {
  const char16_t* text = value.GetWideString();
  return text ? text : u"";
}

// The condition selecting the rows at a key.
std::u16string KeyCondition(const std::vector<std::u16string>& columns, const KeyValues& values) {
  std::u16string condition;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) condition += u" AND ";
    condition += Name(columns[i]) + (values[i] ? u" = " + Text(*values[i]) : std::u16string(u" IS NULL"));
  }
  return condition;
}

struct Entry {
  std::u16string timeMark, src, dest;
  int state = 0;
};

class TableSync {
 public:
  TableSync(const Options& options, LiveSession& source, LiveSession& target, const std::u16string& table)
      : options_(options), source_(source.GetConnection()), target_(target.GetConnection()), name_(table) {
    EngineObject<CQVTable> live = source.NewTable();
    live->Create(source.GetTableSet(), table, u"", 0);
    CQVTableInfo& info = *live->GetTableInfo();
    keyColumns_ = qv::MySQLKeyColumnNames(info);
    if (keyColumns_.empty())
      throw ToolError("table " + qv::Utf16ToUtf8(table) + " has no primary key or unique index; it cannot be synced");
    for (int i = 0; i < live->GetFieldCount(); ++i) columns_.push_back(live->GetFieldName(i));
    enabled_[1] = info.GetSyncInsert() != 0;
    enabled_[2] = info.GetSyncUpdate() != 0;
    enabled_[3] = info.GetSyncDrop() != 0;
  }

  // Applies every entry of the table; entries that change while they are applied are read
  // again and applied in a further pass.
  long Run() {
    long applied = 0;
    for (int pass = 0; pass < 10; ++pass) {
      bool changed = false;
      for (const Entry& entry : ReadEntries()) {
        if (entry.state < 1 || entry.state > 3 || !enabled_[entry.state]) continue;
        if (Apply(entry))
          ++applied;
        else
          changed = true;
      }
      if (!changed || options_.dryRun) break;
    }
    return applied;
  }

 private:
  std::vector<Entry> ReadEntries() {
    std::vector<Entry> entries;
    for (const auto& row : source_.Query(u"SELECT `timemark`, `pk_date_src`, `pk_date_dest`, `record_state` FROM "
                                         u"`history_store` WHERE `table_name` = " + Text(name_)))
      entries.push_back({TextOf(row[0]), TextOf(row[1]), TextOf(row[2]), std::stoi(qv::Utf16ToUtf8(TextOf(row[3])))});
    return entries;
  }

  std::u16string EntryCondition(const Entry& entry) {
    return u"`table_name` = " + Text(name_) + u" AND `pk_date_src` = " + Text(entry.src) +
           u" AND `pk_date_dest` = " + Text(entry.dest) + u" AND `record_state` = " +
           qv::Utf8ToUtf16(std::to_string(entry.state)) + u" AND `timemark` = " + Text(entry.timeMark);
  }

  // The source's rows at the key, as REPLACE statements for the target.
  void ReadRows(const KeyValues& key, std::vector<std::u16string>& statements) {
    std::u16string list;
    for (size_t i = 0; i < columns_.size(); ++i) list += (i ? u", " : u"") + Name(columns_[i]);
    std::u16string select = u"SELECT " + list + u" FROM " + Name(name_) + u" WHERE " + KeyCondition(keyColumns_, key);
    if (!options_.dryRun) select += u" LOCK IN SHARE MODE";
    for (const auto& row : source_.Query(select)) {
      std::u16string values;
      for (size_t i = 0; i < row.size(); ++i) values += (i ? u", " : u"") + qv::ValueLiteral(row[i]);
      statements.push_back(u"REPLACE INTO " + Name(name_) + u" (" + list + u") VALUES (" + values + u")");
    }
  }

  // False when the entry changed before it could be applied (it is left for another pass).
  bool Apply(const Entry& entry) {
    const KeyValues src = ParseKeyText(entry.src, keyColumns_);
    const KeyValues dest = ParseKeyText(entry.dest, keyColumns_);
    std::vector<std::u16string> statements = {u"DELETE FROM " + Name(name_) + u" WHERE " +
                                              KeyCondition(keyColumns_, dest)};
    if (entry.src != entry.dest)
      statements.push_back(u"DELETE FROM " + Name(name_) + u" WHERE " + KeyCondition(keyColumns_, src));
    const std::u16string forget = u"DELETE FROM `history_store` WHERE " + EntryCondition(entry);

    if (options_.dryRun) {
      ReadRows(dest, statements);
      if (entry.src != entry.dest) ReadRows(src, statements);
      for (const auto& statement : statements) std::cout << qv::Utf16ToUtf8(statement) << ";\n";
      std::cout << "-- on the source: " << qv::Utf16ToUtf8(forget) << ";\n";
      return true;
    }

    source_.Execute(u"START TRANSACTION");
    try {
      // Rows first, then the entry: the order in which a writer's trigger takes them.
      ReadRows(dest, statements);
      if (entry.src != entry.dest) ReadRows(src, statements);
      if (source_.Query(u"SELECT 1 FROM `history_store` WHERE " + EntryCondition(entry) + u" FOR UPDATE").empty()) {
        source_.Execute(u"ROLLBACK");
        return false;
      }
      target_.Execute(u"START TRANSACTION");
      try {
        for (const auto& statement : statements) target_.Execute(statement);
        target_.Execute(u"COMMIT");
      } catch (...) {
        target_.Execute(u"ROLLBACK");
        throw;
      }
      source_.Execute(forget);
      source_.Execute(u"COMMIT");
    } catch (...) {
      try {
        source_.Execute(u"ROLLBACK");
      } catch (...) {
      }
      throw;
    }
    return true;
  }

  const Options& options_;
  SqlSession source_, target_;
  std::u16string name_;
  std::vector<std::u16string> keyColumns_, columns_;
  bool enabled_[4] = {false, true, true, true};
};

}  // namespace

int SyncCommand::Run() {
  auto sourceSettings = LiveTarget::Settings(options_.source);
  auto targetSettings = LiveTarget::Settings(options_.target);
  LiveSession source(sourceSettings.get());
  LiveSession target(targetSettings.get());
  SqlSession sql(source.GetConnection());

  std::vector<std::u16string> tables;
  if (options_.tables.empty()) {
    for (const auto& row : sql.Query(u"SELECT DISTINCT `table_name` FROM `history_store` ORDER BY `table_name`"))
      tables.push_back(TextOf(row[0]));
  } else {
    for (const auto& name : options_.tables) tables.push_back(qv::Utf8ToUtf16(name));
  }
  for (const auto& table : tables) {
    const long applied = TableSync(options_, source, target, table).Run();
    if (!options_.quiet && !options_.dryRun)
      std::fprintf(stderr, "%s: %ld changes applied\n", qv::Utf16ToUtf8(table).c_str(), applied);
  }
  return 0;
}
