#include "tools/qvconvert/sync_command.h"

#include <algorithm>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <iostream>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/field_info.h"
#include "base/format.h"
#include "core/index_field_info.h"
#include "core/index_info.h"
#include "core/table.h"
#include "core/table_info.h"
#include "core/table_set.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/change_tracking.h"
#include "mysql/name_quoting.h"
#include "mysql/value_literal.h"
#include "tools/qvconvert/key_text.h"
#include "tools/qvconvert/live_target.h"
#include "tools/qvconvert/same_database.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/warnings.h"

namespace {

std::u16string Name(const std::u16string& name) { return u"`" + qv::QuoteName(name) + u"`"; }
std::u16string Text(const std::u16string& text) { return u"'" + qv::QuoteInString(text) + u"'"; }
// Keys named by one statement; rows and text size at which an upsert is sent and another begun.
constexpr size_t kKeysPerStatement = 1000;
constexpr size_t kUpsertRows = 125;
constexpr size_t kUpsertText = 1 << 20;
// Passes over the entries: an entry that changes while it is applied is read again and applied
// in the next pass.
constexpr int kPasses = 10;
constexpr int kTargetConnections = 8;
constexpr int kReadAheadConnections = 8;

// Run on every target connection that writes rows. Foreign keys are not checked: the target is
// a copy of a consistent source whose keys are checked there, and rows arrive in key order, not
// parents first; nor does any cascade or restriction of the target act on what the sync writes
// (a parent's change would otherwise delete or block children the source still has). The
// variable tells the target's own triggers that the row comes from a sync (see
// CheckTargetTriggers).
constexpr const char16_t* kApplySession = u"SET FOREIGN_KEY_CHECKS = 0, @qvconvert_sync = 1";
// The session variable a trigger of the target tests to leave the sync's rows alone.
constexpr const char* kSyncVariable = "@qvconvert_sync";
// A row written: an insert that updates the target's row at the key when it has one. Unlike
// REPLACE it never deletes that row, so no ON DELETE CASCADE of the target runs.
constexpr const char16_t* kUpsertHead = u"INSERT INTO %s (%s) VALUES ";
constexpr const char16_t* kUpsertTail = u" ON DUPLICATE KEY UPDATE ";
// A row whose key changed: the target's row at the old key takes the source's row.
constexpr const char16_t* kMove = u"UPDATE %s SET %s WHERE %s";
constexpr const char16_t* kDelete = u"DELETE FROM %s WHERE %s";
// The source's foreign keys whose actions change child rows. The server runs no trigger for a
// row a cascade changes, so history_store has no entry for it.
constexpr const char16_t* kCascadingKeys =
    u"SELECT rc.`TABLE_NAME`, rc.`REFERENCED_TABLE_NAME`, rc.`CONSTRAINT_NAME`, k.`COLUMN_NAME`, "
    u"k.`REFERENCED_COLUMN_NAME` FROM information_schema.REFERENTIAL_CONSTRAINTS rc JOIN "
    u"information_schema.KEY_COLUMN_USAGE k ON k.`CONSTRAINT_SCHEMA` = rc.`CONSTRAINT_SCHEMA` AND "
    u"k.`CONSTRAINT_NAME` = rc.`CONSTRAINT_NAME` AND k.`TABLE_NAME` = rc.`TABLE_NAME` WHERE "
    u"rc.`CONSTRAINT_SCHEMA` = DATABASE() AND rc.`UNIQUE_CONSTRAINT_SCHEMA` = DATABASE() AND "
    u"(rc.`DELETE_RULE` IN ('CASCADE', 'SET NULL', 'SET DEFAULT') OR rc.`UPDATE_RULE` IN ('CASCADE', "
    u"'SET NULL', 'SET DEFAULT')) ORDER BY rc.`TABLE_NAME`, rc.`CONSTRAINT_NAME`, k.`ORDINAL_POSITION`";
// The target's child rows whose parent row it lacks (see SweepOrphans).
constexpr const char16_t* kOrphans = u"SELECT %s FROM %s WHERE %s AND NOT EXISTS (SELECT 1 FROM %s p WHERE %s)";
constexpr const char16_t* kHasHistoryStore = u"SHOW TABLES LIKE 'history\\_store'";
// Errors of a connection refused for the server's or the user's connection limit.
bool ConnectionLimit(int code) { return code == 1040 || code == 1203 || code == 1226; }

// The condition selecting the rows at a key.
std::u16string KeyCondition(const std::vector<std::u16string>& columns, const KeyValues& values) {
  std::u16string condition;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) condition += u" AND ";
    condition += Name(columns[i]) + (values[i] ? u" = " + Text(*values[i]) : std::u16string(u" IS NULL"));
  }
  return condition;
}

// The condition selecting the rows at any of the keys: one column's values as an IN list (plus
// IS NULL), several columns as one condition per key joined by OR.
std::u16string KeysCondition(const std::vector<std::u16string>& columns, const std::vector<KeyValues>& keys) {
  if (keys.size() == 1) return KeyCondition(columns, keys.front());
  std::u16string condition;
  if (columns.size() == 1) {
    std::u16string list;
    bool null = false;
    for (const KeyValues& key : keys) {
      if (!key[0]) {
        null = true;
        continue;
      }
      list += (list.empty() ? u"" : u", ") + Text(*key[0]);
    }
    if (!list.empty()) condition = Name(columns[0]) + u" IN (" + list + u")";
    if (null) condition += (condition.empty() ? u"" : u" OR ") + Name(columns[0]) + u" IS NULL";
    return condition;
  }
  for (const KeyValues& key : keys) condition += (condition.empty() ? u"(" : u" OR (") + KeyCondition(columns, key) + u")";
  return condition;
}

// Runs `side` on a thread of its own while `main` runs here; both end before it returns, and a
// failure of either is thrown then (main's first).
template <class Side, class Main>
void Beside(Side side, Main main) {
  std::exception_ptr sideFailure, mainFailure;
  std::thread thread([&] {
    try {
      side();
    } catch (...) {
      sideFailure = std::current_exception();
    }
  });
  try {
    main();
  } catch (...) {
    mainFailure = std::current_exception();
  }
  thread.join();
  if (mainFailure) std::rethrow_exception(mainFailure);
  if (sideFailure) std::rethrow_exception(sideFailure);
}

// A statement that lost a deadlock or waited too long for a lock: its transaction is rolled
// back by the server, and what it was to apply is left for the next pass.
bool LockConflict(const CQVMySQLException& error) { return error.GetErrCode() == 1213 || error.GetErrCode() == 1205; }


// What the sync knows of a table: its columns, the key that names its rows in history_store,
// the columns of its other unique keys, and the kinds of change its options let through.
struct TableShape {
  std::u16string name, quoted, columnList, selectList, keyText, upsertTail;
  std::vector<std::u16string> columns, keyColumns;
  // Positions in `columns` of the key columns and of each other unique key's columns.
  std::vector<size_t> keyPositions;
  std::vector<std::vector<size_t>> uniques;
  bool enabled[4] = {false, true, true, true};
};

size_t PositionOf(const std::vector<std::u16string>& columns, const std::u16string& name) {
  for (size_t i = 0; i < columns.size(); ++i)
    if (qv::EqualsNoCase(columns[i], name)) return i;
  return columns.size();
}

TableShape ShapeOf(LiveSession& source, const std::u16string& table) {
  TableShape shape;
  shape.name = table;
  shape.quoted = Name(table);
  EngineObject<CQVTable> live = source.NewTable();
  live->Create(source.GetTableSet(), table, u"", 0);
  CQVTableInfo& info = *live->GetTableInfo();
  shape.keyColumns = qv::MySQLKeyColumnNames(info);
  if (shape.keyColumns.empty())
    throw ToolError("table " + qv::Utf16ToUtf8(table) + " has no primary key or unique index; it cannot be synced");
  for (int i = 0; i < live->GetFieldCount(); ++i) {
    shape.columns.push_back(live->GetFieldName(i));
    const std::u16string column = Name(live->GetFieldName(i));
    shape.columnList += (i ? u", " : u"") + column;
    shape.upsertTail += (i ? u", " : kUpsertTail) + column + u" = VALUES(" + column + u")";
    // The server writes a FLOAT with six significant digits, fewer than its value may need;
    // as a DOUBLE it comes with all of them, and reads back as the same FLOAT.
    CQVFieldInfo* field = info.GetField(i);
    const bool single = field && field->GetName() == live->GetFieldName(i) &&
                        qv::EqualsNoCase(field->GetSQLType(), u"FLOAT");
    shape.selectList += (i ? u", " : u"") + (single ? column + u" + 0e0" : column);
  }
  for (const std::u16string& key : shape.keyColumns) shape.keyPositions.push_back(PositionOf(shape.columns, key));
  CQVIndexInfo* key = info.GetPrimaryKeyIndex();
  if (!key) key = info.GetKeyIndex();
  for (int i = 0; i < info.GetIndexCount(); ++i) {
    CQVIndexInfo* index = info.GetIndex(i);
    if (index == key || !(index->GetUnique() || index->GetPrimaryKey())) continue;
    std::vector<size_t> positions;
    for (int c = 0; c < index->GetIndexFieldCount(); ++c) {
      CQVIndexFieldInfo* item = index->GetIndexField(c);
      CQVSourceFildInfo* column = item->GetFieldID().empty() ? nullptr : info.GetFieldByID(item->GetFieldID());
      positions.push_back(PositionOf(shape.columns, column ? column->GetName() : item->GetFieldName()));
    }
    if (std::all_of(positions.begin(), positions.end(), [&](size_t p) { return p < shape.columns.size(); }))
      shape.uniques.push_back(std::move(positions));
  }
  shape.enabled[1] = info.GetSyncInsert() != 0;
  shape.enabled[2] = info.GetSyncUpdate() != 0;
  shape.enabled[3] = info.GetSyncDrop() != 0;
  shape.keyText = qv::MySQLTableKeyText(info, table, Name(table));
  return shape;
}

