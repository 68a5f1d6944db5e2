// What a host reaches of a live MySQL connection beyond the engine interfaces: the server's
// version, statements without rows, statement cursors, and the client library's session with
// the lock that guards it (for what only the client library offers: mysql_affected_rows,
// mysql_info, LOAD DATA LOCAL INFILE handlers).
//
// Each function takes a connection made by GetDBConnect (or settings from GetDBConnectInfo) and
// throws CQVMySQLException number 4 ("Wrong database type") for null or an object of no MySQL
// class. The dump writer's classes derive from the live ones: its connection has no session
// (no handle, version 0.0.0, statements throw number 8, "Connection is not initialized.").
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "base/qv_defs.h"
#include "mysql/version.h"

class CQVDatabaseConnection;
class CQVDatabaseConnectionInfo;
class CQVMySQLDatabaseConnectionInfo;
class CQVRecordset;
class CQVRecordsetQuery;
typedef struct st_mysql MYSQL;

// The version of the server the connection is connected to; 0.0.0 before Create.
QV_EXPORT CQVMySQLVersion QVMySQLGetVersion(CQVDatabaseConnection* connection);

// Runs a statement without rows under the connection's lock; a statement the server refuses
// throws number -6 with the server's text and error number.
QV_EXPORT void QVMySQLExecute(CQVDatabaseConnection* connection, const std::u16string& statement);

// Runs a statement with rows into a statement cursor from GetDBRecordQuery, made over this
// connection, and moves onto its first row; the rows are stored in the cursor. A statement
// the server refuses, or one without a result set, throws number -6.
QV_EXPORT void QVMySQLOpenQuery(CQVRecordsetQuery* cursor, CQVDatabaseConnection* connection,
                                const std::u16string& statement);

// The client library's session of the connection: null before Create and after a failed one.
// It stays the connection's; a host holds QVMySQLGetLock while it uses it, as the engine's own
// statements do.
QV_EXPORT MYSQL* QVMySQLGetHandle(CQVDatabaseConnection* connection);
QV_EXPORT std::recursive_mutex& QVMySQLGetLock(CQVDatabaseConnection* connection);

// The CharSets code of the session's character set (CharSetUTF8 for utf8mb4).
QV_EXPORT int QVMySQLGetCharSet(CQVDatabaseConnection* connection);

// The bytes a chunk of a row cursor from GetDBRecordSet holds at most, besides its first row
// (0 keeps the bound, 64 MB at first): a chunk that reads by key ends once it reaches the
// bound, and the chunks after it ask for as many rows as fitted. False, and nothing changed,
// for a cursor of no MySQL class.
QV_EXPORT bool QVMySQLSetChunkBytes(CQVRecordset* cursor, size_t bytes);

// The MySQL settings of connection settings from GetDBConnectInfo (or of a live connection's
// GetDatabaseConnectionInfo), for the options beyond the engine-neutral ones: the TLS mode,
// a socket file, compression and the client's timeouts (mysql/database_connection_info.h).
QV_EXPORT CQVMySQLDatabaseConnectionInfo& QVMySQLGetSettings(CQVDatabaseConnectionInfo* settings);
