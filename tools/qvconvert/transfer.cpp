#include "tools/qvconvert/transfer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/database_info.h"
#include "core/field_info.h"
#include "base/format.h"
#include "core/foreign_key_info.h"
#include "core/index_info.h"
#include "core/recordset.h"
#include "core/table.h"
#include "core/table_info.h"
#include "core/table_set.h"
#include "base/error_numbers.h"
#include "base/text.h"
#include "engine/exception.h"
#include "mysql/row_layout.h"
#include "mysql/value_literal.h"
#include "mysql/name_quoting.h"
#include "engine/exception.h"
#include "tools/qvconvert/check_constraints.h"
#include "tools/qvconvert/collation_choice.h"
#include "tools/qvconvert/interrupt.h"
#include "tools/qvconvert/deferred_indexes.h"
#include "tools/qvconvert/folded_names.h"
#include "tools/qvconvert/dump_part_spooler.h"
#include "tools/qvconvert/script_row_writer.h"
#include "tools/qvconvert/dump_target.h"
#include "tools/qvconvert/enum_error_values.h"
#include "tools/qvconvert/live_target.h"
#include "tools/qvconvert/local_infile_loader.h"
#include "tools/qvconvert/mysql_structure.h"
#include "tools/qvconvert/ordered_row_reads.h"
#include "tools/qvconvert/parallel_table_writer.h"
#include "tools/qvconvert/progress.h"
#include "tools/qvconvert/row_rejects.h"
#include "tools/qvconvert/running_queries.h"
#include "tools/qvconvert/side_error.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/source.h"
#include "tools/qvconvert/staged_tables.h"
#include "tools/qvconvert/strict_check.h"
#include "tools/qvconvert/table_amendments.h"
#include "tools/qvconvert/target.h"
#include "tools/qvconvert/target_names.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/warnings.h"
#include "tools/qvconvert/writer_pool.h"

namespace {

// The server's "Deadlock found when trying to get lock", and how often an object is tried.
constexpr int kDeadlock = 1213;
constexpr int kDeadlockAttempts = 3;

}  // namespace