// A foreign key of the source whose action changes rows of its child table.
struct Cascade {
  std::u16string child, parent;
  std::vector<std::u16string> childColumns, parentColumns;
};

std::vector<Cascade> CascadesOf(SqlSession& source) {
  std::vector<Cascade> cascades;
  std::u16string last;
  for (const auto& row : source.Query(kCascadingKeys)) {
    const std::u16string id = TextOf(row[0]) + u"\n" + TextOf(row[2]);
    if (cascades.empty() || id != last) cascades.push_back(Cascade{TextOf(row[0]), TextOf(row[1]), {}, {}});
    last = id;
    cascades.back().childColumns.push_back(TextOf(row[3]));
    cascades.back().parentColumns.push_back(TextOf(row[4]));
  }
  return cascades;
}

// What a sync did to the target's rows of one table.
struct Counts {
  long inserted = 0, updated = 0, deleted = 0, moved = 0;
  Counts& operator+=(const Counts& other) {
    inserted += other.inserted;
    updated += other.updated;
    deleted += other.deleted;
    moved += other.moved;
    return *this;
  }
};

// What one run shares between its tables: their shapes, the source's cascading keys and the
// counts of what was written.
class SyncContext {
 public:
  SyncContext(LiveSession& source, std::vector<Cascade> cascades) : source_(source), cascades_(std::move(cascades)) {}
  const TableShape& Shape(const std::u16string& table) {
    for (const auto& shape : shapes_)
      if (shape->name == table) return *shape;
    shapes_.push_back(std::make_unique<TableShape>(ShapeOf(source_, table)));
    return *shapes_.back();
  }
  // The shape of a table a cascade reaches, or null (with a warning, once) when it has no key
  // to write its rows by.
  const TableShape* ChildShape(const std::u16string& table) {
    try {
      return &Shape(table);
    } catch (const ToolError& error) {
      if (std::find(keyless_.begin(), keyless_.end(), table) == keyless_.end()) {
        keyless_.push_back(table);
        Warnings::Add(qv::Utf16ToUtf8(table), "no primary key or unique index: rows a foreign key's cascade changes "
                                              "there are not synced");
      }
      return nullptr;
    }
  }
  const std::vector<Cascade>& GetCascades() const { return cascades_; }
  Counts& CountsOf(const std::u16string& table) {
    for (auto& [name, counts] : counts_)
      if (name == table) return counts;
    return counts_.emplace_back(table, Counts{}).second;
  }
  const std::vector<std::pair<std::u16string, Counts>>& AllCounts() const { return counts_; }

 private:
  LiveSession& source_;
  std::vector<Cascade> cascades_;
  std::vector<std::unique_ptr<TableShape>> shapes_;
  std::vector<std::pair<std::u16string, Counts>> counts_;
  std::vector<std::u16string> keyless_;
};

// Keys parsed, a statement's worth per group.
struct KeyGroup {
  std::vector<std::u16string> texts;
  std::vector<KeyValues> keys;
};

std::vector<KeyGroup> KeyGroupsOf(std::vector<std::u16string> texts, const std::vector<std::u16string>& columns) {
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  std::vector<KeyGroup> groups;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i % kKeysPerStatement == 0) groups.emplace_back();
    groups.back().keys.push_back(ParseKeyText(texts[i], columns));
    groups.back().texts.push_back(std::move(texts[i]));
  }
  return groups;
}

// The statements that make the target's rows at some keys what the source's rows are:
// deletes of the rows at keys where the source has none, moves of rows whose key changed
// (the target's row at the old key takes the source's row at the new one), and upserts of the
// source's rows.
struct RowChange {
  struct Move {
    std::u16string update, drop;
    // The old key's condition and the new row's values, for moves made many at a time.
    std::u16string where;
    std::vector<std::u16string> values;
  };
  struct Upsert {
    std::u16string statement;
    std::vector<std::u16string> rows;  // "(v1, v2, ...)" each
    std::vector<std::vector<std::u16string>> values;
  };
  std::vector<std::u16string> deletes;
  std::vector<Move> moves;
  std::vector<Upsert> upserts;
  bool Empty() const { return deletes.empty() && moves.empty() && upserts.empty(); }
};

std::u16string UpsertStatement(const TableShape& table, const std::vector<std::u16string>& rows) {
  std::u16string statement = qv::Format(kUpsertHead, table.quoted.c_str(), table.columnList.c_str());
  for (size_t i = 0; i < rows.size(); ++i) statement += (i ? u", " : u"") + rows[i];
  return statement + table.upsertTail;
}

// The condition that selects the row whose column values (literals) are at `positions`.
std::u16string ValuesCondition(const TableShape& table, const std::vector<size_t>& positions,
                               const std::vector<std::u16string>& values) {
  std::u16string condition;
  for (size_t i = 0; i < positions.size(); ++i) {
    const std::u16string& value = values[positions[i]];
    condition += (i ? u" AND " : u"") + Name(table.columns[positions[i]]) +
                 (value == u"NULL" ? std::u16string(u" IS NULL") : u" = " + value);
  }
  return condition;
}

// The source's rows at the keys of `groups`, read with `lock`, as the statements that make the
// target's rows there the same. `moved`: entries whose key changed (src, dest) that become
// moves when the source has a row at src and none at dest. The source's rows are read with their
// key texts as the triggers write them; a key whose text no row gives back (a text key that
// equals its row's in another letter case, say) is deleted as well before the upsert, which
// gives the same rows.
RowChange CollectRows(SqlSession& source, const TableShape& table, const std::vector<KeyGroup>& groups,
                      const char16_t* lock, const std::vector<std::pair<std::u16string, std::u16string>>& moved) {
  RowChange change;
  std::unordered_map<std::u16string, std::vector<std::u16string>> found;
  std::vector<std::u16string> order;
  for (const KeyGroup& group : groups) {
    for (auto& row : source.Query(u"SELECT " + table.keyText + u", " + table.selectList + u" FROM " + table.quoted +
                                  u" WHERE " + KeysCondition(table.keyColumns, group.keys) + lock)) {
      std::vector<std::u16string> values;
      for (size_t i = 1; i < row.size(); ++i) {
        std::u16string literal;
        qv::AppendValueLiteral(row[i], literal);
        values.push_back(std::move(literal));
      }
      const std::u16string text = TextOf(row[0]);
      if (found.emplace(text, std::move(values)).second) order.push_back(text);
    }
  }
  std::unordered_set<std::u16string> movedFrom;
  for (const auto& [src, dest] : moved) {
    const auto at = found.find(src);
    if (at == found.end() || found.count(dest) || !movedFrom.insert(dest).second) continue;
    std::u16string assignments;
    for (size_t i = 0; i < table.columns.size(); ++i)
      assignments += (i ? u", " : u"") + Name(table.columns[i]) + u" = " + at->second[i];
    const std::u16string where = KeyCondition(table.keyColumns, ParseKeyText(dest, table.keyColumns));
    change.moves.push_back(RowChange::Move{qv::Format(kMove, table.quoted.c_str(), assignments.c_str(), where.c_str()),
                                           qv::Format(kDelete, table.quoted.c_str(), where.c_str()), where,
                                           at->second});
  }
  for (const KeyGroup& group : groups) {
    std::vector<KeyValues> gone;
    for (size_t k = 0; k < group.texts.size(); ++k)
      if (!found.count(group.texts[k]) && !movedFrom.count(group.texts[k])) gone.push_back(group.keys[k]);
    if (!gone.empty())
      change.deletes.push_back(
          qv::Format(kDelete, table.quoted.c_str(), KeysCondition(table.keyColumns, gone).c_str()));
  }
  RowChange::Upsert upsert;
  size_t size = 0;
  for (const std::u16string& text : order) {
    std::vector<std::u16string>& values = found.at(text);
    std::u16string row = u"(";
    for (size_t i = 0; i < values.size(); ++i) row += (i ? u", " : u"") + values[i];
    row += u")";
    size += row.size();
    upsert.rows.push_back(std::move(row));
    upsert.values.push_back(std::move(values));
    if (upsert.rows.size() == kUpsertRows || size >= kUpsertText) {
      upsert.statement = UpsertStatement(table, upsert.rows);
      change.upserts.push_back(std::move(upsert));
      upsert = RowChange::Upsert{};
      size = 0;
    }
  }
  if (!upsert.rows.empty()) {
    upsert.statement = UpsertStatement(table, upsert.rows);
    change.upserts.push_back(std::move(upsert));
  }
  return change;
}

