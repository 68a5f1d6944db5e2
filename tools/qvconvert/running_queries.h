// The sessions the tool opened on MySQL servers, kept for the whole run, so that a run that
// ends while a server still runs or queues one of their statements (a lock wait, a read the
// client gave up on after --timeout, a run stopped by a signal) stops it, as the mariadb client
// does on Ctrl-C: over a new connection to that server, KILL QUERY for each of them still in a
// statement. Otherwise the server goes on with it, holding its locks, after the tool has gone:
// a closed client connection is noticed only when the statement ends.
#pragma once

class CQVDatabaseConnection;

class RunningQueries {
 public:
  // Remembers a live MySQL session of the engine: its server's thread id and how to reach
  // that server. Safe from several threads.
  static void Register(CQVDatabaseConnection* connection);
  // Stops every statement that a remembered session still runs (the sessions of this run
  // only: by thread id, of the run's user, never the connection that asks). Best effort: a
  // server that cannot be reached is left alone. Never throws.
  static void StopAll() noexcept;
};