namespace {

// The bytes a row takes in a statement, about: its values and a few bytes for each.
long long RowBytes(const std::vector<CQVVariant>& row) {
  long long bytes = 0;
  for (const CQVVariant& value : row) bytes += static_cast<long long>(value.GetLength()) + 16;
  return bytes;
}

// "(a=1, b='x')": the key of a row (every column for a table without one), for messages.
std::string KeyText(CQVTableInfo* table, const std::vector<CQVVariant>& row) {
  const qv::MySQLRowLayout layout = qv::MakeMySQLRowLayout(*table);
  std::vector<int> columns = layout.keyColumns;
  if (columns.empty())
    for (size_t i = 0; i < row.size() && i < layout.columns.size(); ++i) columns.push_back(static_cast<int>(i));
  std::string text = "(";
  for (size_t k = 0; k < columns.size(); ++k) {
    const size_t p = static_cast<size_t>(columns[k]);
    if (p >= row.size() || p >= layout.columns.size()) continue;
    std::string value = row[p].IsNull() ? "NULL" : qv::Utf16ToUtf8(qv::ValueLiteral(row[p]));
    if (value.size() > 40) value = value.substr(0, 40) + "...";
    text += (k ? ", " : "") + qv::Utf16ToUtf8(layout.columns[p].name) + "=" + value;
  }
  return text + ")";
}

// The rows of `reader`, which hands them out as text, into a script in statements of at most
// `bulk` rows and about the target's bytes, cut as the rows of values are cut below.
void CopyRowsAsText(RowReader& reader, ScriptRowWriter& script, size_t bulk, const Target::StatementSize& size,
                    Progress& progress, const std::atomic<bool>& stop) {
  std::string_view text;
  long long weight = 0;
  // The row read last and not yet written: the first of the next statement.
  bool held = reader.NextText(text, weight);
  auto alone = [&] { return !text.empty() && text[0] == ScriptRowWriter::kAloneMark; };
  while (held && !stop) {
    size_t count = 0;
    long long bytes = 0;
    // A row holding an ENUM's error value is a statement of its own.
    if (alone()) {
      script.WriteAlone(text.substr(1));
      progress.AddRows(1, weight);
      held = reader.NextText(text, weight);
      continue;
    }
    // The groups go straight into the script's buffer: a large row is not held twice.
    script.Write([&](std::string& out) {
      for (;;) {
        if (count) out += ',';
        out.append(text);
        bytes += weight;
        ++count;
        held = reader.NextText(text, weight);
        if (!held || alone() || count >= bulk || (size.bulkBytes > 0 && bytes + weight > size.bulkBytes)) break;
      }
    });
    progress.AddRows(static_cast<long long>(count), bytes);
  }
}

// The same statements from rows read in order, moved run by run: the rows of one statement that
// lie one after the other in a batch go into it at once.
void CopyRunsAsText(OrderedRowReads::TableRows& rows, ScriptRowWriter& script, size_t bulk,
                    const Target::StatementSize& size, Progress& progress, const std::atomic<bool>& stop) {
  std::string_view text;
  long long weight = 0;
  constexpr long long kNoLimit = std::numeric_limits<long long>::max();
  while (!stop && rows.Peek(text, weight)) {
    // A row holding an ENUM's error value is a statement of its own.
    if (text[0] == ScriptRowWriter::kAloneMark) {
      rows.Take(1);
      script.WriteAlone(text.substr(1));
      progress.AddRows(1, weight);
      continue;
    }
    size_t count = 0;
    long long bytes = 0;
    script.Write([&](std::string& out) {
      for (;;) {
        long long runWeight = 0;
        const size_t run = rows.Run(bulk - count, size.bulkBytes > 0 ? size.bulkBytes - bytes : kNoLimit, count == 0,
                                    ScriptRowWriter::kAloneMark, runWeight);
        if (run == 0) break;
        if (count) out += ',';
        const std::string_view taken = rows.Take(run);
        out.append(taken.data(), taken.size());
        count += run;
        bytes += runWeight;
        // The statement may go on in the next batch.
        if (count >= bulk || !rows.Peek(text, weight)) break;
      }
    });
    progress.AddRows(static_cast<long long>(count), bytes);
  }
}

// The rows of the tables `from` into a script (their tables `to` in it), table after table,
// read ahead in the script's order by the readers of `parts`: the script is the one of
// CopyRows with the rows as text, table by table. `state(i, s)` marks table i begun (1) and
// done (2); a failure names its table through `name`.
void DumpRowsInOrder(std::unique_ptr<PartedRows> parts, TargetSession& script, const std::vector<CQVTableInfo*>& from,
                     const std::vector<CQVTableInfo*>& to, size_t bulk, const Target::StatementSize& size,
                     Progress& progress, const std::atomic<bool>& stop, const std::function<void(size_t, int)>& state,
                     std::string& name) {
  std::vector<std::unique_ptr<ScriptRowWriter>> writers;
  std::vector<RowTextMaker> makers;
  for (size_t i = 0; i < to.size(); ++i) {
    name = qv::Utf16ToUtf8(to[i]->GetName());
    std::unique_ptr<ScriptRowWriter> writer = ScriptRowWriter::Open(script, to[i]->GetName());
    if (!writer) throw ToolError("the target is no script");
    const EnumErrorValues errorValues(from[i]);
    writer->SetErrorValueColumns(errorValues.GetColumns(), errorValues.GetNames());
    // The readers turn rows into text before the script reaches their table.
    writer->Prepare();
    makers.push_back(writer->TextMaker());
    writers.push_back(std::move(writer));
  }
  name.clear();
  // Gone before the writers, whose rules its readers use.
  OrderedRowReads reads(std::move(parts), std::move(makers));
  for (size_t i = 0; i < to.size() && !stop; ++i) {
    name = qv::Utf16ToUtf8(to[i]->GetName());
    state(i, 1);
    writers[i]->Start();
    CopyRunsAsText(reads.Table(i), *writers[i], bulk, size, progress, stop);
    writers[i]->WarnErrorValues();
    // A copy that returned because the run stops may have left rows out.
    if (!stop) state(i, 2);
    progress.TableDone();
  }
}

constexpr char16_t kEngineWithoutTransactions[] =
    u"SELECT t.ENGINE FROM information_schema.TABLES t JOIN information_schema.ENGINES e ON e.ENGINE = t.ENGINE "
    u"WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_NAME = '%s' AND e.TRANSACTIONS <> 'YES'";

// The engine of a target table without transactions (MyISAM, say), empty for one with them or
// where the server cannot say.
std::string EngineWithoutTransactions(CQVDatabaseConnection* connection, const std::u16string& table) {
  try {
    const auto rows =
        SqlSession(connection).Query(qv::Format(kEngineWithoutTransactions, qv::QuoteInString(table).c_str()));
    return rows.size() == 1 && rows[0].size() == 1 ? qv::Utf16ToUtf8(TextOf(rows[0][0])) : std::string();
  } catch (const CQVException&) {
    return {};
  }
}

// Copies the rows of one table in bulks of at most `bulk` rows and about the target's bytes per
// statement, written over up to `writers` sessions of the pool while the next rows are read;
// with `rejects`, rows the target refuses go to the reject file. The rows go into the target's
// table `written` (`to`'s own name, or the name the run made it under); messages name `to`.
void CopyRows(WriterPool& pool, size_t writers, Source& source, CQVTableInfo* from, CQVTableInfo* to,
              const std::u16string& written, int bulk, int chunk, const Target::StatementSize& size, Progress& progress,
              const std::atomic<bool>& stop, RowRejects* rejects, bool newTable, bool deferIndexes, bool gatherBulks) {
  const size_t columns = static_cast<size_t>(from->GetFieldCount());
  ParallelTableWriter::Limits limits;
  limits.bulkRows = static_cast<size_t>(bulk);
  limits.columns = columns;
  limits.chunk = chunk;
  // Rows of a table without a unique key keep their order: one writer.
  const qv::MySQLRowLayout layout = qv::MakeMySQLRowLayout(*to);
  limits.writers = layout.keyUnique && !layout.keyColumns.empty() ? writers : 1;
  limits.table = to;
  bool secondaryUnique = false;
  for (int i = 0; i < to->GetIndexCount(); ++i)
    secondaryUnique = secondaryUnique || (to->GetIndex(i)->GetUnique() && !to->GetIndex(i)->GetPrimaryKey());
  // With --on-error skip a refused row must roll back only itself: the unique checks stay.
  limits.uncheckedTable = newTable && !secondaryUnique && !rejects;
  limits.rejects = rejects;
  limits.gatherBulks = gatherBulks;
  // The plain indexes of a table the run made come after its rows.
  std::unique_ptr<DeferredIndexes> deferred;
  auto onConnection = [&](const std::function<void(CQVDatabaseConnection*)>& step) {
    TargetSession* session = pool.Take();
    try {
      if (auto* live = dynamic_cast<LiveSession*>(session)) step(live->GetConnection());
    } catch (...) {
      pool.Give(session);
      throw;
    }
    pool.Give(session);
  };
  // A refused statement leaves rows behind in a table without transactions: the writers say so.
  onConnection([&](CQVDatabaseConnection* connection) {
    limits.engineWithoutTransactions = EngineWithoutTransactions(connection, written);
  });
  // Its statements lock the whole table anyway: one writer, which keeps count of what it wrote.
  if (!limits.engineWithoutTransactions.empty()) limits.writers = 1;
  // Each statement that loads a table with an AUTO_INCREMENT column holds the table's AUTO-INC
  // lock to its end, so writers side by side only take turns: one statement of all the rows of
  // a new table goes faster. Where it fails its rows are read once more, so only from a source
  // that can.
  const size_t unstreamedWriters = limits.writers;
  bool autoIncrement = false;
  for (const qv::MySQLRowColumn& column : layout.columns) autoIncrement = autoIncrement || column.autoIncrement;
  limits.streamed = limits.uncheckedTable && autoIncrement && gatherBulks && limits.engineWithoutTransactions.empty() &&
                    source.RereadsRows();
  // Only where the target takes LOAD DATA LOCAL (INSERTs side by side overlap a little).
  if (limits.streamed) {
    TargetSession* session = pool.Take();
    auto* live = dynamic_cast<LiveSession*>(session);
    try {
      limits.streamed = live && LocalInfileLoader::Make(*live, *to, written) != nullptr;
    } catch (...) {
      pool.Give(session);
      throw;
    }
    pool.Give(session);
  }
  if (limits.streamed) limits.writers = 1;
  if (deferIndexes)
    onConnection([&](CQVDatabaseConnection* connection) { deferred = DeferredIndexes::Drop(connection, written); });
  auto restore = [&] {
    if (deferred) onConnection([&](CQVDatabaseConnection* connection) { deferred->Restore(connection); });
  };
  auto copy = [&] {
    // Rows for a script become text on the threads that read them (the reader outlives no
    // script writer whose rules it uses).
    std::unique_ptr<ScriptRowWriter> script;
    std::unique_ptr<RowReader> reader;
    if (size.mostRowBytes <= 0 && !rejects) {
      TargetSession* session = pool.Take();
      struct Giving {
        WriterPool& pool;
        TargetSession* session;
        ~Giving() { pool.Give(session); }
      } giving{pool, session};
      script = ScriptRowWriter::Open(*session, to->GetName());
      if (script) {
        reader = source.OpenRows(from);
        const EnumErrorValues errorValues(from);
        script->SetErrorValueColumns(errorValues.GetColumns(), errorValues.GetNames());
        if (reader->SetRowText(script->TextMaker())) {
          script->Start();
          CopyRowsAsText(*reader, *script, static_cast<size_t>(bulk), size, progress, stop);
          reader.reset();
          script->WarnErrorValues();
          return;
        }
      }
    }
    ParallelTableWriter writer(pool, written, limits, progress);
    if (!reader) reader = source.OpenRows(from);
    // Rows holding an ENUM's error value go in bulks of their own, written apart.
    EnumErrorValues errorValues(from);

    std::vector<CQVVariant> read;
    bool more = true;
    // A row read that did not fit into the bulk before: the first of the next one.
    bool held = false;
    while (more && !stop) {
      ParallelTableWriter::Bulk& rows = writer.NextBulk();
      size_t count = 0;
      long long bytes = 0;
      for (; count < rows.rows.size(); ++count) {
        if (!held && !reader->Next(read)) {
          more = false;
          break;
        }
        held = false;
        const long long rowBytes = RowBytes(read);
        if (size.mostRowBytes > 0 && rowBytes > size.mostRowBytes)
          throw ToolError("table \"" + qv::Utf16ToUtf8(to->GetName()) + "\": the row " + KeyText(from, read) +
                          " takes " + std::to_string(rowBytes) +
                          " bytes, more than the target accepts in one statement (" +
                          std::to_string(size.mostRowBytes) + " bytes; its max_allowed_packet)");
        if (count > 0 && size.bulkBytes > 0 && bytes + rowBytes > size.bulkBytes) {
          held = true;
          break;
        }
        const bool errorValue = errorValues.Holds(read);
        if (errorValue && count > 0) {
          held = true;
          break;
        }
        // The row goes into the bulk; the values its place held there (written by now) go back
        // to the reader, which writes the next row into their buffers instead of new ones.
        rows.rows[count].swap(read);
        bytes += rowBytes;
        if (errorValue) {
          errorValues.Count(rows.rows[count]);
          rows.enumErrorValue = true;
          ++count;
          break;
        }
      }
      if (count == 0) break;
      rows.count = count;
      rows.bytes = bytes;
      writer.Send();
    }
    writer.Finish(stop);
    errorValues.Warn(to->GetName());
  };
  try {
    try {
      copy();
    } catch (const ParallelTableWriter::StreamRefused&) {
      // A run that stops (its statement may have been killed) writes no more.
      if (stop) throw;
      // Nothing of the statement stayed: the rows go again, the way of a table not streamed.
      limits.streamed = false;
      limits.writers = unstreamedWriters;
      copy();
    }
  } catch (...) {
    // The rows failed: the table gets its indexes back where it still can.
    try {
      restore();
    } catch (...) {
    }
    throw;
  }
  restore();
}

// Views that read other views come after them: a view goes after every view whose quoted
// name its statement holds.
std::vector<Source::View> ViewOrder(std::vector<Source::View> views) {
  std::vector<Source::View> order;
  std::vector<int> state(views.size(), 0);
  std::function<void(size_t)> visit = [&](size_t v) {
    if (state[v]) return;
    state[v] = 1;
    for (size_t other = 0; other < views.size(); ++other) {
      if (other == v) continue;
      std::string quoted = "`";
      for (char c : views[other].name) quoted += c == '`' ? std::string("``") : std::string(1, c);
      quoted += "`";
      const std::string& statement = views[v].statement;
      // The view's own name opens its statement; only mentions after it count.
      if (statement.find(quoted, statement.find(" AS ")) != std::string::npos) visit(other);
    }
    state[v] = 2;
    order.push_back(views[v]);
  };
  for (size_t v = 0; v < views.size(); ++v) visit(v);
  return order;
}

// The same order for the source's own view statements.
std::vector<const SchemaObject*> ViewOrder(const std::vector<const SchemaObject*>& views) {
  std::vector<const SchemaObject*> order;
  std::vector<int> state(views.size(), 0);
  std::function<void(size_t)> visit = [&](size_t v) {
    if (state[v]) return;
    state[v] = 1;
    const std::u16string& statement = views[v]->statement;
    for (size_t other = 0; other < views.size(); ++other) {
      if (other == v) continue;
      const std::u16string quoted = u"`" + qv::QuoteName(views[other]->name) + u"`";
      if (statement.find(quoted, statement.find(u" AS ")) != std::u16string::npos) visit(other);
    }
    state[v] = 2;
    order.push_back(views[v]);
  };
  for (size_t v = 0; v < views.size(); ++v) visit(v);
  return order;
}

constexpr char16_t kRenameColumn[] = u"ALTER TABLE `%s` RENAME COLUMN `%s` TO `%s`";

std::u16string DropStatement(const SchemaObject& object) {
  const std::string kind = KindWord(object.kind);
  std::u16string word;
  for (char c : kind) word += static_cast<char16_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return u"DROP " + word + u" IF EXISTS `" + qv::QuoteName(object.name) + u"`";
}

// Runs one structure step of a table; a failure names the side and the table.
template <class Step>
void OnTable(const std::string& side, const std::u16string& table, int timeout, Step step) {
  try {
    step();
  } catch (...) {
    RethrowNamed(side, qv::Utf16ToUtf8(table), timeout);
  }
}

// What a dump stopped by a signal leaves behind: never a script that looks whole.
std::string DumpInterruptReport(const Options& options) {
  return "interrupted: the dump was not written" + (options.toStdout
                                                        ? std::string(" (standard output holds a part of it)")
                                                        : " (" + options.outputFile + " is as it was)");
}

// What a copy stopped by a signal leaves behind, table by table (0 not begun, 1 begun, 2 done).
// Tables the run made under its own names and has not put in place are dropped again, unless
// the run ends without waiting for the server (`kept`): then they stay under those names.
std::string InterruptReport(const Options& options, MySQLStructure& structure,
                            const std::vector<std::atomic<int>>& state, const StagedTables* staged, bool kept = false) {
  if (options.command == Options::Command::Dump) return DumpInterruptReport(options);
  if (staged && !staged->IsInPlace()) {
    std::string tables, made;
    for (size_t t = 0; t < state.size(); ++t)
      tables += (tables.empty() ? "" : ", ") + qv::Utf16ToUtf8(structure.GetTable(static_cast<int>(t))->GetName());
    for (const std::u16string& name : staged->MadeNames()) made += (made.empty() ? "" : ", ") + qv::Utf16ToUtf8(name);
    std::string report = "interrupted before the copied tables were put in place: not copied: " +
                         (tables.empty() ? std::string("none") : tables) + "; the target's tables are as they were";
    if (kept && !made.empty()) report += "; the tables made for the copy stay as " + made + " (they may be dropped)";
    return report + " (run the copy again)";
  }
  std::string done, partial, untouched;
  for (size_t t = 0; t < state.size(); ++t) {
    std::string& list = state[t] == 2 ? done : state[t] == 1 ? partial : untouched;
    if (!list.empty()) list += ", ";
    list += qv::Utf16ToUtf8(structure.GetTable(static_cast<int>(t))->GetName());
  }
  std::string report = "interrupted: copied completely: " + (done.empty() ? "none" : done);
  if (!partial.empty()) report += "; part-copied: " + partial;
  if (!untouched.empty()) report += "; not copied: " + untouched;
  return report + " (run the copy again with --overwrite to complete it)";
}

}  // namespace

