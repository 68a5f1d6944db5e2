#include "tools/qvconvert/sync_command.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "core/database_connection_info.h"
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
#include "tools/qvconvert/session_modes.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/sync_context.h"
#include "tools/qvconvert/sync_statements.h"
#include "tools/qvconvert/table_sync.h"
#include "tools/qvconvert/tool_error.h"

using namespace qvsync;

namespace {

constexpr int kTargetConnections = 8;
constexpr int kReadAheadConnections = 8;

// Errors of a connection refused for the server's or the user's connection limit.
bool ConnectionLimit(int code) { return code == 1040 || code == 1203 || code == 1226; }

// The room a server leaves for the sync's extra connections: half of the connections it has
// free now (others, writers among them, need theirs), and none when that cannot be read.
int SpareConnections(SqlSession& session) {
  try {
    const auto limits = session.Query(kConnectionLimits);
    const auto status = session.Query(kConnectedThreads);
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
  for (const auto& row : target.Query(kShowTriggers)) {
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

// A connection the sync opens beside the two it needs: its settings, whether it writes the
// target's rows (it is made an apply session, kApplySession), and the session once open.
struct Opening {
  CQVDatabaseConnectionInfo* settings = nullptr;
  bool apply = false;
  std::unique_ptr<LiveSession> session;
};

// Opens the connections, side by side where no SSH tunnel is set up for them (each takes a few
// round trips to log in and set itself up: one after another they took a good part of a short
// sync). One that a server refuses for its connection limit stays empty, and one after another
// none is tried once a server refused one so; any other failure is thrown once all are done.
void OpenSessions(std::vector<Opening>& openings) {
  const auto open = [](Opening& opening) {
    auto session = std::make_unique<LiveSession>(opening.settings);
    if (opening.apply) SqlSession(session->GetConnection()).Execute(kApplySession);
    opening.session = std::move(session);
  };
  const bool tunnel = std::any_of(openings.begin(), openings.end(),
                                  [](const Opening& opening) { return opening.settings->GetUseSSH() != 0; });
  if (tunnel) {
    for (Opening& opening : openings) {
      try {
        open(opening);
      } catch (const CQVMySQLException& error) {
        if (!ConnectionLimit(error.GetErrCode())) throw;
        return;
      }
    }
    return;
  }
  std::vector<std::exception_ptr> failures(openings.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < openings.size(); ++i)
    threads.emplace_back([&, i] {
      try {
        open(openings[i]);
      } catch (const CQVMySQLException& error) {
        if (!ConnectionLimit(error.GetErrCode())) failures[i] = std::current_exception();
      } catch (...) {
        failures[i] = std::current_exception();
      }
    });
  for (auto& thread : threads) thread.join();
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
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
  // The target's sessions, made after this, compute a generated column that divides as the
  // source does.
  SetDivPrecisionIncrement(GlobalDivPrecisionIncrement(source.GetConnection()));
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
  // (SpareConnections), side by side (OpenSessions); one a server refuses for its connection
  // limit is done without.
  std::vector<std::unique_ptr<LiveSession>> readers, warmers, targets;
  std::unique_ptr<LiveSession> locker, widener;
  targets.push_back(std::move(target));
  if (!options_.dryRun) {
    const bool sameServer = options_.source.GetHost() == options_.target.GetHost() &&
                            options_.source.GetPort() == options_.target.GetPort();
    int sourceRoom = SpareConnections(sql), targetRoom = SpareConnections(targetSql);
    if (sameServer) sourceRoom = targetRoom = std::min(sourceRoom, targetRoom) / 2;
    // What fits in the room each server leaves, in this order: the locker and the widener,
    // the target's writers, then readers with a warmer each.
    const int lockers = std::max(0, std::min(2, sourceRoom));
    const int writers = std::max(0, std::min(kTargetConnections - 1, targetRoom));
    const int pairs = std::max(0, std::min({kReadAheadConnections, sourceRoom - lockers, targetRoom - writers}));
    std::vector<Opening> openings;
    for (int i = 0; i < lockers; ++i) openings.push_back(Opening{sourceSettings.get(), false, nullptr});
    for (int i = 0; i < writers; ++i) openings.push_back(Opening{targetSettings.get(), true, nullptr});
    for (int i = 0; i < pairs; ++i) {
      openings.push_back(Opening{sourceSettings.get(), false, nullptr});
      openings.push_back(Opening{targetSettings.get(), false, nullptr});
    }
    OpenSessions(openings);
    size_t at = 0;
    if (lockers > 0) locker = std::move(openings[at++].session);
    if (lockers > 1) widener = std::move(openings[at++].session);
    for (int i = 0; i < writers; ++i, ++at)
      if (openings[at].session) targets.push_back(std::move(openings[at].session));
    for (int i = 0; i < pairs; ++i, at += 2) {
      if (!openings[at].session || !openings[at + 1].session) continue;
      readers.push_back(std::move(openings[at].session));
      warmers.push_back(std::move(openings[at + 1].session));
    }
  }
  SqlSession(targets.front()->GetConnection()).Execute(kApplySession);

  std::vector<std::u16string> tables;
  if (options_.tables.empty()) {
    for (const auto& row : sql.Query(kTablesWithEntries)) tables.push_back(TextOf(row[0]));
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
  const SyncSessions sessions{source, readers, warmers, targets, locker.get(), widener.get()};
  long all = 0;
  for (const auto& table : tables) {
    all += SyncTable(options_, context, sessions, table);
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
      if (context.ChildShape(child)) found += SweepOrphans(options_, context, sessions, child);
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
