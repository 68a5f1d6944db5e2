// The modes every session of the tool runs with, whatever the server's global settings: a
// global sql_mode with NO_BACKSLASH_ESCAPES or ANSI_QUOTES would change what the tool's
// statements mean (an escaped value could end its literal early), and the server's or the
// session's time zone would shift TIMESTAMP values on their way between two servers, and a
// global sql_select_limit would cut what the tool reads.
#pragma once

#include <string>

#include "mysql/version.h"

class CQVDatabaseConnection;

// The sql_mode of every session and script of the tool.
extern const char16_t kSqlModes[];
// The statement that sets them; run on every connection before anything else.
extern const char16_t kSessionModes[];

// The statement that makes a TIMESTAMP column's definition mean what it says on a server of
// `version`: with the server's explicit_defaults_for_timestamp off, the first `TIMESTAMP NOT NULL`
// column of a CREATE TABLE gets DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP and the
// others DEFAULT '0000-00-00 00:00:00', which the source's table does not have. Empty where a
// session cannot set it (MariaDB before 10.1.8, MySQL before 8.0.2).
std::u16string TimestampDefaultsStatement(const CQVMySQLVersion& version);

// Runs kSessionModes (and TimestampDefaultsStatement) on a live MySQL connection of the engine, and, when its settings carry a
// read/write timeout, sets the session's lock waits to the tool's timeout. The session is
// remembered in RunningQueries.
void SetSessionModes(CQVDatabaseConnection* connection);

// The source server's div_precision_increment, which every session made after this call
// computes with (a script too): a STORED generated column that divides is computed again where
// its row is written, and comes out as the source holds it only with the source's precision,
// not the target's. -1, the start: none known (the target's own applies).
void SetDivPrecisionIncrement(int increment);
int DivPrecisionIncrement();
// A MySQL server's global div_precision_increment; -1 where it has none (before 5.0.6).
int GlobalDivPrecisionIncrement(CQVDatabaseConnection* connection);

// The client's read/write timeout for the tool's --timeout (0: none of its own), a margin
// longer, so that a lock wait of --timeout ends with the server's error first; and back.
constexpr int kTimeoutMargin = 5;
int ReadWriteTimeoutOf(int timeout);
int LockWaitOf(int readWriteTimeout);
