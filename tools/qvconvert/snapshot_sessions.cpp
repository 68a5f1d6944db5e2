#include "tools/qvconvert/snapshot_sessions.h"

#include "base/text.h"
#include "engine/exception.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/warnings.h"

namespace {

constexpr char16_t kRepeatableRead[] = u"SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ";
constexpr char16_t kConsistentSnapshot[] = u"START TRANSACTION WITH CONSISTENT SNAPSHOT";
// A reader whose rows wait for the target (a slow load, a large row) leaves the server
// waiting to send them; it must not give up on the reader meanwhile.
constexpr char16_t kPatientWrites[] = u"SET SESSION net_write_timeout = 3600";
constexpr char16_t kBackupStart[] = u"BACKUP STAGE START";
constexpr char16_t kBackupBlockCommit[] = u"BACKUP STAGE BLOCK_COMMIT";
constexpr char16_t kBackupEnd[] = u"BACKUP STAGE END";
constexpr char16_t kFlushWithReadLock[] = u"FLUSH TABLES WITH READ LOCK";
constexpr char16_t kUnlockTables[] = u"UNLOCK TABLES";
// The barrier waits for running DDL, and while it waits every later DDL of the server waits
// behind it: it is given a few seconds only, and a copy that cannot have it reads over one
// connection instead.
constexpr char16_t kShortLockWait[] = u"SET @qv_lock_wait = @@session.lock_wait_timeout, SESSION lock_wait_timeout = 5";
constexpr char16_t kRestoreLockWait[] = u"SET SESSION lock_wait_timeout = @qv_lock_wait";
constexpr unsigned kLockWaitTimeout = 1205;

void Begin(LiveSession& session) { SqlSession(session.GetConnection()).Execute(kConsistentSnapshot); }

}  // namespace

SnapshotBarrier SnapshotBarrierFor(const CQVMySQLVersion& version) {
  // BACKUP STAGE came with MariaDB 10.4 (MySQL never reached version 10); it blocks commits
  // without closing every table as FLUSH TABLES WITH READ LOCK does.
  if (version.major > 10 || (version.major == 10 && version.minor >= 4))
    return {{kBackupStart, kBackupBlockCommit}, kBackupEnd};
  return {{kFlushWithReadLock}, kUnlockTables};
}

SnapshotSessions::SnapshotSessions(CQVDatabaseConnectionInfo* settings, CQVDatabaseConnection* barrier, size_t wanted,
                                   const std::string& display) {
  if (wanted < 1) wanted = 1;
  sessions_.push_back(std::make_unique<LiveSession>(settings));
  while (sessions_.size() < wanted) {
    try {
      sessions_.push_back(std::make_unique<LiveSession>(settings));
    } catch (const CQVException&) {
      // The server allows this user no more connections: fewer readers.
      break;
    }
  }
  for (auto& session : sessions_) {
    SqlSession sql(session->GetConnection());
    sql.Execute(kRepeatableRead);
    sql.Execute(kPatientWrites);
  }
  if (sessions_.size() > 1) {
    SqlSession sql(barrier);
    const SnapshotBarrier statements = SnapshotBarrierFor(sql.GetVersion());
    size_t taken = 0;
    std::string refused;
    bool timedOut = false;
    sql.Execute(kShortLockWait);
    try {
      for (; taken < statements.take.size(); ++taken) sql.Execute(statements.take[taken]);
    } catch (const CQVException& e) {
      refused = qv::Utf16ToUtf8(e.GetErrMessage());
      timedOut = e.GetErrCode() == static_cast<int>(kLockWaitTimeout);
    }
    sql.Execute(kRestoreLockWait);
    if (refused.empty()) {
      try {
        for (auto& session : sessions_) Begin(*session);
      } catch (...) {
        sql.Execute(statements.release);
        throw;
      }
      sql.Execute(statements.release);
    } else {
      if (taken > 0) sql.Execute(statements.release);
      sessions_.resize(1);
      Warnings::Add(display, std::string(timedOut ? "the read barrier waited too long for other sessions' DDL ("
                                                  : "no privilege for the read barrier (") +
                                 qv::Utf16ToUtf8(statements.take[taken]) + ": " + refused +
                                 "); every table is read over one connection in one transaction, one after "
                                 "the other");
    }
  }
  if (sessions_.size() == 1) Begin(*sessions_[0]);
  for (auto& session : sessions_) free_.push_back(session.get());
}

SnapshotSessions::~SnapshotSessions() = default;

SnapshotSessions::Lease SnapshotSessions::LeaseOf(LiveSession* session) {
  return Lease(session, [this](LiveSession* returned) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      free_.push_back(returned);
    }
    returned_.notify_one();
  });
}

SnapshotSessions::Lease SnapshotSessions::Take() {
  std::unique_lock<std::mutex> guard(lock_);
  returned_.wait(guard, [&] { return !free_.empty(); });
  LiveSession* session = free_.back();
  free_.pop_back();
  guard.unlock();
  return LeaseOf(session);
}

SnapshotSessions::Lease SnapshotSessions::TryTake() {
  std::lock_guard<std::mutex> guard(lock_);
  if (free_.empty()) return Lease(nullptr, [](LiveSession*) {});
  LiveSession* session = free_.back();
  free_.pop_back();
  return LeaseOf(session);
}
