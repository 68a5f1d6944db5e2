#include "tools/qvconvert/session_modes.h"

#include <atomic>
#include <string>

#include "core/database_connection.h"
#include "base/format.h"
#include "base/text.h"
#include "mysql/connection_functions.h"
#include "mysql/database_connection_info.h"
#include "tools/qvconvert/running_queries.h"
#include "tools/qvconvert/sql_session.h"

// NO_AUTO_VALUE_ON_ZERO keeps an AUTO_INCREMENT key of 0 as 0; strict mode makes a value the
// target column cannot hold an error instead of a silently changed value; ALLOW_INVALID_DATES
// takes a DATE or DATETIME such as 2024-02-30, which a source made under that mode holds, as it
// is (strict mode alone refuses it, and mariadb-dump's script, without either, stores
// 0000-00-00); no mode that changes how a literal or a quoted name is read.
const char16_t kSqlModes[] = u"NO_AUTO_VALUE_ON_ZERO,STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION,ALLOW_INVALID_DATES";
// The settings after the time zone keep a result whole whatever the server's globals: a global
// sql_select_limit cuts every SELECT without a LIMIT of its own (the rows read, and the
// listings a description is made from; 18446744073709551615 is the server's "no limit", where
// a session's DEFAULT would be the global value), sql_auto_is_null makes `key IS NULL` find
// the row inserted last, and max_join_size refuses a large read. With autocommit off a statement
// the tool does not commit itself would be taken back when the session ends.
const char16_t kSessionModes[] =
    u"SET SESSION sql_mode='NO_AUTO_VALUE_ON_ZERO,STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION,ALLOW_INVALID_DATES', "
    u"time_zone='+00:00', sql_select_limit=18446744073709551615, sql_auto_is_null=0, sql_big_selects=1, "
    u"autocommit=1";

constexpr char16_t kExplicitTimestampDefaults[] = u"SET SESSION explicit_defaults_for_timestamp=1";

std::u16string TimestampDefaultsStatement(const CQVMySQLVersion& version) {
  // MariaDB numbers its releases from 10 on; MySQL went from 5.7 to 8.0.
  const bool settable =
      version.major >= 10 ? version >= CQVMySQLVersion{10, 1, 8} : version >= CQVMySQLVersion{8, 0, 2};
  return settable ? kExplicitTimestampDefaults : u"";
}

// Row-lock and metadata-lock waits end with the server's own error (1205, which names the
// wait) after the tool's timeout, before the client's read timeout, a few seconds longer,
// would cut the session without saying why.
constexpr char16_t kLockWaitTimeouts[] = u"SET SESSION innodb_lock_wait_timeout=%d, lock_wait_timeout=%d";

constexpr char16_t kDivPrecision[] = u"SET SESSION div_precision_increment=%d";
constexpr char16_t kGlobalDivPrecision[] = u"SELECT @@GLOBAL.div_precision_increment";
// The version that has div_precision_increment.
constexpr CQVMySQLVersion kDivPrecisionSince{5, 0, 6};

std::atomic<int> divPrecisionIncrement{-1};

void SetDivPrecisionIncrement(int increment) { divPrecisionIncrement = increment; }
int DivPrecisionIncrement() { return divPrecisionIncrement; }

int GlobalDivPrecisionIncrement(CQVDatabaseConnection* connection) {
  if (QVMySQLGetVersion(connection) < kDivPrecisionSince) return -1;
  const auto rows = SqlSession(connection).Query(kGlobalDivPrecision);
  if (rows.empty() || rows[0].empty()) return -1;
  try {
    return std::stoi(qv::Utf16ToUtf8(TextOf(rows[0][0])));
  } catch (const std::exception&) {
    return -1;
  }
}

void SetSessionModes(CQVDatabaseConnection* connection) {
  // Every session of the tool passes here: a run that ends while it is in a statement stops it.
  RunningQueries::Register(connection);
  SqlSession session(connection);
  session.Execute(kSessionModes);
  const std::u16string timestampDefaults = TimestampDefaultsStatement(QVMySQLGetVersion(connection));
  if (!timestampDefaults.empty()) session.Execute(timestampDefaults);
  const int increment = divPrecisionIncrement;
  if (increment >= 0 && !(QVMySQLGetVersion(connection) < kDivPrecisionSince))
    session.Execute(qv::Format(kDivPrecision, increment));
  CQVDatabaseConnectionInfo* settings = connection->GetDatabaseConnectionInfo();
  const int lockWait = settings ? LockWaitOf(static_cast<int>(QVMySQLGetSettings(settings).GetReadWriteTimeout())) : 0;
  if (lockWait > 0) session.Execute(qv::Format(kLockWaitTimeouts, lockWait, lockWait));
}

int ReadWriteTimeoutOf(int timeout) { return timeout > 0 ? timeout + kTimeoutMargin : 0; }
int LockWaitOf(int readWriteTimeout) {
  return readWriteTimeout > kTimeoutMargin ? readWriteTimeout - kTimeoutMargin : 0;
}
