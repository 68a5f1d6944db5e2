#include "tools/qvconvert/track_command.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/database_connection.h"
#include "core/field_info.h"
#include "core/index_field_info.h"
#include "core/index_info.h"
#include "core/table.h"
#include "core/table_info.h"
#include "core/table_set.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/change_tracking.h"
#include "mysql/description_functions.h"
#include "mysql/name_quoting.h"
#include "tools/qvconvert/history_store_description.h"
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

// history_store's key compares this many characters of a key text where the server allows it
// (InnoDB's 3072 bytes of a key, in four-byte characters, beside the table name's prefix), so
// that keys of VARCHAR(255) columns fit; a server that refuses it gets the connection's own.
constexpr int kWideKeyPrefix = 640;
// "Specified key was too long".
constexpr int kKeyTooLong = 1071;

// The most characters a key column's value can take in a key text, from its type as the
// server describes it; nothing when the type is unbounded or not one a key text carries
// exactly. `why` then says what is wrong with it.
std::optional<long> MaxValueChars(const std::string& type, const std::string& columnType, long long characters,
                                  long long precision, long long fractions, std::string& why) {
  if (type == "tinyint") return 4;
  if (type == "smallint") return 6;
  if (type == "mediumint") return 8;
  if (type == "int" || type == "integer") return 11;
  if (type == "bigint") return 20;
  if (type == "decimal" || type == "numeric") return static_cast<long>(precision) + 2;
  if (type == "float" || type == "double" || type == "real") return 24;
  if (type == "date") return 10;
  if (type == "year") return 4;
  if (type == "datetime") return 19 + (fractions > 0 ? static_cast<long>(fractions) + 1 : 0);
  if (type == "time") return 10 + (fractions > 0 ? static_cast<long>(fractions) + 1 : 0);
  if (type == "timestamp") {
    why = "is a TIMESTAMP, whose text depends on the time zone of each session that writes it";
    return std::nullopt;
  }
  if (type == "binary" || type == "varbinary" || type == "bit" || type.find("blob") != std::string::npos) {
    why = "holds bytes (" + columnType + "), which history_store's text cannot keep exactly";
    return std::nullopt;
  }
  if (type == "char" || type == "varchar" || type == "enum" || type == "set" || type.find("text") != std::string::npos)
    if (characters > 0) return static_cast<long>(characters);
  why = "is of type " + columnType + ", whose values have no bounded text";
  return std::nullopt;
}

// The characters of history_store's key column that its primary key compares (its prefix).
long HistoryKeyPrefix(SqlSession& sql) {
  for (const auto& row : sql.Query(u"SHOW INDEX FROM `history_store`"))
    if (TextOf(row[2]) == u"PRIMARY" && qv::EqualsNoCase(TextOf(row[4]), qv::kHistorySrcKey)) {
      const std::u16string part = TextOf(row[7]);
      return part.empty() ? 65535 : std::stol(qv::Utf16ToUtf8(part));
    }
  return 0;
}

