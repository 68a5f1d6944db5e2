#include "tools/qvconvert/transfer.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/database_info.h"
#include "core/foreign_key_info.h"
#include "core/recordset.h"
#include "core/table.h"
#include "core/table_info.h"
#include "core/table_set.h"
#include "core/text.h"
#include "engine/exception.h"
#include "tools/qvconvert/check_constraints.h"
#include "tools/qvconvert/interrupt.h"
#include "tools/qvconvert/mysql_structure.h"
#include "tools/qvconvert/progress.h"
#include "tools/qvconvert/side_error.h"
#include "tools/qvconvert/source.h"
#include "tools/qvconvert/target.h"
#include "tools/qvconvert/tool_error.h"

namespace {

// Copies the rows of one table through the session's row cursor in bulks of `bulk` rows.
void CopyRows(TargetSession& session, Source& source, CQVTableInfo* from, CQVTableInfo* to, int bulk, int chunk,
              Progress& progress, const std::atomic<bool>& stop) {
  EngineObject<CQVTable> table = session.NewTable();
  table->Create(session.GetTableSet(), to->GetName(), u"", 0);
  EngineObject<CQVRecordset> cursor = session.NewRecordset();
  cursor->SetQuantizationParameters(static_cast<unsigned>(chunk));
  cursor->Create(table.get(), nullptr, 0);
  std::unique_ptr<RowReader> reader = source.OpenRows(from);

  const size_t columns = static_cast<size_t>(from->GetFieldCount());
  std::vector<std::vector<CQVVariant>> rows(static_cast<size_t>(bulk), std::vector<CQVVariant>(columns));
  std::vector<CQVVariant> read;
  std::vector<CQVVariant> written(columns);
  bool more = true;
  while (more && !stop) {
    size_t count = 0;
    long long bytes = 0;
    std::vector<CQVVariant*> entries;
    for (; count < rows.size(); ++count) {
      if (!reader->Next(read)) {
        more = false;
        break;
      }
      // The values this row held in the previous bulk (written by now) go back to the reader
      // with `read`, which writes the next row into their buffers instead of new ones; the
      // row starts again from the emptied values of the last read.
      std::vector<CQVVariant>& row = rows[count];
      row.swap(written);
      cursor->AddBulk(row.data());
      for (size_t i = 0; i < columns; ++i) {
        bytes += read[i].GetLength();
        row[i] = std::move(read[i]);
      }
      read.swap(written);
      entries.push_back(row.data());
    }
    if (count == 0) break;
    cursor->SetEntries(entries);
    const int written = cursor->Update(1);
    cursor->ClearEntries();
    if (written != 1) throw ToolError("writing rows of table \"" + qv::Utf16ToUtf8(to->GetName()) + "\" failed");
    progress.AddRows(static_cast<long long>(count), bytes);
  }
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

// Runs one structure step of a table; a failure names the side and the table.
template <class Step>
void OnTable(const std::string& side, const std::u16string& table, int timeout, Step step) {
  try {
    step();
  } catch (...) {
    RethrowNamed(side, qv::Utf16ToUtf8(table), timeout);
  }
}

// What a copy stopped by a signal leaves behind, table by table (0 not begun, 1 begun, 2 done).
std::string InterruptReport(const Options& options, MySQLStructure& structure, const std::vector<std::atomic<int>>& state) {
  if (options.command == Options::Command::Dump)
    return "interrupted: the dump was not written" +
           (options.toStdout ? std::string(" (standard output holds a part of it)")
                             : " (" + options.outputFile + " is as it was)");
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

void Transfer::Run() {
  CQVDatabaseInfo* description = source_.Describe(options_.tables);
  MySQLStructure structure(description, source_.IsMySQL());
  const int tableCount = structure.GetTableCount();
  const std::vector<int> order = structure.DependencyOrder();

  const bool show = !options_.quiet && (options_.progress || isatty(STDERR_FILENO));
  // The total only serves the progress line; counting a large table takes the server a while.
  long long totalRows = 0;
  if (!options_.noData && show)
    for (int t = 0; t < tableCount; ++t) totalRows += source_.CountRows(description->GetTable(t));
  Progress progress(show, tableCount, totalRows);

  CQVTableSet* tableSet = target_.GetMainSession().GetTableSet();
  // Copy state of each table for the report of an interrupted run: 1 begun, 2 done. The
  // watchdog of Interrupt may read it from its own thread.
  std::vector<std::atomic<int>> state(static_cast<size_t>(tableCount));
  Interrupt::SetReporter([&] { return InterruptReport(options_, structure, state) + " (stopped without waiting for the server)"; });
  struct ReporterReset {
    ~ReporterReset() { Interrupt::SetReporter(nullptr); }
  } reporterReset;
  if (Interrupt::Requested()) throw Interrupted(InterruptReport(options_, structure, state));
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
    const std::string side = target_.GetSideName();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
      if (existing[static_cast<size_t>(*it)] || (options_.overwrite && target_.IsScript())) {
        const std::u16string name = structure.GetTable(*it)->GetName();
        OnTable(side, name, options_.timeout, [&] { tableSet->RemoveTable(name, 0); });
      }
    for (int t : order)
      OnTable(side, structure.GetTable(t)->GetName(), options_.timeout, [&] { tableSet->AddTableEx(structure.GetTable(t), 0); });
  }

  if (!options_.noData) {
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    std::mutex failureLock;
    SourceSide rows(source_, options_.timeout);
    auto work = [&](TargetSession& session) {
      std::string table;
      try {
        for (int i = next++; i < tableCount && !stop; i = next++) {
          const int t = order[static_cast<size_t>(i)];
          table = qv::Utf16ToUtf8(structure.GetTable(t)->GetName());
          state[static_cast<size_t>(t)] = 1;
          CopyRows(session, rows, description->GetTable(t), structure.GetTable(t), options_.bulk, options_.chunk,
                   progress, stop);
          // A copy that returned because the run stops may have left rows out.
          if (!stop) state[static_cast<size_t>(t)] = 2;
          progress.TableDone();
        }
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
      }
    };
    // A signal stops the copy between two bulks of rows.
    std::atomic<bool> copying{true};
    std::thread watcher([&] {
      while (copying && !stop) {
        if (Interrupt::Requested()) stop = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    std::vector<std::unique_ptr<TargetSession>> sessions;
    const int jobs = std::min(options_.jobs, tableCount);
    for (int j = 1; j < jobs; ++j) {
      std::unique_ptr<TargetSession> session = target_.NewSession();
      if (!session) break;
      sessions.push_back(std::move(session));
    }
    std::vector<std::thread> threads;
    for (auto& session : sessions) threads.emplace_back(work, std::ref(*session));
    work(target_.GetMainSession());
    for (std::thread& thread : threads) thread.join();
    copying = false;
    watcher.join();
    progress.Finish();
    if (Interrupt::Requested()) throw Interrupted(InterruptReport(options_, structure, state));
    if (failure) std::rethrow_exception(failure);
  } else {
    for (std::atomic<int>& s : state) s = 2;
  }
  if (Interrupt::Requested()) throw Interrupted(InterruptReport(options_, structure, state));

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
    // CHECK constraints after the rows, as the foreign keys: a row is checked once.
    for (const Source::Check& check : source_.GetChecks())
      for (int t = 0; t < tableCount; ++t)
        if (qv::EqualsNoCase(description->GetTable(t)->GetName(), check.table))
          OnTable(target_.GetSideName(), structure.GetTable(t)->GetName(), options_.timeout, [&] {
            target_.AddStatement(AddCheckStatement(structure.GetTable(t)->GetName(), check.name, check.condition));
          });
  }

  if (!options_.noStructure)
    for (const Source::View& view : ViewOrder(source_.GetViews())) {
      if (view.query)
        target_.AddView(view);
      else
        std::fprintf(stderr, "qvconvert: warning: view \"%s\" is no MySQL view; left out\n", view.name.c_str());
    }

  if (Interrupt::Requested()) throw Interrupted(InterruptReport(options_, structure, state));
  try {
    target_.Finish();
  } catch (const CQVException&) {
    RethrowNamed(target_.GetSideName(), "", options_.timeout);
  }
  if (!options_.quiet)
    progress.PrintSummary(options_.command == Options::Command::Dump ? "dumped" : "copied",
                        options_.command == Options::Command::Dump ? target_.GetBytesWritten() : progress.GetBytes());
}