// One statement for moves[from, to) of a table keyed by one column: every column takes, per old
// key, the new row's value. The server assigns the columns in order and each sees the ones
// before it as changed, so the key column comes last, when the others have found their rows by
// the old key still.
std::u16string MovesStatement(const TableShape& table, const std::vector<RowChange::Move>& moves, size_t from,
                              size_t to) {
  std::vector<size_t> order;
  for (size_t c = 0; c < table.columns.size(); ++c)
    if (c != table.keyPositions[0]) order.push_back(c);
  order.push_back(table.keyPositions[0]);
  std::u16string assignments, where;
  for (const size_t c : order) {
    const std::u16string column = Name(table.columns[c]);
    assignments += (assignments.empty() ? u"" : u", ") + column + u" = CASE";
    for (size_t m = from; m < to; ++m) assignments += u" WHEN " + moves[m].where + u" THEN " + moves[m].values[c];
    assignments += u" ELSE " + column + u" END";
  }
  for (size_t m = from; m < to; ++m) where += (m > from ? u" OR " : u"") + moves[m].where;
  return qv::Format(kMove, table.quoted.c_str(), assignments.c_str(), where.c_str());
}

// Adds what an upsert did, from its changed-row count (1 for a new row, 2 for an updated one,
// 0 for one already equal) and the server's note ("Records: 3  Duplicates: 1  Warnings: 0",
// where Duplicates counts the rows it updated). A single row's upsert has no note.
void CountUpsert(long long changed, const std::string& info, Counts& counts) {
  long long records = 0, updated = -1;
  std::sscanf(info.c_str(), "Records: %lld Duplicates: %lld", &records, &updated);
  if (updated < 0) updated = changed == 2 ? 1 : 0;
  counts.updated += static_cast<long>(updated);
  counts.inserted += static_cast<long>(std::max(0LL, changed - 2 * updated));
}

// The upsert's rows one by one. A row that another row of the target blocks with one of its
// unique values (two rows that swapped a unique value, say) gets that row out of the way
// first: it is not what the source has at its key (the source holds the value elsewhere), and
// its own entry writes it again.
void UpsertRowByRow(SqlSession& target, const TableShape& table, const RowChange::Upsert& upsert, Counts& counts) {
  for (size_t r = 0; r < upsert.rows.size(); ++r) {
    const std::u16string one = UpsertStatement(table, {upsert.rows[r]});
    std::string info;
    try {
      CountUpsert(target.ExecuteCounted(one, &info), info, counts);
      continue;
    } catch (const CQVMySQLException& error) {
      if (error.GetErrCode() != 1062 || table.uniques.empty()) throw;
    }
    const std::u16string self = ValuesCondition(table, table.keyPositions, upsert.values[r]);
    for (const std::vector<size_t>& unique : table.uniques) {
      if (std::any_of(unique.begin(), unique.end(), [&](size_t p) { return upsert.values[r][p] == u"NULL"; }))
        continue;
      counts.deleted += static_cast<long>(target.ExecuteCounted(qv::Format(
          kDelete, table.quoted.c_str(),
          (ValuesCondition(table, unique, upsert.values[r]) + u" AND NOT (" + self + u")").c_str())));
    }
    CountUpsert(target.ExecuteCounted(one, &info), info, counts);
  }
}

// Runs the statements: the deletes and the moves on the first connection, then the upserts
// spread over the connections (all of them with `parallel`). Each statement commits on its
// own; every one of them makes rows of the target what the source has, so a run stopped
// between them leaves nothing the entries, still in history_store, do not mend. An upsert that
// fails beside the others (two of them blocking each other on a unique value, say) is run
// again alone, then row by row; a failure there ends the sync.
Counts WriteRows(std::vector<SqlSession>& targets, const TableShape& table, const RowChange& change, bool parallel) {
  Counts counts;
  SqlSession& first = targets.front();
  for (const auto& statement : change.deletes) counts.deleted += static_cast<long>(first.ExecuteCounted(statement));
  // The moves side by side; one that fails (two moves of a chain of keys meeting, say) is run
  // again alone. A move that finds a row at the new key already (a sync stopped after it wrote
  // it) leaves the old key's row to go, and the upsert writes the new one.
  {
    const size_t movers = std::min(parallel ? targets.size() : size_t{1}, change.moves.size());
    const bool many = table.keyColumns.size() == 1 && table.keyPositions[0] < table.columns.size();
    std::vector<std::vector<size_t>> again(movers);
    std::vector<long> moved(movers, 0);
    std::vector<std::thread> threads;
    // Each connection's moves commit together (one commit instead of one per row); a failed
    // move ends its statement only, and is run again alone below.
    for (size_t w = 0; w < movers; ++w)
      threads.emplace_back([&, w] {
        try {
          targets[w].Execute(u"START TRANSACTION");
        } catch (...) {
        }
        bool lost = false;
        if (many) {
          // Many at a time, each statement's moves again one by one when it fails (the new key
          // of one is the old key of another in it, say).
          for (size_t from = w * kUpsertRows; from < change.moves.size() && !lost; from += movers * kUpsertRows) {
            const size_t to = std::min(change.moves.size(), from + kUpsertRows);
            try {
              moved[w] += static_cast<long>(targets[w].ExecuteCounted(MovesStatement(table, change.moves, from, to)));
            } catch (const CQVMySQLException& error) {
              lost = error.GetErrCode() == 1213;
              for (size_t i = from; i < to; ++i) again[w].push_back(i);
            } catch (...) {
              for (size_t i = from; i < to; ++i) again[w].push_back(i);
            }
          }
        }
        for (size_t i = w; i < change.moves.size() && !lost && !many; i += movers) {
          try {
            moved[w] += static_cast<long>(targets[w].ExecuteCounted(change.moves[i].update));
          } catch (const CQVMySQLException& error) {
            // A lost deadlock rolls the whole transaction back, the others only the statement.
            lost = error.GetErrCode() == 1213;
            again[w].push_back(i);
          } catch (...) {
            again[w].push_back(i);
          }
        }
        try {
          targets[w].Execute(lost ? u"ROLLBACK" : u"COMMIT");
        } catch (...) {
          lost = true;
        }
        if (lost) {
          moved[w] = 0;
          again[w].clear();
          if (many) {
            for (size_t from = w * kUpsertRows; from < change.moves.size(); from += movers * kUpsertRows)
              for (size_t i = from; i < std::min(change.moves.size(), from + kUpsertRows); ++i) again[w].push_back(i);
          } else {
            for (size_t i = w; i < change.moves.size(); i += movers) again[w].push_back(i);
          }
        }
      });
    for (auto& thread : threads) thread.join();
    for (const long m : moved) counts.moved += m;
    for (const auto& list : again)
      for (const size_t i : list) {
        try {
          counts.moved += static_cast<long>(first.ExecuteCounted(change.moves[i].update));
        } catch (const CQVMySQLException& error) {
          if (error.GetErrCode() != 1062) throw;
          counts.deleted += static_cast<long>(first.ExecuteCounted(change.moves[i].drop));
        }
      }
  }
  const size_t workers = std::min(parallel ? targets.size() : size_t{1}, change.upserts.size());
  std::vector<std::vector<size_t>> failed(workers);
  std::vector<Counts> done(workers);
  std::vector<std::thread> threads;
  for (size_t w = 0; w < workers; ++w)
    threads.emplace_back([&, w] {
      for (size_t i = w; i < change.upserts.size(); i += workers) {
        try {
          std::string info;
          const long long changed = targets[w].ExecuteCounted(change.upserts[i].statement, &info);
          CountUpsert(changed, info, done[w]);
        } catch (...) {
          failed[w].push_back(i);
        }
      }
    });
  for (auto& thread : threads) thread.join();
  for (const Counts& c : done) counts += c;
  for (const auto& list : failed)
    for (const size_t i : list) {
      try {
        std::string info;
        const long long changed = first.ExecuteCounted(change.upserts[i].statement, &info);
        CountUpsert(changed, info, counts);
      } catch (const CQVMySQLException& error) {
        if (error.GetErrCode() != 1062) throw;
        UpsertRowByRow(first, table, change.upserts[i], counts);
      }
    }
  return counts;
}

