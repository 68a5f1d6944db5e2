#include "tools/qvconvert/parallel_table_writer.h"

#include <algorithm>
#include <functional>
#include <string>

#include "core/recordset.h"
#include "core/table.h"
#include "core/table_info.h"
#include "base/error_numbers.h"
#include "base/format.h"
#include "base/text.h"
#include "engine/exception.h"
#include "mysql/name_quoting.h"
#include "tools/qvconvert/enum_error_values.h"
#include "tools/qvconvert/live_target.h"
#include "tools/qvconvert/local_infile_loader.h"
#include "tools/qvconvert/progress.h"
#include "tools/qvconvert/row_rejects.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/target.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/writer_pool.h"

namespace {

constexpr char16_t kBegin[] = u"START TRANSACTION";
constexpr char16_t kCommit[] = u"COMMIT";
constexpr char16_t kRollback[] = u"ROLLBACK";
// Times a transaction is written again after the server rolled it back.
constexpr int kRetries = 5;
// MySQL error numbers: the transaction was chosen as a deadlock victim, a lock wait timed out.
constexpr int kDeadlock = 1213;
constexpr int kLockWaitTimeout = 1205;
// A bulk of more bytes gives its values' buffers back once written.
constexpr long long kKeptBulkBytes = 1LL << 20;
constexpr size_t kValueCost = sizeof(CQVVariant) + 32;
// Bulks that wait for each writer at most.
constexpr size_t kWaitingPerWriter = 64;
// Bulks (by weight) gathered into one LOAD DATA statement.
constexpr long long kLoadWeight = 6LL << 20;
// The unique checks on while a refused statement's row is looked for (with them on, InnoDB
// undoes a refused statement alone), and back as the session had them.
constexpr char16_t kUniqueChecksOn[] =
    u"SET @qvconvert_unique_checks = @@SESSION.UNIQUE_CHECKS, SESSION UNIQUE_CHECKS = 1";
constexpr char16_t kUniqueChecksBack[] = u"SET SESSION UNIQUE_CHECKS = @qvconvert_unique_checks";

// A bulk whose statement the server refused in an open transaction, with the server's message.
struct RefusedBulk {
  const ParallelTableWriter::Bulk* bulk;
  std::string message;
};

}  // namespace

bool ParallelTableWriter::IsRetryable(const CQVException& error) {
  return error.GetErrNumber() == EngineErrors::ServerError &&
         (error.GetErrCode() == kDeadlock || error.GetErrCode() == kLockWaitTimeout);
}

ParallelTableWriter::ParallelTableWriter(WriterPool& pool, const std::u16string& table, const Limits& limits,
                                         Progress& progress)
    : pool_(pool), table_(table), limits_(limits), progress_(progress) {
  sessions_.push_back(pool_.Take());
  // A streamed table's one statement takes every row: further sessions would wait for it.
  while (sessions_.size() < limits_.writers && !limits_.streamed) {
    TargetSession* more = pool_.TryTake();
    if (!more) break;
    sessions_.push_back(more);
  }
  try {
    for (TargetSession* session : sessions_) threads_.emplace_back(&ParallelTableWriter::Write, this, session);
  } catch (...) {
    Stop();
    throw;
  }
  // No bulk goes before every writer has opened its cursor (which counts the table's rows): with
  // the checks off, InnoDB can hang a count of a table that another session loads in bulk.
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [&] { return opened_ == threads_.size(); });
}

ParallelTableWriter::~ParallelTableWriter() {
  if (!finished_) Stop();
}

void ParallelTableWriter::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  JoinWriters();
}

void ParallelTableWriter::JoinWriters() {
  changed_.notify_all();
  for (std::thread& thread : threads_)
    if (thread.joinable()) thread.join();
  for (TargetSession* session : sessions_) pool_.Give(session);
  sessions_.clear();
  finished_ = true;
}

