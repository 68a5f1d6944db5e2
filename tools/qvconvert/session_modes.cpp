#include "tools/qvconvert/session_modes.h"

#include "tools/qvconvert/sql_session.h"

// NO_AUTO_VALUE_ON_ZERO keeps an AUTO_INCREMENT key of 0 as 0; strict mode makes a value the
// target column cannot hold an error instead of a silently changed value; no mode that changes
// how a literal or a quoted name is read.
const char16_t kSqlModes[] = u"NO_AUTO_VALUE_ON_ZERO,STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION";
const char16_t kSessionModes[] =
    u"SET SESSION sql_mode='NO_AUTO_VALUE_ON_ZERO,STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION', "
    u"time_zone='+00:00'";

void SetSessionModes(CQVDatabaseConnection* connection) { SqlSession(connection).Execute(kSessionModes); }