void PrintRows(const RowChange& change) {
  for (const auto& statement : change.deletes) std::cout << qv::Utf16ToUtf8(statement) << ";\n";
  for (const auto& move : change.moves) std::cout << qv::Utf16ToUtf8(move.update) << ";\n";
  for (const auto& upsert : change.upserts) std::cout << qv::Utf16ToUtf8(upsert.statement) << ";\n";
}

// The keys of the target's rows, other than `keys`, that hold a unique value one of the
// change's rows is to take. Such a row is not what the source has at its key (the source holds
// the value elsewhere): an upsert would update it into the new row, or have it deleted to make
// room, and whatever pointed at it through a foreign key would be left behind. Its key is
// synced with the others instead.
std::vector<std::u16string> UniqueHolders(SqlSession& target, const TableShape& table, const RowChange& change,
                                          const std::unordered_set<std::u16string>& keys) {
  std::vector<std::u16string> holders;
  if (table.uniques.empty()) return holders;
  std::u16string condition;
  size_t terms = 0;
  const auto flush = [&] {
    if (condition.empty()) return;
    for (const auto& row : target.Query(u"SELECT " + table.keyText + u" FROM " + table.quoted + u" WHERE " + condition))
      if (!keys.count(TextOf(row[0]))) holders.push_back(TextOf(row[0]));
    condition.clear();
    terms = 0;
  };
  for (const auto& upsert : change.upserts)
    for (const auto& values : upsert.values)
      for (const std::vector<size_t>& unique : table.uniques) {
        if (std::any_of(unique.begin(), unique.end(), [&](size_t p) { return values[p] == u"NULL"; })) continue;
        condition += (condition.empty() ? u"(" : u" OR (") + ValuesCondition(table, unique, values) + u")";
        if (++terms == kKeysPerStatement) flush();
      }
  flush();
  std::sort(holders.begin(), holders.end());
  holders.erase(std::unique(holders.begin(), holders.end()), holders.end());
  return holders;
}

// The condition selecting the rows whose `columns` hold one of the tuples (values as read).
std::u16string TuplesCondition(const std::vector<std::u16string>& columns,
                               const std::vector<std::vector<CQVVariant>>& tuples) {
  std::u16string condition;
  for (const auto& tuple : tuples) {
    std::u16string one;
    for (size_t i = 0; i < columns.size(); ++i) {
      std::u16string literal;
      qv::AppendValueLiteral(tuple[i], literal);
      one += (i ? u" AND " : u"") + Name(columns[i]) + u" = " + literal;
    }
    condition += (condition.empty() ? u"(" : u" OR (") + one + u")";
  }
  return condition;
}

struct Entry {
  std::u16string timeMark, src, dest;
  int state = 0;
  bool operator==(const Entry&) const = default;
};

// A batch whose entries were widened ahead of its turn: those of its groups still as read, and
// the others.
struct Widened {
  std::vector<Entry> entries, left;
};

class TableSync {
 public:
  TableSync(const Options& options, SyncContext& context, LiveSession& source,
            const std::vector<std::unique_ptr<LiveSession>>& readers,
            const std::vector<std::unique_ptr<LiveSession>>& warmers,
            const std::vector<std::unique_ptr<LiveSession>>& targets, LiveSession* locker, LiveSession* widener,
            const std::u16string& table)
      : options_(options), context_(context), shape_(context.Shape(table)), source_(source.GetConnection()),
        name_(table) {
    if (locker) locker_.emplace(locker->GetConnection());
    if (widener) widener_.emplace(widener->GetConnection());
    for (const auto& reader : readers) readers_.emplace_back(reader->GetConnection());
    for (const auto& warmer : warmers) warmers_.emplace_back(warmer->GetConnection());
    for (const auto& target : targets) targets_.emplace_back(target->GetConnection());
    keyColumns_ = shape_.keyColumns;
    columnList_ = shape_.columnList;
    std::copy(std::begin(shape_.enabled), std::end(shape_.enabled), std::begin(enabled_));
    noWait_ = qv::MySQLHasLockNoWait(source_.GetVersion());
  }

  // Applies every entry of the table, in batches. A group whose entries change while it is
  // applied is left and taken up again in the next pass, with the current entries at its keys;
  // a pass after the first takes only those groups, so that it ends quickly even while writers
  // keep adding entries elsewhere (those are for the next sync). Entries added during the run
  // are applied when they come in a group the run takes.
  // The target's rows of this table that point through a cascading foreign key at a parent
  // row the target does not have. The source has no such row (its keys are checked), so they
  // are what a cascade changed there without a trace: a child written while its parent was
  // new and then deleted (insert and delete of a row between syncs leave no entry), or while
  // its parent's key was one the parent has left since. Their keys are synced like the others,
  // each round's in one source transaction; returns how many were found.
  long SweepOrphans() {
    long found = 0;
    for (const Cascade& cascade : context_.GetCascades()) {
      if (!qv::EqualsNoCase(cascade.child, name_)) continue;
      const TableShape* parent = context_.ChildShape(cascade.parent);
      if (!parent) continue;
      std::u16string present, match;
      for (size_t i = 0; i < cascade.childColumns.size(); ++i) {
        const std::u16string column = shape_.quoted + u"." + Name(cascade.childColumns[i]);
        present += (i ? u" AND " : u"") + column + u" IS NOT NULL";
        match += std::u16string(i ? u" AND " : u"") + u"p." + Name(cascade.parentColumns[i]) + u" = " + column;
      }
      std::vector<std::u16string> texts;
      for (const auto& row : targets_.front().Query(qv::Format(kOrphans, shape_.keyText.c_str(), shape_.quoted.c_str(),
                                                               present.c_str(), parent->quoted.c_str(), match.c_str())))
        texts.push_back(TextOf(row[0]));
      if (texts.empty()) continue;
      found += static_cast<long>(texts.size());
      for (int attempt = 0;; ++attempt) {
        try {
          source_.Execute(u"START TRANSACTION");
          std::vector<KeyGroup> groups;
          RowChange change;
          WithUniqueHolders(shape_, texts, u" LOCK IN SHARE MODE", {}, groups, change);
          std::unordered_set<std::u16string> visited;
          for (const KeyGroup& group : groups)
            for (const std::u16string& text : group.texts) visited.insert(name_ + u"\n" + text);
          WriteChildren(shape_, groups, visited, u" LOCK IN SHARE MODE");
          context_.CountsOf(name_) += WriteRows(targets_, shape_, change, false);
          source_.Execute(u"COMMIT");
          break;
        } catch (const CQVMySQLException& error) {
          RollBack(source_);
          if (!LockConflict(error) || attempt == kPasses) throw;
        }
      }
    }
    return found;
  }

  long Run() {
    long applied = 0;
    std::unordered_set<std::u16string> left;
    for (int pass = 0; pass < kPasses; ++pass) {
      const std::vector<Entry> read = ReadEntries();
      for (const Entry& entry : read)
        if (entry.state == 2 && entry.src != entry.dest) movedFrom_[entry.src] = entry.dest;
      std::vector<std::vector<Entry>> groups = Groups(read);
      if (pass > 0) {
        std::erase_if(groups, [&](const std::vector<Entry>& group) {
          return std::none_of(group.begin(), group.end(),
                              [&](const Entry& entry) { return left.count(entry.src) || left.count(entry.dest); });
        });
      }
      left.clear();
      // Entries applied together: one source transaction and a handful of statements for all.
      // A batch takes whole groups: a group is never split over two batches.
      std::vector<std::vector<Entry>> batches;
      const size_t size = static_cast<size_t>(options_.batch);
      for (std::vector<Entry>& group : groups) {
        if (batches.empty() || batches.back().size() + group.size() > size) batches.emplace_back();
        for (Entry& entry : group) batches.back().push_back(std::move(entry));
      }
      // The rows of the next batch are read ahead while a batch is applied.
      // Narrow entries are widened batch after batch on a connection of their own, ahead.
      Warming ahead;
      WideningAhead widening(*this, batches, !options_.dryRun && widener_ && noWait_);
      if (!options_.dryRun && !batches.empty()) ahead = WarmBatch(batches.front());
      for (size_t b = 0; b < batches.size(); ++b) {
        const std::vector<Entry>& batch = batches[b];
        ahead.Join();
        std::optional<Widened> widened = widening.Take(b);
        if (!options_.dryRun && b + 1 < batches.size()) ahead = WarmBatch(batches[b + 1]);
        if (options_.dryRun) {
          applied += static_cast<long>(Print(batch));
          continue;
        }
        std::unordered_set<std::u16string> notApplied;
        for (const Entry& entry : Apply(batch, std::move(widened))) {
          notApplied.insert(entry.src);
          notApplied.insert(entry.dest);
        }
        for (const Entry& entry : batch)
          if (!notApplied.count(entry.src) && !notApplied.count(entry.dest)) ++applied;
        left.insert(notApplied.begin(), notApplied.end());
      }
      if (left.empty()) break;
    }
    if (!left.empty())
      throw ToolError("changes of table " + qv::Utf16ToUtf8(name_) + " kept changing while they were applied (" +
                      std::to_string(applied) + " applied); run sync again");
    return applied;
  }

