// A copy or sync whose target is its own source would destroy what it reads (--overwrite
// drops the tables before their rows are read): such a run is refused before anything is
// touched. Two connections reach the same database when they name the same database of the
// same server, the server told by its @@server_uuid where it has one, else by @@hostname,
// @@port and @@datadir.
#pragma once

#include <string>

#include "mysql/version.h"

class CQVDatabaseConnection;

// The statement that names the server and the current database of a connection to a server
// of `version`.
std::u16string ServerIdentityQuery(const CQVMySQLVersion& version);

// Throws ToolError with exit code 2 when `source` and `target` are the same database.
void RefuseSameDatabase(CQVDatabaseConnection* source, CQVDatabaseConnection* target);