Transfer::Transfer(const Options& options, Source& source, Target& target)
    : options_(options), source_(source), target_(target) {}

Transfer::~Transfer() = default;

void Transfer::Run() {
  try {
    Steps();
  } catch (...) {
    auto* live = dynamic_cast<LiveTarget*>(&target_);
    if (!live || !staged_ || staged_->IsInPlace() || !staged_->Begun()) throw;
    // What the run made is dropped again: the target is as it was. A statement of the run
    // that the server still runs (the client gave up on it) would hold the tables.
    RunningQueries::StopAll();
    std::string left = staged_->Discard(live->GetConnection());
    if (!left.empty()) {
      // The run's session may be the one that failed.
      try {
        std::unique_ptr<TargetSession> fresh = target_.NewSession();
        if (auto* session = dynamic_cast<LiveSession*>(fresh.get())) left = staged_->Discard(session->GetConnection());
      } catch (...) {
      }
    }
    try {
      throw;
    } catch (const Interrupted& e) {
      if (left.empty()) throw;
      throw Interrupted(std::string(e.what()) + "; but " + left);
    } catch (const ToolError& e) {
      throw ToolError(std::string(e.what()) + (left.empty() ? " (nothing was put in place: the target's tables are "
                                                              "as they were)"
                                                            : " (nothing was put in place; " + left + ")"),
                      e.GetExitCode());
    } catch (const CQVException& e) {
      throw ToolError(ErrorLine(e) + (left.empty() ? " (nothing was put in place: the target's tables are as they were)"
                                                   : " (nothing was put in place; " + left + ")"));
    }
  }
}

