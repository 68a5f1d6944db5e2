// The reader connections of one copy or dump, all reading the source as of one moment.
//
// They are opened up front, as many as the readers of the run can use at once (fewer when the
// server refuses more, a user's connection limit say, but at least one), each with REPEATABLE
// READ. Then a short global barrier is taken on another connection that stops every commit
// (MariaDB 10.4 on: BACKUP STAGE START and BACKUP STAGE BLOCK_COMMIT; other servers: FLUSH
// TABLES WITH READ LOCK), every reader starts START TRANSACTION WITH CONSISTENT SNAPSHOT, and
// the barrier is released before any row is read: every reader sees the same commits. A user
// without the privilege for the barrier gets a single reader in one transaction (consistent
// by itself, one table after the other) and one warning saying why.
//
// Readers take a session for as long as they read (Take waits for a free one, TryTake does
// not) and give it back by dropping the lease; the transactions stay open until the end.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mysql/version.h"
#include "tools/qvconvert/live_target.h"

class CQVDatabaseConnection;
class CQVDatabaseConnectionInfo;

// The statements of the barrier on a server of `version`: those that take it, in order, and
// the one that releases it.
struct SnapshotBarrier {
  std::vector<std::u16string> take;
  std::u16string release;
};
SnapshotBarrier SnapshotBarrierFor(const CQVMySQLVersion& version);

class SnapshotSessions {
 public:
  using Lease = std::unique_ptr<LiveSession, std::function<void(LiveSession*)>>;

  // Opens up to `wanted` reader sessions with `settings` and puts them on one snapshot, the
  // barrier taken on `barrier` (a connection of the same server and user). `display` names
  // the source in the warning.
  SnapshotSessions(CQVDatabaseConnectionInfo* settings, CQVDatabaseConnection* barrier, size_t wanted,
                   const std::string& display);
  ~SnapshotSessions();

  Lease Take();
  // Null when every session is in use.
  Lease TryTake();
  size_t Size() const { return sessions_.size(); }

 private:
  Lease LeaseOf(LiveSession* session);

  std::vector<std::unique_ptr<LiveSession>> sessions_;
  std::mutex lock_;
  std::condition_variable returned_;
  std::vector<LiveSession*> free_;
};