 private:
  // The entries of the table whose state the table's options let through.
  std::vector<Entry> ReadEntries() {
    std::vector<Entry> entries;
    for (const auto& row : source_.Query(u"SELECT `timemark`, `pk_date_src`, `pk_date_dest`, `record_state` FROM "
                                         u"`history_store` WHERE `table_name` = " + Text(name_))) {
      Entry entry{TextOf(row[0]), TextOf(row[1]), TextOf(row[2]), std::stoi(qv::Utf16ToUtf8(TextOf(row[3])))};
      if (entry.state >= 1 && entry.state <= 3 && enabled_[entry.state]) entries.push_back(std::move(entry));
    }
    return entries;
  }

  // The entries split into groups that share no key: two entries naming one key (as src or
  // dest) are in one group. Together the entries of a group say what the target holds at its
  // keys; the target's rows at a key are written only with every entry that names the key,
  // and those entries are forgotten with that write. An entry left behind would still speak
  // of the target's rows there as they were: one in state 1, say, that the target has none,
  // and a delete of its row would then drop it with the row the write put on the target.
  // Groups keep the order in which their first entries come.
  static std::vector<std::vector<Entry>> Groups(const std::vector<Entry>& entries) {
    std::unordered_map<std::u16string, size_t> keyIndex;
    std::vector<size_t> parent;
    const auto index = [&](const std::u16string& key) {
      const auto [at, added] = keyIndex.emplace(key, parent.size());
      if (added) parent.push_back(parent.size());
      return at->second;
    };
    const auto root = [&](size_t i) {
      while (parent[i] != i) i = parent[i] = parent[parent[i]];
      return i;
    };
    for (const Entry& entry : entries) {
      const size_t a = root(index(entry.src)), b = root(index(entry.dest));
      if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
    std::unordered_map<size_t, size_t> groupOf;
    std::vector<std::vector<Entry>> groups;
    for (const Entry& entry : entries) {
      const auto [at, added] = groupOf.emplace(root(keyIndex.at(entry.src)), groups.size());
      if (added) groups.emplace_back();
      groups[at->second].push_back(entry);
    }
    return groups;
  }

  // The batch's keys (every src and dest key once), parsed, a statement's worth per group.
  std::vector<KeyGroup> KeyGroups(const std::vector<Entry>& batch) {
    std::vector<std::u16string> texts;
    for (const Entry& entry : batch) {
      texts.push_back(entry.src);
      texts.push_back(entry.dest);
    }
    return KeyGroupsOf(std::move(texts), keyColumns_);
  }

  std::u16string SrcList(const std::vector<Entry>& entries) {
    std::u16string list;
    for (const Entry& entry : entries) list += (list.empty() ? u"" : u", ") + Text(entry.src);
    return list;
  }

  // Every key of the key groups, as a list of texts.
  std::u16string KeyList(const std::vector<KeyGroup>& groups) {
    std::u16string list;
    for (const KeyGroup& group : groups)
      for (const std::u16string& text : group.texts) list += (list.empty() ? u"" : u", ") + Text(text);
    return list;
  }

  // The statements that make the target's rows at the batch's keys what the source's rows are.
  RowChange TargetStatements(const std::vector<KeyGroup>& groups, const char16_t* lock,
                             const std::vector<Entry>& entries) {
    return CollectRows(source_, shape_, groups, lock, Moves(groups, entries));
  }

  // The key changes (new key, old key) among the keys of `groups`.
  std::vector<std::pair<std::u16string, std::u16string>> Moves(const std::vector<KeyGroup>& groups,
                                                               const std::vector<Entry>& entries) {
    // Key changes as the entries said before they were widened (widening splits them into an
    // update at the new key and a delete at the old one). Moving the target's row at the old key
    // is right whatever that row is, as long as the source has a row at the new key and none at
    // the old one, which CollectRows sees; so an older word on a move does no harm.
    std::unordered_set<std::u16string> keys;
    for (const KeyGroup& group : groups) keys.insert(group.texts.begin(), group.texts.end());
    std::vector<std::pair<std::u16string, std::u16string>> moved;
    for (const Entry& entry : entries)
      if (entry.state == 2 && entry.src != entry.dest) moved.emplace_back(entry.src, entry.dest);
    for (const std::u16string& key : keys) {
      const auto at = movedFrom_.find(key);
      if (at != movedFrom_.end() && keys.count(at->second)) moved.emplace_back(key, at->second);
    }
    return moved;
  }

  // Rows of other tables (or of this one) that the source changed through a cascade of a
  // foreign key (ON DELETE / ON UPDATE CASCADE, SET NULL, SET DEFAULT) have no entry: the server
  // runs no trigger for them. They are the child rows that point at what the parent rows at
  // the keys held on the target (before the sync writes them) or hold on the source: those
  // children are made what the source has, before the parents are written, so that a sync
  // stopped in between finds them again by the parents' old values. Their own children follow
  // in turn; `visited` keeps a self-referencing table from going round.
  void WriteChildren(const TableShape& parent, const std::vector<KeyGroup>& groups,
                     std::unordered_set<std::u16string>& visited, const char16_t* lock) {
    for (const Cascade& cascade : context_.GetCascades()) {
      if (!qv::EqualsNoCase(cascade.parent, parent.name)) continue;
      std::u16string referenced;
      for (const auto& column : cascade.parentColumns) referenced += (referenced.empty() ? u"" : u", ") + Name(column);
      std::vector<std::vector<CQVVariant>> tuples;
      for (const KeyGroup& group : groups) {
        const std::u16string select = u"SELECT " + referenced + u" FROM " + parent.quoted + u" WHERE " +
                                      KeysCondition(parent.keyColumns, group.keys);
        for (auto& row : targets_.front().Query(select)) tuples.push_back(std::move(row));
        for (auto& row : source_.Query(select + lock)) tuples.push_back(std::move(row));
      }
      // A NULL points at no parent.
      std::erase_if(tuples, [](const std::vector<CQVVariant>& tuple) {
        return std::any_of(tuple.begin(), tuple.end(), [](const CQVVariant& v) { return v.GetWideString() == nullptr; });
      });
      if (tuples.empty()) continue;
      const TableShape* found = context_.ChildShape(cascade.child);
      if (!found) continue;
      const TableShape& child = *found;
      std::vector<std::u16string> texts;
      for (size_t from = 0; from < tuples.size(); from += kKeysPerStatement) {
        const std::vector<std::vector<CQVVariant>> part(
            tuples.begin() + static_cast<long>(from),
            tuples.begin() + static_cast<long>(std::min(tuples.size(), from + kKeysPerStatement)));
        const std::u16string select = u"SELECT " + child.keyText + u" FROM " + child.quoted + u" WHERE " +
                                      TuplesCondition(cascade.childColumns, part);
        for (const auto& row : targets_.front().Query(select)) texts.push_back(TextOf(row[0]));
        for (const auto& row : source_.Query(select + lock)) texts.push_back(TextOf(row[0]));
      }
      std::erase_if(texts, [&](const std::u16string& text) { return !visited.insert(child.name + u"\n" + text).second; });
      if (texts.empty()) continue;
      std::vector<KeyGroup> childGroups;
      RowChange change;
      WithUniqueHolders(child, std::move(texts), lock, {}, childGroups, change);
      for (const KeyGroup& group : childGroups)
        for (const std::u16string& text : group.texts) visited.insert(child.name + u"\n" + text);
      WriteChildren(child, childGroups, visited, lock);
      if (options_.dryRun) {
        PrintRows(change);
        continue;
      }
      context_.CountsOf(child.name) += WriteRows(targets_, child, change, false);
    }
  }

  // The source's rows at the keys as statements for the target (CollectRows), with the keys
  // of the target's rows that hold unique values of them added (UniqueHolders), until no more
  // come (a few rounds at most: each round's rows take values others held).
  void WithUniqueHolders(const TableShape& table, std::vector<std::u16string> texts, const char16_t* lock,
                         const std::vector<std::pair<std::u16string, std::u16string>>& moved,
                         std::vector<KeyGroup>& groups, RowChange& change) {
    for (int round = 0;; ++round) {
      groups = KeyGroupsOf(texts, table.keyColumns);
      change = CollectRows(source_, table, groups, lock, moved);
      if (options_.dryRun || round == 8) return;
      const std::unordered_set<std::u16string> keys(texts.begin(), texts.end());
      const std::vector<std::u16string> holders = UniqueHolders(targets_.front(), table, change, keys);
      if (holders.empty()) return;
      texts.insert(texts.end(), holders.begin(), holders.end());
    }
  }

  bool HasCascades() const {
    return std::any_of(context_.GetCascades().begin(), context_.GetCascades().end(),
                       [&](const Cascade& cascade) { return qv::EqualsNoCase(cascade.parent, name_); });
  }

  // Reads the rows at the batch's keys over several connections side by side (the target's
  // while the source is read, the source's just before its locked read): the pages the
  // statements then need are in the server's buffer pool, fetched in parallel rather than one
  // by one by each statement. Only a cache is warmed: a failure here is left to the statements
  // that follow.
  void Warm(std::vector<SqlSession>& sessions, const std::vector<KeyGroup>& groups, std::vector<std::thread>& threads) {
    std::vector<const KeyValues*> keys;
    for (const KeyGroup& group : groups)
      for (const KeyValues& key : group.keys) keys.push_back(&key);
    const size_t parts = std::min(sessions.size(), keys.size());
    for (size_t w = 0; w < parts; ++w) {
      std::vector<KeyValues> slice;
      for (size_t k = w; k < keys.size(); k += parts) slice.push_back(*keys[k]);
      threads.emplace_back([&session = sessions[w], select = u"SELECT " + columnList_ + u" FROM " + Name(name_) +
                                                           u" WHERE " + KeysCondition(keyColumns_, slice)] {
        try {
          session.Query(select);
        } catch (...) {
        }
      });
    }
  }

  // Threads reading ahead; joined before they are replaced and when they go.
  struct Warming {
    std::vector<std::thread> threads;
    Warming() = default;
    Warming(Warming&& other) : threads(std::move(other.threads)) {}
    Warming& operator=(Warming&& other) {
      Join();
      threads = std::move(other.threads);
      return *this;
    }
    ~Warming() { Join(); }
    void Join() {
      for (auto& thread : threads)
        if (thread.joinable()) thread.join();
      threads.clear();
    }
  };

  Warming WarmBatch(const std::vector<Entry>& batch) {
    const std::vector<KeyGroup> groups = KeyGroups(batch);
    Warming warming;
    Warm(readers_, groups, warming.threads);
    Warm(warmers_, groups, warming.threads);
    return warming;
  }

  size_t Print(const std::vector<Entry>& batch) {
    const std::vector<KeyGroup> groups = KeyGroups(batch);
    if (HasCascades()) {
      std::unordered_set<std::u16string> visited;
      WriteChildren(shape_, groups, visited, u"");
    }
    PrintRows(TargetStatements(groups, u"", batch));
    std::cout << "-- on the source: " << qv::Utf16ToUtf8(ForgetStatement(batch)) << ";\n";
    return batch.size();
  }

  // Removes the entries from history_store; they are locked and unchanged, so their table and
  // src key name them.
  std::u16string ForgetStatement(const std::vector<Entry>& entries) {
    return u"DELETE FROM `history_store` WHERE `table_name` = " + Text(name_) + u" AND `pk_date_src` IN (" +
           SrcList(entries) + u")";
  }

  // Applies the batch; returns the entries that were not applied (they changed before they
  // could be, and are left for the next pass). Where the server can, rows and entries are
  // locked without waiting: a writer holding one of them makes the batch go group by group,
  // waiting as a writer would, so that the sync never holds many locks while it waits.
  // `widened`: the batch widened already (its groups still as read, and those left).
  std::vector<Entry> Apply(const std::vector<Entry>& read, std::optional<Widened> widened) {
    std::vector<Entry> left;
    if (widened) left = std::move(widened->left);
    const std::vector<Entry>& batch = widened ? widened->entries : read;
    if (batch.empty()) return left;
    const auto with = [&left](std::vector<Entry> more) {
      left.insert(left.end(), more.begin(), more.end());
      return left;
    };
    if (!noWait_) return with(*TryApply(batch, false));
    if (std::optional<std::vector<Entry>> first = TryApply(batch, true)) return with(std::move(*first));
    // Group by group, the free ones first; then those a writer holds, waiting for each.
    std::vector<std::vector<Entry>> held;
    for (std::vector<Entry>& group : Groups(batch)) {
      if (std::optional<std::vector<Entry>> one = TryApply(group, true))
        left.insert(left.end(), one->begin(), one->end());
      else
        held.push_back(std::move(group));
    }
    for (const std::vector<Entry>& group : held) {
      const std::vector<Entry> one = *TryApply(group, false);
      left.insert(left.end(), one.begin(), one.end());
    }
    return left;
  }

  // The entry query of the keys of `groups`, locking what it reads.
  std::u16string EntryLock(const std::vector<KeyGroup>& groups, bool noWait) {
    // Every entry whose src is one of the keys: one that was not there when the entries were
    // read names a key of the batch too.
    return u"SELECT `timemark`, `pk_date_src`, `pk_date_dest`, `record_state` FROM `history_store` WHERE "
           u"`table_name` = " + Text(name_) + u" AND `pk_date_src` IN (" + KeyList(groups) +
           (noWait ? u") FOR UPDATE NOWAIT" : u") FOR UPDATE");
  }

  static Entry EntryOf(const std::vector<CQVVariant>& row) {
    return Entry{TextOf(row[0]), TextOf(row[1]), TextOf(row[2]), std::stoi(qv::Utf16ToUtf8(TextOf(row[3])))};
  }

  // The entries of the groups of `read` that are all still as they were read, with no entry
  // added at their keys, by the entries locked now (`current`); the others go to `left`.
  std::vector<Entry> Unchanged(const std::vector<Entry>& read, const std::vector<std::vector<CQVVariant>>& current,
                               std::vector<Entry>& left) {
    const std::vector<std::vector<Entry>> groups = Groups(read);
    std::unordered_map<std::u16string, size_t> groupOf;
    std::unordered_map<std::u16string, const Entry*> readAt;
    for (size_t g = 0; g < groups.size(); ++g)
      for (const Entry& entry : groups[g]) {
        groupOf.emplace(entry.src, g);
        groupOf.emplace(entry.dest, g);
        readAt.emplace(entry.src, &entry);
      }
    std::vector<size_t> same(groups.size(), 0);
    std::vector<bool> changed(groups.size(), false);
    for (const auto& row : current) {
      const Entry now = EntryOf(row);
      // An entry of a state the table's options leave out is never applied: it does not hold
      // a group back (one of the group's own that turned into such a state is missed below).
      if (now.state < 1 || now.state > 3 || !enabled_[now.state]) continue;
      const auto group = groupOf.find(now.src);
      if (group == groupOf.end()) continue;
      const auto found = readAt.find(now.src);
      if (found != readAt.end() && *found->second == now)
        ++same[group->second];
      else
        changed[group->second] = true;
    }
    std::vector<Entry> unchanged;
    for (size_t g = 0; g < groups.size(); ++g) {
      std::vector<Entry>& to = !changed[g] && same[g] == groups[g].size() ? unchanged : left;
      to.insert(to.end(), groups[g].begin(), groups[g].end());
    }
    return unchanged;
  }

  // Whether an entry says less than "make the target's rows at my keys what the source has":
  // state 1 (the target has no row for this one) and state 2 from another key (the target's
  // row is at the old key only). A writer's change after a sync wrote the target but did not
  // forget the entries (a sync stopped in between) would be recorded on what the entry says:
  // a delete of an inserted row drops its entry, while the target has the row by then.
  static bool Narrow(const Entry& entry) { return entry.state == 1 || (entry.state == 2 && entry.dest != entry.src); }

  // Before the target is written, the batch's narrow entries are widened and committed: state
  // 1 becomes state 2 at its own key, and state 2 from another key becomes state 2 at its own
  // key plus state 3 at the old one (unless an entry is there already). Widened entries
  // hold for the target as it was and as the sync leaves it, so whatever a writer then does
  // is recorded right either way. Returns the batch as it is now (for those groups still as
  // read; the others go to `left`), or nothing when a lock that was not waited for is held.
  // Left as it is when the table's options leave a state out (widened entries would then be
  // applied differently).
  std::optional<std::vector<Entry>> Widen(const std::vector<Entry>& read, bool noWait, SqlSession& entries,
                                          std::vector<Entry>& left) {
    if (!enabled_[1] || !enabled_[2] || !enabled_[3] || std::none_of(read.begin(), read.end(), Narrow)) return read;
    // Groups without a narrow entry stay as they are (and are not locked here).
    std::vector<Entry> wide, narrowGroups;
    for (const std::vector<Entry>& group : Groups(read)) {
      std::vector<Entry>& to = std::any_of(group.begin(), group.end(), Narrow) ? narrowGroups : wide;
      to.insert(to.end(), group.begin(), group.end());
    }
    try {
      entries.Execute(u"START TRANSACTION");
      std::vector<std::vector<CQVVariant>> current;
      try {
        current = entries.Query(EntryLock(KeyGroups(narrowGroups), noWait));
      } catch (...) {
        if (!noWait) throw;
        entries.Execute(u"ROLLBACK");
        return std::nullopt;
      }
      std::vector<Entry> unchanged = Unchanged(narrowGroups, current, left);
      // The keys that have an entry already (of any state).
      std::unordered_set<std::u16string> sources;
      for (const auto& row : current) sources.insert(TextOf(row[1]));
      std::vector<Entry> narrow, added;
      for (Entry& entry : unchanged) {
        if (!Narrow(entry)) continue;
        narrow.push_back(entry);
        // A row inserted at another key may be at that key on the target too: a copy made
        // after the insert has it there.
        if (entry.dest != entry.src && sources.insert(entry.dest).second)
          added.push_back(Entry{entry.timeMark, entry.dest, entry.dest, 3});
        entry.state = 2;
        entry.dest = entry.src;
      }
      if (!narrow.empty()) {
        // The time mark is named so that it keeps its value (an auto-updated TIMESTAMP would
        // not; the entry would then look changed to the locking read that follows, and wait
        // for the next pass).
        entries.Execute(u"UPDATE `history_store` SET `timemark` = `timemark`, `record_state` = 2, `pk_date_dest` = "
                        u"`pk_date_src` WHERE `table_name` = " + Text(name_) + u" AND `pk_date_src` IN (" +
                        SrcList(narrow) + u")");
        std::u16string insert;
        for (const Entry& entry : added)
          insert += (insert.empty() ? u"INSERT INTO `history_store` (`timemark`, `table_name`, `pk_date_src`, "
                                      u"`pk_date_dest`, `record_state`) VALUES (" : u", (") +
                    Text(entry.timeMark) + u", " + Text(name_) + u", " + Text(entry.src) + u", " + Text(entry.dest) +
                    u", 3)";
        if (!insert.empty()) entries.Execute(insert);
      }
      entries.Execute(u"COMMIT");
      wide.insert(wide.end(), unchanged.begin(), unchanged.end());
      wide.insert(wide.end(), added.begin(), added.end());
    } catch (const CQVMySQLException& error) {
      RollBack(entries);
      if (!LockConflict(error)) throw;
      left.insert(left.end(), narrowGroups.begin(), narrowGroups.end());
      return wide;
    } catch (...) {
      RollBack(entries);
      throw;
    }
    return wide;
  }

  // Widens the batches of a pass in order on a thread of its own, ahead of their turn. A batch
  // is applied only once the one after it is widened: the locks the widening of a batch takes
  // on history_store reach the next entries in key order (its key is a prefix of the key text),
  // which belong to the batch before or after it, and that batch's locking read would find them
  // held. A batch whose widening found a lock held (or that is not widened ahead at all) is
  // widened in its turn.
  class WideningAhead {
   public:
    WideningAhead(TableSync& sync, const std::vector<std::vector<Entry>>& batches, bool on)
        : sync_(sync), batches_(batches), results_(batches.size()) {
      if (on && !batches.empty()) thread_ = std::thread([this] { Widen(); });
    }
    ~WideningAhead() {
      {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
      }
      if (thread_.joinable()) thread_.join();
    }
    // The widened batch `b`, or nothing.
    std::optional<Widened> Take(size_t b) {
      if (!thread_.joinable()) return std::nullopt;
      std::unique_lock<std::mutex> guard(lock_);
      changed_.wait(guard, [&] { return failure_ || done_ >= std::min(b + 2, batches_.size()); });
      if (failure_) std::rethrow_exception(failure_);
      return std::move(results_[b]);
    }

   private:
    void Widen() {
      try {
        for (size_t b = 0; b < batches_.size(); ++b) {
          {
            std::lock_guard<std::mutex> guard(lock_);
            if (stop_) return;
          }
          Widened widened;
          std::optional<std::vector<Entry>> entries = sync_.Widen(batches_[b], true, *sync_.widener_, widened.left);
          std::lock_guard<std::mutex> guard(lock_);
          if (entries) {
            widened.entries = std::move(*entries);
            results_[b] = std::move(widened);
          }
          done_ = b + 1;
          changed_.notify_all();
        }
      } catch (...) {
        std::lock_guard<std::mutex> guard(lock_);
        failure_ = std::current_exception();
        changed_.notify_all();
      }
    }

    TableSync& sync_;
    const std::vector<std::vector<Entry>>& batches_;
    std::vector<std::optional<Widened>> results_;
    std::mutex lock_;
    std::condition_variable changed_;
    size_t done_ = 0;
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
  };

  // The entries not applied; nothing when a lock that was not waited for is held by another
  // session.
  std::optional<std::vector<Entry>> TryApply(const std::vector<Entry>& read, bool noWait) {
    // Without waiting, the rows (on the source connection) and the entries (on a connection of
    // their own) are locked side by side. A wait keeps the order in which a writer's trigger
    // takes them, rows first, then entries, in one transaction.
    const bool apart = noWait && locker_;
    SqlSession& entries = apart ? *locker_ : source_;
    std::vector<Entry> left;
    const std::optional<std::vector<Entry>> widened = Widen(read, noWait, entries, left);
    if (!widened) return std::nullopt;
    const std::vector<Entry>& batch = *widened;
    if (batch.empty()) return left;
    const std::vector<KeyGroup> groups = KeyGroups(batch);
    const auto rollback = [&] {
      RollBack(entries);
      if (apart) RollBack(source_);
    };
    try {
      source_.Execute(u"START TRANSACTION");
      if (apart) entries.Execute(u"START TRANSACTION");
      RowChange change;
      std::vector<std::vector<CQVVariant>> current;
      const char16_t* rowLock = noWait ? u" LOCK IN SHARE MODE NOWAIT" : u" LOCK IN SHARE MODE";
      const std::u16string entryLock = EntryLock(groups, noWait);
      try {
        if (apart) {
          Beside([&] { current = entries.Query(entryLock); }, [&] { change = TargetStatements(groups, rowLock, batch); });
        } else {
          change = TargetStatements(groups, rowLock, batch);
          current = entries.Query(entryLock);
        }
      } catch (...) {
        if (!noWait) throw;
        rollback();
        // Entries widened just now are no longer as the caller read them: they are left for the
        // next pass, which reads them again (and they hold whatever the target is meanwhile).
        if (batch != read) {
          left.insert(left.end(), batch.begin(), batch.end());
          return left;
        }
        return std::nullopt;
      }
      // Only groups whose entries are all still as they were read, with no entry added at
      // their keys, are applied and forgotten; the target's rows are written at their keys only.
      const std::vector<Entry> unchanged = Unchanged(batch, current, left);
      if (unchanged.empty()) {
        rollback();
        return left;
      }
      // This transaction holds the rows' locks already: read again, they are as just read.
      if (unchanged.size() < batch.size()) change = TargetStatements(KeyGroups(unchanged), rowLock, unchanged);
      std::vector<KeyGroup> written = KeyGroups(unchanged);
      if (!shape_.uniques.empty()) {
        std::unordered_set<std::u16string> keys;
        std::vector<std::u16string> texts;
        for (const KeyGroup& group : written) texts.insert(texts.end(), group.texts.begin(), group.texts.end());
        keys.insert(texts.begin(), texts.end());
        if (!UniqueHolders(targets_.front(), shape_, change, keys).empty())
          WithUniqueHolders(shape_, std::move(texts), rowLock, Moves(written, unchanged), written, change);
      }
      if (HasCascades()) {
        std::unordered_set<std::u16string> visited;
        WriteChildren(shape_, written, visited, rowLock);
      }
      // The entries are deleted while the target is written; the deletion counts only with the
      // commit, which follows the target's writes (a failure on either side rolls it back).
      Beside([&] { entries.Execute(ForgetStatement(unchanged)); },
             [&] { context_.CountsOf(name_) += WriteRows(targets_, shape_, change, true); });
      if (apart) entries.Execute(u"COMMIT");
      source_.Execute(u"COMMIT");
      return left;
    } catch (const CQVMySQLException& error) {
      rollback();
      if (!LockConflict(error)) throw;
      // The entries stay in history_store; written or not, the target's rows at their keys
      // are what their (widened) entries let the next pass mend.
      left.insert(left.end(), batch.begin(), batch.end());
      return left;
    } catch (...) {
      rollback();
      throw;
    }
  }

  static void RollBack(SqlSession& session) {
    try {
      session.Execute(u"ROLLBACK");
    } catch (...) {
    }
  }

  const Options& options_;
  SyncContext& context_;
  const TableShape& shape_;
  SqlSession source_;
  std::optional<SqlSession> locker_, widener_;
  std::vector<SqlSession> targets_, readers_, warmers_;
  std::u16string name_, columnList_;
  // The key changes the entries told of when they were read (new key: old key).
  std::unordered_map<std::u16string, std::u16string> movedFrom_;
  std::vector<std::u16string> keyColumns_;
  bool enabled_[4] = {false, true, true, true};
  bool noWait_ = false;
};

}  // namespace

