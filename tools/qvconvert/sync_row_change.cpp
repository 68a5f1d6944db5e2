#include "tools/qvconvert/sync_row_change.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <thread>
#include <unordered_map>

#include "base/format.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/value_literal.h"
#include "tools/qvconvert/sync_statements.h"
#include "tools/qvconvert/tool_error.h"

namespace qvsync {

namespace {

// The source's rows become literals over up to this many threads, one per this many rows.
constexpr size_t kConvertThreads = 4;
constexpr size_t kRowsPerConvertThread = 250;
// The literal of an empty text.
constexpr char16_t kEmptyText[] = u"''";

// Whether a row (its values as literals) holds an ENUM's error value: '', which no member of
// such a column is.
bool HoldsErrorValue(const TableShape& table, const std::vector<std::u16string>& values) {
  for (const size_t p : table.errorValueColumns)
    if (p < values.size() && values[p] == kEmptyText) return true;
  return false;
}

// "(a=1, b='x')": the key of a row by its values (literals).
std::string KeyOf(const TableShape& table, const std::vector<std::u16string>& values) {
  std::u16string key;
  for (size_t k = 0; k < table.keyPositions.size(); ++k)
    if (table.keyPositions[k] < values.size())
      key += (key.empty() ? u"" : u", ") + table.keyColumns[k] + u"=" + values[table.keyPositions[k]];
  return "(" + qv::Utf16ToUtf8(key) + ")";
}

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
      if (std::any_of(unique.begin(), unique.end(), [&](size_t p) { return upsert.values[r][p] == u"NULL"; })) continue;
      counts.deleted += static_cast<long>(target.ExecuteCounted(
          qv::Format(kDelete, table.quoted.c_str(),
                     (ValuesCondition(table, unique, upsert.values[r]) + u" AND NOT (" + self + u")").c_str())));
    }
    CountUpsert(target.ExecuteCounted(one, &info), info, counts);
  }
}

}  // namespace

RowChange CollectRows(SqlSession& source, const TableShape& table, const std::vector<KeyGroup>& groups,
                      const char16_t* lock, const std::vector<std::pair<std::u16string, std::u16string>>& moved) {
  RowChange change;
  std::vector<std::vector<CQVVariant>> rows;
  const std::u16string columns = table.keyText + u", " + table.selectList;
  for (const KeyGroup& group : groups) {
    std::vector<std::vector<CQVVariant>> part =
        source.Query(qv::Format(kSelectRows, columns.c_str(), table.quoted.c_str(),
                                KeysCondition(table.keyColumns, group.keys).c_str()) +
                     lock);
    if (rows.empty())
      rows = std::move(part);
    else
      rows.insert(rows.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  // The values as literals: their key texts, and the values of each row, a share of the rows
  // per thread (a thousand rows of a few columns take milliseconds).
  std::vector<std::u16string> texts(rows.size());
  std::vector<std::vector<std::u16string>> literals(rows.size());
  const auto convert = [&](size_t from, size_t to) {
    for (size_t r = from; r < to; ++r) {
      texts[r] = TextOf(rows[r][0]);
      literals[r].resize(rows[r].size() - 1);
      for (size_t i = 1; i < rows[r].size(); ++i) qv::AppendValueLiteral(rows[r][i], literals[r][i - 1]);
    }
  };
  const size_t parts = std::min<size_t>(kConvertThreads, rows.size() / kRowsPerConvertThread + 1);
  std::vector<std::thread> threads;
  for (size_t p = 1; p < parts; ++p)
    threads.emplace_back(convert, rows.size() * p / parts, rows.size() * (p + 1) / parts);
  convert(0, rows.size() / parts);
  for (auto& thread : threads) thread.join();
  std::unordered_map<std::u16string, std::vector<std::u16string>> found;
  found.reserve(rows.size());
  std::vector<std::u16string> order;
  order.reserve(rows.size());
  for (size_t r = 0; r < rows.size(); ++r)
    if (found.emplace(texts[r], std::move(literals[r])).second) order.push_back(std::move(texts[r]));
  std::unordered_set<std::u16string> movedFrom;
  for (const auto& [src, dest] : moved) {
    const auto at = found.find(src);
    if (at == found.end() || found.count(dest) || !movedFrom.insert(dest).second) continue;
    // A row holding an ENUM's error value is deleted at the old key instead, and its upsert
    // below, alone and checked, writes it at the new one: the same rows as a move.
    if (HoldsErrorValue(table, at->second)) {
      change.deletes.push_back(qv::Format(
          kDelete, table.quoted.c_str(), KeyCondition(table.keyColumns, ParseKeyText(dest, table.keyColumns)).c_str()));
      continue;
    }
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
    // A row holding an ENUM's error value (read as '', which no member of the column is) goes
    // alone.
    if (HoldsErrorValue(table, values)) {
      EnumErrorValues::Statement errorValue;
      for (const size_t p : table.errorValueColumns)
        if (values[p] == kEmptyText) errorValue.columns.insert(qv::Utf16ToUtf8(table.columns[p]));
      errorValue.table = table.quoted;
      errorValue.values = u" (" + table.columnList + u") VALUES " + row;
      errorValue.tail = table.upsertTail;
      RowChange::Upsert alone;
      alone.statement = errorValue.Text();
      alone.rows.push_back(std::move(row));
      alone.values.push_back(std::move(values));
      alone.errorValue = std::move(errorValue);
      change.upserts.push_back(std::move(alone));
      continue;
    }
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
        if (change.upserts[i].errorValue) continue;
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
  for (const RowChange::Upsert& upsert : change.upserts) {
    if (!upsert.errorValue) continue;
    std::string refusal;
    long long written = 0;
    bool taken = false;
    first.Execute(u"START TRANSACTION");
    try {
      taken = EnumErrorValues::Write(first, *upsert.errorValue, true, refusal, &written);
    } catch (...) {
      try {
        first.Execute(u"ROLLBACK");
      } catch (...) {
      }
      throw;
    }
    first.Execute(taken ? u"COMMIT" : u"ROLLBACK");
    if (!taken)
      throw ToolError("table " + qv::Utf16ToUtf8(table.name) + ": the row " + KeyOf(table, upsert.values.front()) +
                      " was refused: " + refusal);
    CountUpsert(written, "", counts);
    for (const std::string& column : upsert.errorValue->columns) ++counts.errorValues[qv::Utf8ToUtf16(column)];
  }
  return counts;
}

void PrintRows(const RowChange& change) {
  for (const auto& statement : change.deletes) std::cout << qv::Utf16ToUtf8(statement) << ";\n";
  for (const auto& move : change.moves) std::cout << qv::Utf16ToUtf8(move.update) << ";\n";
  for (const auto& upsert : change.upserts) std::cout << qv::Utf16ToUtf8(upsert.statement) << ";\n";
}

std::vector<std::u16string> UniqueHolders(SqlSession& target, const TableShape& table, const RowChange& change,
                                          const std::unordered_set<std::u16string>& keys) {
  std::vector<std::u16string> holders;
  if (table.uniques.empty()) return holders;
  std::u16string condition;
  size_t terms = 0;
  const auto flush = [&] {
    if (condition.empty()) return;
    for (const auto& row :
         target.Query(qv::Format(kSelectRows, table.keyText.c_str(), table.quoted.c_str(), condition.c_str())))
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

}  // namespace qvsync