ParallelTableWriter::Bulk& ParallelTableWriter::NextBulk() {
  if (!filling_) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!spare_.empty()) {
      filling_ = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  if (!filling_) {
    filling_ = std::make_unique<Bulk>();
    filling_->rows.assign(limits_.bulkRows, std::vector<CQVVariant>(limits_.columns));
  }
  filling_->count = 0;
  filling_->bytes = 0;
  filling_->enumErrorValue = false;
  return *filling_;
}

void ParallelTableWriter::Send() {
  if (!filling_ || filling_->count == 0) return;
  // Each value costs its object and its buffer's bookkeeping besides its bytes.
  filling_->weight = filling_->bytes + static_cast<long long>(filling_->count * limits_.columns * kValueCost);
  {
    std::unique_lock<std::mutex> guard(lock_);
    // Bytes written but not committed count too: the writers commit early while the caller
    // waits here, so waiting always ends.
    // However small the bulks, only a few wait for each writer: a run that stops has little left
    // to write.
    const size_t mostWaiting = kWaitingPerWriter * std::max<size_t>(1, sessions_.size());
    auto room = [&] {
      return stop_ || inFlight_ == 0 ||
             (inFlight_ + filling_->weight <= limits_.queuedBytes && queue_.size() < mostWaiting);
    };
    if (!room()) {
      memoryWait_ = true;
      changed_.notify_all();
      changed_.wait(guard, room);
      memoryWait_ = false;
    }
    if (failure_) std::rethrow_exception(failure_);
    if (stop_)
      throw ToolError("writing rows of table \"" + qv::Utf16ToUtf8(limits_.table ? limits_.table->GetName() : table_) +
                      "\" was stopped");
    inFlight_ += filling_->weight;
    queue_.push_back(std::move(filling_));
  }
  changed_.notify_all();
}

void ParallelTableWriter::Finish(bool dropWaiting) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A run that stops writes no more than what the writers have begun.
    if (dropWaiting)
      while (!queue_.empty()) {
        inFlight_ -= queue_.back()->weight;
        spare_.push_back(std::move(queue_.back()));
        queue_.pop_back();
      }
    done_ = true;
  }
  JoinWriters();
  if (failure_) std::rethrow_exception(failure_);
}

namespace {

constexpr char16_t kCountRows[] = u"SELECT COUNT(*) FROM `%s`";

// The rows of a target table (cheap for the engines without transactions, which keep the
// number); -1 where it cannot be asked.
long long CountRows(LiveSession* session, const std::u16string& table) {
  if (!session) return -1;
  try {
    const auto rows = SqlSession(session->GetConnection()).Query(qv::Format(kCountRows, qv::QuoteName(table).c_str()));
    return rows.size() == 1 && rows[0].size() == 1 ? std::stoll(qv::Utf16ToUtf8(TextOf(rows[0][0]))) : -1;
  } catch (...) {
    return -1;
  }
}

}  // namespace