namespace {

// The room a server leaves for the sync's extra connections: half of the connections it has
// free now (others, writers among them, need theirs), and none when that cannot be read.
int SpareConnections(SqlSession& session) {
  try {
    const auto limits = session.Query(u"SELECT @@max_connections, @@max_user_connections");
    const auto status = session.Query(u"SHOW STATUS LIKE 'Threads_connected'");
    if (limits.empty() || status.empty()) return 0;
    const long most = std::stol(qv::Utf16ToUtf8(TextOf(limits[0][0])));
    const long perUser = std::stol(qv::Utf16ToUtf8(TextOf(limits[0][1])));
    const long connected = std::stol(qv::Utf16ToUtf8(TextOf(status[0][1])));
    long spare = (most - connected) / 2;
    // The user's own limit: the sync's connections are not all it has open, say half of it.
    if (perUser > 0) spare = std::min(spare, perUser / 2 - 1);
    return static_cast<int>(std::max(0L, spare));
  } catch (const CQVException&) {
    return 0;
  }
}

// Triggers of the target on the tables the sync writes run for every row it writes. The rows a
// source's trigger wrote elsewhere come from the source with their own entries, so a trigger
// copied from the source would apply its change a second time. The sync's sessions set
// @qvconvert_sync: a trigger whose body tests it (IF @qvconvert_sync IS NULL THEN ... END IF)
// leaves their rows alone and is allowed; so are the tracking triggers of a target that is
// itself tracked, which only record the sync's writes for the next database in line. Any other
// trigger refuses the sync before anything is written.
void CheckTargetTriggers(SqlSession& target, const std::vector<std::u16string>& tables) {
  for (const auto& row : target.Query(u"SHOW TRIGGERS")) {
    const std::u16string trigger = TextOf(row[0]), table = TextOf(row[2]), body = TextOf(row[3]);
    if (std::none_of(tables.begin(), tables.end(), [&](const std::u16string& t) { return qv::EqualsNoCase(t, table); }))
      continue;
    if (trigger == qv::MySQLInsertTriggerName(table) || trigger == qv::MySQLUpdateTriggerName(table) ||
        trigger == qv::MySQLDeleteTriggerName(table))
      continue;
    if (qv::Utf16ToUtf8(body).find(kSyncVariable) != std::string::npos) continue;
    throw ToolError("the target's table " + qv::Utf16ToUtf8(table) + " has the trigger " + qv::Utf16ToUtf8(trigger) +
                    ", which would run again for the rows sync writes (their changes come from the source "
                    "already): drop it on the target, or make its body skip sync's sessions with IF " +
                    kSyncVariable + " IS NULL THEN ... END IF");
  }
}

std::string CountsText(const Counts& counts) {
  return std::to_string(counts.inserted) + " inserted, " + std::to_string(counts.updated) + " updated, " +
         std::to_string(counts.deleted) + " deleted, " + std::to_string(counts.moved) + " moved";
}

}  // namespace