// Why the table's rows cannot be told apart by their key texts in history_store, or nothing.
// A unique key that may hold NULL lets two rows share one text; a key text longer than the
// prefix history_store's key compares would share its first characters with another's and
// collide there (an entry of one row would then stand for another), so such a table is refused
// rather than tracked with texts cut short.
std::optional<std::string> KeyProblem(SqlSession& sql, CQVTableInfo& info, const std::u16string& table, long prefix) {
  std::vector<bool> nullable;
  const std::vector<std::u16string> columns = qv::MySQLKeyColumnNames(info, &nullable);
  const std::string name = qv::Utf16ToUtf8(table);
  if (columns.empty())
    return "table " + name +
           " has no primary key or unique index: its rows cannot be told apart, so it cannot be tracked";
  for (size_t i = 0; i < columns.size(); ++i)
    if (!info.GetPrimaryKeyIndex() && nullable[i])
      return "table " + name + " has no primary key, and its unique key may hold NULL in column " +
             qv::Utf16ToUtf8(columns[i]) +
             ": rows that share NULL cannot be told apart, so it cannot be tracked (track it by a key without NULLs)";
  long length = 0;
  for (const std::u16string& column : columns) {
    const auto rows = sql.Query(
        u"SELECT LOWER(`DATA_TYPE`), `COLUMN_TYPE`, `CHARACTER_MAXIMUM_LENGTH`, `NUMERIC_PRECISION`, "
        u"`DATETIME_PRECISION` FROM information_schema.COLUMNS WHERE `TABLE_SCHEMA` = DATABASE() AND `TABLE_NAME` = '" +
        qv::QuoteInString(table) + u"' AND `COLUMN_NAME` = '" + qv::QuoteInString(column) + u"'");
    if (rows.empty()) return "table " + name + ": key column " + qv::Utf16ToUtf8(column) + " not found";
    const auto number = [](const CQVVariant& v) {
      const std::u16string text = TextOf(v);
      return text.empty() ? 0LL : std::stoll(qv::Utf16ToUtf8(text));
    };
    std::string why;
    const std::optional<long> chars =
        MaxValueChars(qv::Utf16ToUtf8(TextOf(rows[0][0])), qv::Utf16ToUtf8(TextOf(rows[0][1])), number(rows[0][2]),
                      number(rows[0][3]), number(rows[0][4]), why);
    if (!chars)
      return "table " + name + ": key column " + qv::Utf16ToUtf8(column) + " " + why + ", so it cannot be tracked";
    // "<c>" value "</c>", or the NULL marker "<c null=\"1\"/>", which is never longer.
    length += *chars + 2 * static_cast<long>(column.size()) + 5;
  }
  if (length > prefix)
    return "table " + name + ": its key texts can be " + std::to_string(length) + " characters long, more than the " +
           std::to_string(prefix) +
           " that history_store's key compares; two keys sharing their first characters would collide, so it "
           "cannot be tracked (a shorter key, or key columns with shorter names, would do)";
  return std::nullopt;
}

}  // namespace

int TrackCommand::Track() {
  auto settings = LiveTarget::Settings(options_.source);
  LiveSession session(settings.get());
  CQVTableSet& set = *session.GetTableSet();
  const std::vector<std::u16string> all = TableNames(set, session.GetConnection());
  const std::vector<std::u16string> chosen = ChosenTables(options_, all);

  // Every table is opened and its key checked before anything is created; the key texts'
  // length against the prefix of the history_store there is (or of the one to be made).
  SqlSession sql(session.GetConnection());
  const bool haveHistory = std::any_of(all.begin(), all.end(), IsHistoryStore);
  const long prefix = haveHistory ? HistoryKeyPrefix(sql) : kWideKeyPrefix;
  std::vector<EngineObject<CQVTable>> tables;
  const auto check = [&](long keyPrefix) {
    for (auto& table : tables)
      if (const std::optional<std::string> problem =
              KeyProblem(sql, *table->GetTableInfo(), table->GetTableName(), keyPrefix))
        return problem;
    return std::optional<std::string>();
  };
  for (const auto& name : chosen) {
    EngineObject<CQVTable> table = session.NewTable();
    table->Create(&set, name, u"", 0);
    tables.push_back(std::move(table));
  }
  if (const std::optional<std::string> problem = check(prefix)) throw ToolError(*problem);

  if (!haveHistory) {
    std::unique_ptr<CQVTableInfo> history = HistoryStoreDescription(*session.GetConnection(), kWideKeyPrefix);
    try {
      set.AddTableEx(history.get(), 1);
    } catch (const CQVMySQLException& error) {
      if (error.GetErrCode() != kKeyTooLong) throw;
      history = HistoryStoreDescription(*session.GetConnection(), 0);
      set.AddTableEx(history.get(), 1);
      // The narrower key may not hold every table's key texts.
      if (const std::optional<std::string> problem = check(HistoryKeyPrefix(sql))) {
        set.RemoveTable(qv::kHistoryStoreName, 1);
        throw ToolError(*problem);
      }
    }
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