void ParallelTableWriter::Write(TargetSession* session) {
  // Skipped rows are written without a transaction of several statements: an error that rolls
  // back a whole transaction (a deadlock) would take the rows before it along.
  LiveSession* live = limits_.rejects ? nullptr : dynamic_cast<LiveSession*>(session);
  bool open = false;
  bool checksRaised = false;
  bool opened = false;
  auto reportOpened = [&] {
    if (opened) return;
    opened = true;
    {
      std::lock_guard<std::mutex> guard(lock_);
      ++opened_;
    }
    changed_.notify_all();
  };
  try {
    EngineObject<CQVTable> table = session->NewTable();
    table->Create(session->GetTableSet(), table_, u"", 0);
    EngineObject<CQVRecordset> cursor = session->NewRecordset();
    cursor->SetQuantizationParameters(static_cast<unsigned>(limits_.chunk));
    cursor->Create(table.get(), nullptr, 0);
    reportOpened();

    // The rows a table without transactions holds, counted (its one writer adds what it writes)
    // to tell after a refused statement how many of its rows it left written; -1: not known.
    long long onTarget = !limits_.engineWithoutTransactions.empty() && !limits_.rejects ? CountRows(live, table_) : -1;
    // Only the bulk mode is taken from AddBulk: the rows themselves come filled.
    // AddBulk fills one slot for each column of the target's table, which may have more
    // columns than the rows (an existing table).
    std::vector<CQVVariant> scratch(
        std::max(limits_.columns, static_cast<size_t>(std::max(0, cursor->GetFieldCount()))));
    std::vector<CQVVariant*> entries;
    auto hand = [&](Bulk& bulk) {
      entries.clear();
      for (size_t i = 0; i < bulk.count; ++i) entries.push_back(bulk.rows[i].data());
      cursor->AddBulk(scratch.data());
    };
    auto write = [&](Bulk& bulk) {
      hand(bulk);
      // A bulk the server refuses: with a reject file its rows go in one by one and the refused
      // ones to the file; otherwise the refused row is named.
      const std::string& plain = limits_.engineWithoutTransactions;
      if (limits_.rejects && !plain.empty()) {
        limits_.rejects->WriteEach(*cursor, limits_.table, entries, limits_.columns);
      } else if (limits_.rejects) {
        limits_.rejects->Write(*cursor, limits_.table, entries, limits_.columns, [] {});
      } else if (!plain.empty()) {
        RowRejects::WriteOrNameWrittenRows(*cursor, limits_.table, entries, limits_.columns, plain,
                                           onTarget >= 0 ? std::function<long long()>([&] {
                                             const long long now = CountRows(live, table_);
                                             return now >= 0 ? now - onTarget : -1;
                                           })
                                                         : nullptr);
        if (onTarget >= 0) onTarget += static_cast<long long>(bulk.count);
      } else if (live) {
        // In a transaction the refused row is looked for once the transaction is rolled back.
        std::string refusal;
        if (!RowRejects::WriteStatement(*cursor, limits_.table, entries, refusal)) throw RefusedBulk{&bulk, refusal};
      } else
        RowRejects::WriteOrNameRefusedRow(*cursor, limits_.table, entries, limits_.columns);
    };
    // A row holding an ENUM's error value goes in alone, by a statement strict mode lets take
    // index 0; refused, it is rejected or named as any refused row. Without a transaction
    // (--on-error skip) it has one of its own, so that a refused row does not stay written; a
    // table without transactions has it tried first on a temporary table like its own.
    auto* target = dynamic_cast<LiveSession*>(session);
    auto writeErrorValue = [&](const Bulk& bulk) {
      const CQVVariant* row = bulk.rows[0].data();
      std::string refusal;
      const bool alone = !open && limits_.engineWithoutTransactions.empty();
      SqlSession statements(target->GetConnection());
      if (alone) statements.Execute(kBegin);
      bool taken = false;
      try {
        taken = EnumErrorValues::WriteRow(target->GetConnection(), limits_.table, row, refusal, table_,
                                          !limits_.engineWithoutTransactions.empty());
      } catch (...) {
        if (alone) statements.Execute(kRollback);
        throw;
      }
      if (alone) statements.Execute(taken ? kCommit : kRollback);
      if (taken) {
        if (onTarget >= 0) ++onTarget;
        return;
      }
      if (limits_.rejects)
        limits_.rejects->Reject(limits_.table, row, refusal);
      else
        throw ToolError("the row " + RowRejects::KeyOf(limits_.table, row, limits_.columns) +
                        " was refused: " + refusal);
    };
    auto isErrorValue = [&](const Bulk& bulk) { return target && bulk.enumErrorValue && limits_.table; };
    if (limits_.uncheckedTable) session->SetLoadChecks(false);
    std::unique_ptr<LocalInfileLoader> loader =
        live && limits_.table && limits_.loadData && limits_.engineWithoutTransactions.empty()
            ? LocalInfileLoader::Make(*live, *limits_.table, table_)
            : nullptr;
    // Bulks in one LOAD DATA statement where the loader takes all of their rows; through the
    // cursor otherwise.
    auto writeRun = [&](const std::vector<std::unique_ptr<Bulk>>& group, size_t from, size_t to) {
      if (loader) {
        bool all = true;
        for (size_t g = from; g < to && all; ++g)
          for (size_t i = 0; i < group[g]->count && all; ++i) all = loader->Append(group[g]->rows[i]);
        if (all && loader->Send()) return;
        loader->Clear();
      }
      for (size_t g = from; g < to; ++g) write(*group[g]);
    };
    auto writeGroup = [&](const std::vector<std::unique_ptr<Bulk>>& group, size_t from) {
      while (from < group.size()) {
        if (isErrorValue(*group[from])) {
          writeErrorValue(*group[from++]);
          continue;
        }
        size_t to = from;
        while (to < group.size() && !isErrorValue(*group[to])) ++to;
        writeRun(group, from, to);
        from = to;
      }
    };
    auto execute = [&](const char16_t* statement) { SqlSession(live->GetConnection()).Execute(statement); };

    // The bulks of the open transaction, kept until it commits.
    std::vector<std::unique_ptr<Bulk>> held;
    long long heldBytes = 0;
    auto release = [&] {
      for (auto& bulk : held)
        // Large values are not kept for their room: rows that size are few.
        if (bulk->weight > kKeptBulkBytes)
          for (auto& row : bulk->rows) row.assign(limits_.columns, CQVVariant());
      {
        std::lock_guard<std::mutex> guard(lock_);
        inFlight_ -= heldBytes;
        for (auto& bulk : held) spare_.push_back(std::move(bulk));
      }
      changed_.notify_all();
      held.clear();
      heldBytes = 0;
    };
    auto done_now = [&] {
      std::lock_guard<std::mutex> guard(lock_);
      return done_ && queue_.empty();
    };
    auto memory_wait_now = [&] {
      std::lock_guard<std::mutex> guard(lock_);
      return memoryWait_;
    };
    auto commit = [&] {
      if (open) {
        execute(kCommit);
        open = false;
      }
      release();
    };
    // A statement refused in a transaction may have undone more than itself: with the unique and
    // foreign-key checks off, InnoDB loads a table that was empty when the transaction began in
    // bulk, and a refused statement then takes every row the transaction wrote to the table
    // along while the session stays in the transaction (rows written after it would commit alone).
    // So the transaction is rolled back and its rows are written again, with the unique checks
    // on, up to the refused bulk and row by row in a bulk the server refuses: the first row it
    // refuses is named. The table ends there; what the pass wrote is rolled back.
    auto nameRefusedRow = [&](const RefusedBulk& refused, const std::vector<std::unique_ptr<Bulk>>& taken) {
      execute(kRollback);
      open = false;
      execute(kUniqueChecksOn);
      checksRaised = true;
      execute(kBegin);
      open = true;
      bool reached = false;
      const std::vector<std::unique_ptr<Bulk>>* written[] = {&held, &taken};
      for (const auto* bulks : written)
        for (size_t b = 0; b < bulks->size() && !reached; ++b) {
          if (isErrorValue(*(*bulks)[b])) {
            writeErrorValue(*(*bulks)[b]);
            continue;
          }
          hand(*(*bulks)[b]);
          RowRejects::WriteOrNameRefusedRow(*cursor, limits_.table, entries, limits_.columns);
          reached = (*bulks)[b].get() == refused.bulk;
        }
      // Refused again as a whole, never row by row (a row it clashed with is gone since).
      const Bulk& bulk = *refused.bulk;
      throw ToolError("a statement of " + std::to_string(bulk.count) + " rows, " +
                      RowRejects::KeyOf(limits_.table, bulk.rows[0].data(), limits_.columns) + " to " +
                      RowRejects::KeyOf(limits_.table, bulk.rows[bulk.count - 1].data(), limits_.columns) +
                      ", was refused: " + refused.message);
    };

    // A streamed table: the bulks are turned into the statement's rows as the server reads them,
    // and go back at once (the statement keeps none of them).
    auto stream = [&] {
      long long streamedRows = 0, streamedBytes = 0;
      bool complete = false, refused = false;
      auto more = [&]() -> bool {
        std::unique_ptr<Bulk> bulk;
        {
          std::unique_lock<std::mutex> guard(lock_);
          changed_.wait(guard, [&] { return stop_ || done_ || !queue_.empty(); });
          if (stop_) return false;
          if (queue_.empty()) {
            complete = true;
            return false;
          }
          bulk = std::move(queue_.front());
          queue_.pop_front();
        }
        // A row holding an ENUM's error value needs a statement of its own.
        bool all = !bulk->enumErrorValue;
        for (size_t i = 0; i < bulk->count && all; ++i) all = loader->Append(bulk->rows[i]);
        const long long rows = static_cast<long long>(bulk->count), bytes = bulk->bytes;
        if (bulk->weight > kKeptBulkBytes)
          for (auto& row : bulk->rows) row.assign(limits_.columns, CQVVariant());
        {
          std::lock_guard<std::mutex> guard(lock_);
          inFlight_ -= bulk->weight;
          spare_.push_back(std::move(bulk));
        }
        changed_.notify_all();
        if (!all) {
          refused = true;
          return false;
        }
        progress_.AddRows(rows, bytes);
        streamedRows += rows;
        streamedBytes += bytes;
        return true;
      };
      execute(kBegin);
      open = true;
      const bool whole = loader->SendStreamed(more);
      if (whole && complete && !refused) {
        execute(kCommit);
        open = false;
        return;
      }
      execute(kRollback);
      open = false;
      progress_.AddRows(-streamedRows, -streamedBytes);
      // A run that stops writes no more; otherwise the caller writes the rows again.
      if (!complete && !refused) return;
      throw StreamRefused();
    };
    const bool streaming = limits_.streamed && loader;
    if (streaming) stream();
    while (!streaming) {
      std::vector<std::unique_ptr<Bulk>> taken;
      {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return stop_ || done_ || !queue_.empty() || (memoryWait_ && !held.empty()); });
        if (stop_) break;
        if (queue_.empty()) {
          guard.unlock();
          commit();
          if (done_now()) break;
          continue;
        }
        long long gathered = 0;
        auto take = [&] {
          gathered += queue_.front()->weight;
          taken.push_back(std::move(queue_.front()));
          queue_.pop_front();
        };
        take();
        // A statement of LOAD DATA takes several bulks: they are waited for while the caller
        // has room for them.
        while (loader && limits_.gatherBulks && gathered < kLoadWeight) {
          while (!queue_.empty() && gathered < kLoadWeight) take();
          if (gathered >= kLoadWeight || done_ || stop_ || memoryWait_) break;
          changed_.wait(guard, [&] { return stop_ || done_ || memoryWait_ || !queue_.empty(); });
        }
      }
      if (live && !open) {
        execute(kBegin);
        open = true;
      }
      for (int attempt = 0;; ++attempt) {
        try {
          if (attempt > 0) {
            // The server rolled the transaction back (or may have): all of it again.
            execute(kRollback);
            open = false;
            execute(kBegin);
            open = true;
            writeGroup(held, 0);
          }
          writeGroup(taken, 0);
          break;
        } catch (const RefusedBulk& refused) {
          nameRefusedRow(refused, taken);
        } catch (const CQVException& e) {
          if (!live || attempt >= kRetries || !IsRetryable(e)) throw;
        }
      }
      for (auto& bulk : taken) {
        progress_.AddRows(static_cast<long long>(bulk->count), bulk->bytes);
        heldBytes += bulk->weight;
        held.push_back(std::move(bulk));
      }
      if (!live || heldBytes >= limits_.transactionBytes || memory_wait_now()) commit();
    }
    if (open) {
      execute(kRollback);
      open = false;
    }
    if (limits_.uncheckedTable) session->SetLoadChecks(true);
  } catch (...) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!failure_) failure_ = std::current_exception();
      stop_ = true;
    }
    reportOpened();
    changed_.notify_all();
    try {
      if (open) SqlSession(live->GetConnection()).Execute(kRollback);
      // The session goes back to the pool as it came.
      if (checksRaised) SqlSession(live->GetConnection()).Execute(kUniqueChecksBack);
      if (limits_.uncheckedTable) session->SetLoadChecks(true);
    } catch (...) {
      // The session is lost; the server rolls back what it left open.
    }
  }
}