int SyncCommand::Run() {
  auto sourceSettings = LiveTarget::Settings(options_.source);
  auto targetSettings = LiveTarget::Settings(options_.target);
  LiveSession source(sourceSettings.get());
  auto target = std::make_unique<LiveSession>(targetSettings.get());
  // A sync onto its own source is refused first, whatever else is wrong with the source.
  RefuseSameDatabase(source.GetConnection(), target->GetConnection());
  SqlSession sql(source.GetConnection());
  if (sql.Query(kHasHistoryStore).empty())
    throw ToolError("the source " + options_.source.GetDatabase() +
                    " is not tracked (it has no history_store): run qvconvert track first");
  SqlSession targetSql(target->GetConnection());

  // Two connections are all a sync needs, one on each side. The others only make it faster:
  // the target's rows are written over a few connections side by side, a few more source
  // connections read ahead, one locks a batch's entries while the main one locks its rows, one
  // widens the next batch's entries. They are opened within the room each server leaves
  // (SpareConnections), and no more once a server refuses one for its connection limit.
  std::vector<std::unique_ptr<LiveSession>> readers, warmers, targets;
  std::unique_ptr<LiveSession> locker, widener;
  targets.push_back(std::move(target));
  if (!options_.dryRun) {
    const bool sameServer =
        options_.source.GetHost() == options_.target.GetHost() && options_.source.GetPort() == options_.target.GetPort();
    int sourceRoom = SpareConnections(sql), targetRoom = SpareConnections(targetSql);
    if (sameServer) sourceRoom = targetRoom = std::min(sourceRoom, targetRoom) / 2;
    bool full = false;
    const auto open = [&](CQVDatabaseConnectionInfo* settings, int& room) -> std::unique_ptr<LiveSession> {
      if (full || room <= 0) return nullptr;
      try {
        auto session = std::make_unique<LiveSession>(settings);
        --room;
        return session;
      } catch (const CQVMySQLException& error) {
        if (!ConnectionLimit(error.GetErrCode())) throw;
        full = true;
        return nullptr;
      }
    };
    locker = open(sourceSettings.get(), sourceRoom);
    widener = open(sourceSettings.get(), sourceRoom);
    for (int i = 1; i < kTargetConnections; ++i)
      if (auto session = open(targetSettings.get(), targetRoom)) targets.push_back(std::move(session));
    for (int i = 0; i < kReadAheadConnections; ++i) {
      auto reader = open(sourceSettings.get(), sourceRoom);
      auto warmer = reader ? open(targetSettings.get(), targetRoom) : nullptr;
      if (!reader || !warmer) break;
      readers.push_back(std::move(reader));
      warmers.push_back(std::move(warmer));
    }
  }
  for (const auto& session : targets) SqlSession(session->GetConnection()).Execute(kApplySession);

  std::vector<std::u16string> tables;
  if (options_.tables.empty()) {
    for (const auto& row : sql.Query(u"SELECT DISTINCT `table_name` FROM `history_store` ORDER BY `table_name`"))
      tables.push_back(TextOf(row[0]));
  } else {
    for (const auto& name : options_.tables) tables.push_back(qv::Utf8ToUtf16(name));
  }
  std::vector<Cascade> cascades;
  try {
    cascades = CascadesOf(sql);
  } catch (const CQVMySQLException&) {
    // A server without information_schema.REFERENTIAL_CONSTRAINTS (before 5.1) has no foreign
    // key actions the sync could follow.
  }
  // The tables the sync may write: those with entries, and the children their cascades reach.
  std::vector<std::u16string> written = tables;
  for (size_t i = 0; i < written.size(); ++i)
    for (const Cascade& cascade : cascades)
      if (qv::EqualsNoCase(cascade.parent, written[i]) &&
          std::none_of(written.begin(), written.end(),
                       [&](const std::u16string& t) { return qv::EqualsNoCase(t, cascade.child); }))
        written.push_back(cascade.child);
  CheckTargetTriggers(targetSql, written);

  SyncContext context(source, std::move(cascades));
  long all = 0;
  for (const auto& table : tables) {
    all += TableSync(options_, context, source, readers, warmers, targets, locker.get(), widener.get(), table).Run();
    context.CountsOf(table);
  }
  if (options_.dryRun) {
    if (!options_.quiet) std::fprintf(stderr, "sync: dry run, %ld changes would be applied\n", all);
    return 0;
  }
  // Children a cascade left on the target without their parent, until none are found (each
  // round's syncs can leave their own children so).
  std::vector<std::u16string> children;
  for (const Cascade& cascade : context.GetCascades())
    if (std::none_of(children.begin(), children.end(), [&](const std::u16string& t) { return t == cascade.child; }))
      children.push_back(cascade.child);
  for (int round = 0; round < kPasses && !children.empty(); ++round) {
    long found = 0;
    for (const auto& child : children)
      if (context.ChildShape(child))
        found += TableSync(options_, context, source, readers, warmers, targets, locker.get(), widener.get(), child)
                     .SweepOrphans();
    if (found == 0) break;
  }
  if (!options_.quiet) {
    Counts total;
    for (const auto& [table, counts] : context.AllCounts()) {
      std::fprintf(stderr, "%s: %s\n", qv::Utf16ToUtf8(table).c_str(), CountsText(counts).c_str());
      total += counts;
    }
    std::fprintf(stderr, "sync: %ld changes applied to %zu tables: %s\n", all, context.AllCounts().size(),
                 CountsText(total).c_str());
  }
  return 0;
}