void Transfer::Steps() {
  // Until the tables are known, a signal finds nothing written yet.
  Interrupt::SetReporter([&] {
    return options_.command == Options::Command::Dump ? DumpInterruptReport(options_)
                                                      : std::string("interrupted before the target was changed");
  });
  struct EarlyReporterReset {
    ~EarlyReporterReset() { Interrupt::SetReporter(nullptr); }
  } earlyReporterReset;
  CQVDatabaseInfo* description = source_.Describe(options_.tables);
  source_.GetRowConditions().RequireTables(description);
  // Names MySQL cannot hold end the run here, all of them named, before the target is touched.
  TargetNames::Refuse(TargetNames(options_.renames).Apply(description));
  MySqlObjects::Choice choice;
  choice.triggers = !options_.skipTriggers;
  choice.routines = !options_.skipRoutines;
  choice.events = !options_.skipEvents;
  // A MySQL source's own statements: its tables as the server writes them, and its objects.
  const MySqlObjects* objects = source_.ReadObjects(choice);
  // A collation of the source's statements that the target lacks (MySQL 8's _0900_ ones on
  // MariaDB) is written as the closest one it has; the warnings come before the strict check.
  auto* liveMain = objects && !target_.IsScript() ? dynamic_cast<LiveSession*>(&target_.GetMainSession()) : nullptr;
  const CollationChoice collations(liveMain ? CollationChoice::Read(liveMain->GetConnection())
                                            : std::vector<CollationChoice::Known>());
  if (objects && !collations.Empty()) {
    for (int t = 0; t < description->GetTableCount(); ++t)
      collations.Apply(objects->CreateTable(description->GetTable(t)->GetSrcName()),
                       "table `" + qv::Utf16ToUtf8(description->GetTable(t)->GetName()) + "`");
    for (const SchemaObject& object : objects->Objects()) {
      collations.Apply(object.statement, ObjectLabel(object));
      collations.ApplyName(object.collation, ObjectLabel(object));
    }
  }
  std::vector<Source::View> views;
  if (!objects && !options_.noStructure)
    for (const Source::View& view : ViewOrder(source_.GetViews())) {
      if (view.query)
        views.push_back(view);
      else
        Warnings::Add("view `" + view.name + "`", "left out: it is no MySQL view");
    }
  // A target that keeps table names in lower case changes every name with capitals.
  auto* targetMain = target_.IsScript() ? nullptr : dynamic_cast<LiveSession*>(&target_.GetMainSession());
  if (targetMain && !options_.noStructure && FoldedNames::Folds(targetMain->GetConnection())) {
    for (int t = 0; t < description->GetTableCount(); ++t)
      FoldedNames::Warn("table `" + qv::Utf16ToUtf8(description->GetTable(t)->GetName()) + "`",
                        description->GetTable(t)->GetName());
    if (objects)
      for (const SchemaObject& object : objects->Objects())
        if (object.kind == SchemaObject::Kind::View || object.kind == SchemaObject::Kind::Sequence)
          FoldedNames::Warn(ObjectLabel(object), object.name);
    for (const Source::View& view : views) FoldedNames::Warn("view `" + view.name + "`", qv::Utf8ToUtf16(view.name));
  }
  MySQLStructure structure(description, source_.IsMySQL());
  const int tableCount = structure.GetTableCount();
  const std::vector<int> order = structure.DependencyOrder();

  const bool show = !options_.quiet && (options_.progress || isatty(STDERR_FILENO));
  // The total only serves the progress line; counting a large table takes the server a while.
  long long totalRows = 0;
  if (!options_.noData && show)
    for (int t = 0; t < tableCount; ++t) totalRows += source_.CountRows(description->GetTable(t));
  Progress progress(show, tableCount, totalRows);
  // The readers are opened now, on one snapshot of the source, before the target is touched.
  if (!options_.noData) source_.PrepareReading(options_.jobs);

  // Every warning of the description and of opening the readers is in by now; with --strict
  // those the rows' values would give too, read up front.
  if (options_.strict && !options_.noData) source_.WarnOfValues();
  StrictCheck::AfterDescription(options_);

  auto* liveTarget = target_.IsScript() ? nullptr : dynamic_cast<LiveTarget*>(&target_);
  // Tables that a killed copy left under its own names are named, never dropped: they are
  // not this run's.
  if (liveTarget) StagedTables::WarnLeftovers(liveTarget->GetConnection());
  if (liveTarget && !options_.noStructure) staged_ = std::make_unique<StagedTables>(static_cast<size_t>(tableCount));

  // A source object the target refuses is named at the end, after everything else was made.
  std::vector<std::string> failed;
  // The sequences of those names the target held before the run (with --overwrite): a failed
  // run drops only the others it made.
  std::vector<std::u16string> heldSequences;
  auto create = [&](const SchemaObject& object) {
    SchemaObject written = object;
    written.statement = collations.Apply(object.statement, ObjectLabel(object));
    written.collation = collations.ApplyName(object.collation, ObjectLabel(object));
    const std::u16string definer = DefinerOf(object.statement);
    if (!definer.empty() && !target_.AllowsDefiner(definer)) {
      written.statement = WithCurrentUserDefiner(written.statement);
      Warnings::Add(ObjectLabel(object),
                    "its definer " + qv::Utf16ToUtf8(definer) +
                        " is written as CURRENT_USER: the target user may not name other definers");
    }
    // A sequence made before the tables goes again with them when the run fails, unless it
    // replaced one the target had.
    if (staged_ && object.kind == SchemaObject::Kind::Sequence &&
        std::find(heldSequences.begin(), heldSequences.end(), object.name) == heldSequences.end())
      staged_->MadeSequence(object.name);
    // The server may pick a CREATE as the victim of a deadlock with other sessions' DDL on its
    // dictionary; nothing of it was made, and it is run again.
    for (int attempt = 1;; ++attempt) {
      try {
        target_.AddObject(written);
      } catch (const CQVException& e) {
        if (attempt < kDeadlockAttempts && e.GetErrNumber() == EngineErrors::ServerError && e.GetErrCode() == kDeadlock)
          continue;
        failed.push_back(ObjectLabel(object) + " (" + qv::Utf16ToUtf8(e.GetErrMessage()) + ")");
      } catch (const std::exception& e) {
        failed.push_back(ObjectLabel(object) + " (" + e.what() + ")");
      }
      break;
    }
  };
  auto createKinds = [&](std::initializer_list<SchemaObject::Kind> kinds) {
    if (!objects || options_.noStructure) return;
    std::vector<const SchemaObject*> chosen;
    for (const SchemaObject& object : objects->Objects())
      if (std::find(kinds.begin(), kinds.end(), object.kind) != kinds.end()) chosen.push_back(&object);
    if (std::find(kinds.begin(), kinds.end(), SchemaObject::Kind::View) != kinds.end()) chosen = ViewOrder(chosen);
    for (const SchemaObject* object : chosen) create(*object);
  };

  CQVTableSet* tableSet = target_.GetMainSession().GetTableSet();
  // Copy state of each table for the report of an interrupted run: 1 begun, 2 done. The
  // watchdog of Interrupt may read it from its own thread.
  std::vector<std::atomic<int>> state(static_cast<size_t>(tableCount));
  Interrupt::SetReporter([&] {
    return InterruptReport(options_, structure, state, staged_.get(), true) +
           " (stopped without waiting for the server)";
  });
  struct ReporterReset {
    ~ReporterReset() { Interrupt::SetReporter(nullptr); }
  } reporterReset;
  if (Interrupt::Requested()) throw Interrupted(InterruptReport(options_, structure, state, staged_.get()));
  if (options_.noStructure)
    // The rows name every column of the tables the target holds already.
    for (int t = 0; t < tableCount; ++t) target_.UseExistingTable(structure.GetTable(t));
  // MERGE tables made under the run's own names: they carry no rows, and open only once the
  // tables their UNION names are in place.
  std::vector<char> rowless(static_cast<size_t>(tableCount), 0);
  if (!options_.noStructure) {
    // Every existing table is found before anything changes.
    std::vector<int> existing(static_cast<size_t>(tableCount), 0);
    for (int t = 0; t < tableCount; ++t) {
      const std::u16string name = structure.GetTable(t)->GetName();
      if (!target_.HasTable(name)) continue;
      if (!options_.overwrite)
        throw ToolError("table \"" + qv::Utf16ToUtf8(name) +
                        "\" already exists in the target (--overwrite drops and re-creates it)");
      existing[static_cast<size_t>(t)] = 1;
    }
    // An object the target holds already is found now too, not after the rows.
    if (objects && !options_.overwrite)
      for (const SchemaObject& object : objects->Objects())
        if (target_.HasObject(object))
          throw ToolError(ObjectLabel(object) + " already exists in the target (--overwrite drops and re-creates it)");
    const std::string side = target_.GetSideName();
    if (staged_) {
      for (int t = 0; t < tableCount; ++t)
        staged_->Add(static_cast<size_t>(t), structure.GetTable(t)->GetName(), existing[static_cast<size_t>(t)] != 0);
      staged_->RefuseOutsideReferences(liveTarget->GetConnection());
    }
    // The old objects go once the new tables are in place; a sequence before the tables, whose
    // columns may take its next value.
    if (objects && options_.overwrite)
      for (auto it = objects->Objects().rbegin(); it != objects->Objects().rend(); ++it)
        if (!staged_ || it->kind == SchemaObject::Kind::Sequence) {
          if (staged_ && target_.HasObject(*it)) heldSequences.push_back(it->name);
          target_.AddStatement(DropStatement(*it));
        }
    // The old tables of a live target stay until the new ones replace them.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
      if (!staged_ && (existing[static_cast<size_t>(*it)] || (options_.overwrite && target_.IsScript()))) {
        const std::u16string name = structure.GetTable(*it)->GetName();
        OnTable(side, name, options_.timeout, [&] { tableSet->RemoveTable(name, 0); });
      }
    // A column's default may take the next value of a sequence.
    createKinds({SchemaObject::Kind::Sequence});
    for (int t : order) {
      CQVTableInfo* table = structure.GetTable(t);
      CQVTableInfo* from = description->GetTable(t);
      const std::u16string statement = objects ? collations.Apply(objects->CreateTable(from->GetSrcName()),
                                                                  "table `" + qv::Utf16ToUtf8(from->GetName()) + "`")
                                               : u"";
      const std::u16string name = table->GetName();
      if (staged_ && statement.find(u"\n) ENGINE=MRG_MyISAM") != std::u16string::npos)
        rowless[static_cast<size_t>(t)] = 1;
      const std::u16string made = staged_ ? staged_->StagedName(static_cast<size_t>(t)) : from->GetName();
      if (staged_) staged_->Made(static_cast<size_t>(t));
      OnTable(side, name, options_.timeout, [&] {
        if (statement.empty()) {
          // The engine's statement names the table by its description: under the run's own
          // name for the while it is made.
          if (staged_) table->SetName(made);
          try {
            tableSet->AddTableEx(table, 0);
          } catch (...) {
            table->SetName(name);
            throw;
          }
          table->SetName(name);
          return;
        }
        // A table or column --rename names otherwise: the source's statement under the new
        // table name, then each renamed column renamed (indexes, checks and generated columns
        // follow a RENAME COLUMN).
        target_.AddTableStatement(table, WithTableName(statement, made));
        for (int c = 0; c < from->GetFieldCount(); ++c) {
          CQVFieldInfo* column = from->GetField(c);
          if (column->GetSrcName().empty() || column->GetSrcName() == column->GetName()) continue;
          target_.AddStatement(qv::Format(kRenameColumn, qv::QuoteName(made).c_str(),
                                          qv::QuoteName(column->GetSrcName()).c_str(),
                                          qv::QuoteName(column->GetName()).c_str()));
        }
      });
    }
    // Comments while the tables are empty: restating a column is then cheap.
    for (const Source::Comment& comment : source_.GetComments())
      for (int t = 0; t < tableCount; ++t)
        if (qv::EqualsNoCase(description->GetTable(t)->GetName(), comment.table)) {
          const std::u16string statement = CommentStatement(structure.GetTable(t), comment.column, comment.text);
          target_.AddStatement(staged_ ? WithTableName(statement, staged_->StagedName(static_cast<size_t>(t)))
                                       : statement);
        }
  }

  std::unique_ptr<RowRejects> rejects;
  // The parts of a script read on several threads. It lives until the run ends: what it still
  // does on its own thread (writing appended bytes back to the disk, removing the parts) goes
  // on beside the script's last statements, flush and rename.
  std::unique_ptr<DumpPartSpooler> spooler;
  if (!options_.noData) {
    const Target::StatementSize statementSize = target_.GetStatementSize();
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    SourceSide rows(source_, options_.timeout);
    if (options_.skipRefusedRows && !target_.IsScript()) rejects = std::make_unique<RowRejects>(options_.rejectFile);
    std::vector<std::unique_ptr<TargetSession>> sessions;
    // --jobs writer sessions in all: tables, and the key ranges of a table, share them.
    for (int j = 1; j < options_.jobs; ++j) {
      // A target that allows no more connections (the source's readers may take some of the
      // same user's) gets fewer jobs.
      std::unique_ptr<TargetSession> session;
      try {
        session = target_.NewSession();
      } catch (const CQVException&) {
        break;
      }
      if (!session) break;
      sessions.push_back(std::move(session));
    }
    std::vector<TargetSession*> writers{&target_.GetMainSession()};
    for (auto& session : sessions) writers.push_back(session.get());
    WriterPool pool(writers);
    // One reading thread per table at a time; a table gets its share of the writers.
    const int readers = std::max(1, std::min(static_cast<int>(writers.size()), tableCount));
    const size_t share = std::max<size_t>(1, writers.size() / static_cast<size_t>(readers));
    // Rows loaded into tables the run did not make (--no-structure) may arrive before the rows
    // they refer to, or beside rows of other sessions: their checks are off while they load.
    // So are they for the new tables of a MySQL source, whose keys the source has checked
    // (under the same definitions) and whose foreign keys come after the rows.
    const bool uncheckedLoad = options_.noStructure || (source_.IsMySQL() && !target_.IsScript());
    // A script read on several threads: each table's rows go to a part of their own, appended
    // to the script in order.
    DumpTarget* script =
        target_.IsScript() && options_.jobs > 1 && tableCount > 1 ? dynamic_cast<DumpTarget*>(&target_) : nullptr;
    // Where the source can, the readers read the tables' parts in the script's order and the
    // one writer writes them as they come: nothing waits on the disk.
    std::unique_ptr<PartedRows> parted;
    std::vector<CQVTableInfo*> partedFrom, partedTo;
    if (script) {
      for (int i = 0; i < tableCount; ++i) {
        partedFrom.push_back(description->GetTable(order[static_cast<size_t>(i)]));
        partedTo.push_back(structure.GetTable(order[static_cast<size_t>(i)]));
      }
      parted = rows.OpenPartedRows(partedFrom);
    }
    if (script && !parted)
      spooler = std::make_unique<DumpPartSpooler>(*script, options_.toStdout ? std::string("-") : options_.outputFile,
                                                  static_cast<size_t>(tableCount));
    auto work = [&]() {
      std::string table;
      try {
        for (int i = next++; i < tableCount && !stop; i = next++) {
          const int t = order[static_cast<size_t>(i)];
          table = qv::Utf16ToUtf8(structure.GetTable(t)->GetName());
          state[static_cast<size_t>(t)] = 1;
          if (spooler) {
            TargetSession& part = spooler->Open(static_cast<size_t>(i), structure.GetTable(t)->GetName());
            WriterPool own({&part});
            CopyRows(own, 1, rows, description->GetTable(t), structure.GetTable(t), structure.GetTable(t)->GetName(),
                     options_.bulk, options_.chunk, statementSize, progress, stop, nullptr, false, false, false);
            spooler->Done(static_cast<size_t>(i));
          } else if (!rowless[static_cast<size_t>(t)]) {
            CopyRows(pool, share, rows, description->GetTable(t), structure.GetTable(t),
                     staged_ ? staged_->StagedName(static_cast<size_t>(t)) : structure.GetTable(t)->GetName(),
                     options_.bulk, options_.chunk, statementSize, progress, stop, rejects.get(),
                     !uncheckedLoad && !target_.IsScript(), !options_.noStructure && !target_.IsScript(),
                     !options_.bulkGiven);
          }
          // A copy that returned because the run stops may have left rows out.
          if (!stop) state[static_cast<size_t>(t)] = 2;
          progress.TableDone();
        }
        // The parts of the tables not begun will not come.
        if (spooler && stop) spooler->Abandon();
      } catch (...) {
        std::exception_ptr named;
        try {
          RethrowNamed(target_.GetSideName(), table, options_.timeout);
        } catch (...) {
          named = std::current_exception();
        }
        std::lock_guard<std::mutex> guard(failureLock);
        if (!failure) failure = named;
        stop = true;
        if (spooler) spooler->Abandon();
      }
    };
    if (uncheckedLoad) {
      // A refused row must roll back only itself when refused rows are skipped.
      const bool keepUniqueChecks = rejects != nullptr;
      for (TargetSession* session : writers) session->SetLoadChecks(false, keepUniqueChecks);
    }
    // A signal stops the copy between two bulks of rows (started once nothing
    // before the joins below can throw). The watcher looks every 50 ms and ends as soon as the
    // rows are done: a run does not wait out its last look.
    bool copying = true;
    std::mutex copyingLock;
    std::condition_variable copyingDone;
    std::thread watcher([&] {
      std::unique_lock<std::mutex> guard(copyingLock);
      while (copying && !stop) {
        if (Interrupt::Requested()) stop = true;
        copyingDone.wait_for(guard, std::chrono::milliseconds(50), [&] { return !copying; });
      }
      if (stop && spooler) spooler->Abandon();
    });
    std::vector<std::thread> threads;
    if (parted) {
      std::string table;
      // The one thread that writes the script is the one the rows wait for: the disk's
      // write-back goes on beside it.
      struct WriteBack {
        DumpTarget& script;
        explicit WriteBack(DumpTarget& s) : script(s) { script.SetWriteBackBeside(true); }
        ~WriteBack() { script.SetWriteBackBeside(false); }
      } writeBack(*script);
      try {
        DumpRowsInOrder(
            std::move(parted), target_.GetMainSession(), partedFrom, partedTo, static_cast<size_t>(options_.bulk),
            statementSize, progress, stop, [&](size_t i, int s) { state[static_cast<size_t>(order[i])] = s; }, table);
      } catch (...) {
        std::exception_ptr named;
        try {
          RethrowNamed(target_.GetSideName(), table, options_.timeout);
        } catch (...) {
          named = std::current_exception();
        }
        failure = named;
        stop = true;
      }
    } else if (spooler) {
      for (int r = 0; r < std::min(options_.jobs, tableCount); ++r) threads.emplace_back(work);
      try {
        spooler->AppendAll();
      } catch (...) {
        std::lock_guard<std::mutex> guard(failureLock);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
    } else {
      for (int r = 1; r < readers; ++r) threads.emplace_back(work);
      work();
    }
    for (std::thread& thread : threads) thread.join();
    {
      std::lock_guard<std::mutex> guard(copyingLock);
      copying = false;
    }
    copyingDone.notify_all();
    watcher.join();
    if (uncheckedLoad && !failure)
      for (TargetSession* session : writers) session->SetLoadChecks(true);
    progress.Finish();
    if (Interrupt::Requested()) throw Interrupted(InterruptReport(options_, structure, state, staged_.get()));
    if (failure) std::rethrow_exception(failure);
  } else {
    for (std::atomic<int>& s : state) s = 2;
  }
  if (Interrupt::Requested()) throw Interrupted(InterruptReport(options_, structure, state, staged_.get()));

  if (staged_) {
    // Every row is in: the tables take their names in one statement, the old ones aside and
    // dropped. What follows is made under the final names.
    staged_->PutInPlace(liveTarget->GetConnection(), options_.timeout);
    if (objects && options_.overwrite)
      for (auto it = objects->Objects().rbegin(); it != objects->Objects().rend(); ++it)
        if (it->kind != SchemaObject::Kind::Sequence) target_.AddStatement(DropStatement(*it));
  }

  if (!options_.noStructure) {
    for (int t : order) {
      const std::vector<CQVForeignKeyInfo*>& keys = structure.GetForeignKeys(t);
      if (keys.empty()) continue;
      OnTable(target_.GetSideName(), structure.GetTable(t)->GetName(), options_.timeout, [&] {
        EngineObject<CQVTable> table = target_.GetMainSession().NewTable();
        table->Create(tableSet, structure.GetTable(t)->GetName(), u"", 0);
        for (CQVForeignKeyInfo* key : keys) target_.GetMainSession().AddForeignKey(table.get(), key);
      });
    }
  }

  if (!options_.noStructure) {
    for (const Source::AutoIncrement& next : source_.GetAutoIncrements())
      for (int t = 0; t < tableCount; ++t)
        if (qv::EqualsNoCase(description->GetTable(t)->GetName(), next.table))
          target_.AddStatement(AutoIncrementStatement(structure.GetTable(t)->GetName(), next.next));
  }

  if (!options_.noStructure && !objects) {
    // CHECK constraints after the rows, as the foreign keys: a row is checked once. (A MySQL
    // source's own CREATE TABLE holds them already.)
    // The source's own statements first: a CHECK may read a generated column they make.
    for (const std::u16string& statement : source_.GetFinalStatements()) target_.AddStatement(statement);
    for (const Source::Check& check : source_.GetChecks())
      for (int t = 0; t < tableCount; ++t)
        if (qv::EqualsNoCase(description->GetTable(t)->GetName(), check.table))
          OnTable(target_.GetSideName(), structure.GetTable(t)->GetName(), options_.timeout, [&] {
            target_.AddStatement(AddCheckStatement(structure.GetTable(t)->GetName(), check.name, check.condition));
          });
  }

  // The sequences' values as the source has them now that the rows are copied.
  if (objects && !options_.noStructure)
    for (const std::u16string& statement : source_.ReadSequenceValues()) target_.AddStatement(statement);
  for (const Source::View& view : views) target_.AddView(view);
  // Routines before the views that call them; triggers once the rows are in, so that they do
  // not act on the copy; events last.
  createKinds({SchemaObject::Kind::Function, SchemaObject::Kind::Procedure});
  createKinds({SchemaObject::Kind::View});
  createKinds({SchemaObject::Kind::Trigger});
  createKinds({SchemaObject::Kind::Event});
  if (!failed.empty()) {
    std::string list;
    for (const std::string& f : failed) list += (list.empty() ? "" : "; ") + f;
    throw ToolError("the target refused " + std::to_string(failed.size()) + " object(s), the rest is written: " + list);
  }

  if (Interrupt::Requested()) throw Interrupted(InterruptReport(options_, structure, state, staged_.get()));
  try {
    target_.Finish();
  } catch (const CQVException&) {
    RethrowNamed(target_.GetSideName(), "", options_.timeout);
  }
  if (!options_.quiet)
    progress.PrintSummary(options_.command == Options::Command::Dump ? "dumped" : "copied",
                          options_.command == Options::Command::Dump ? target_.GetBytesWritten() : progress.GetBytes());
  // Refused rows are a failure of the run, though the rest was copied.
  if (rejects && rejects->GetCount() > 0)
    throw ToolError(std::to_string(rejects->GetCount()) + " rows were refused by the target; they are in " +
                    rejects->GetPath() + " with the server's messages");
}
