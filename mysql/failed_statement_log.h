// Statements the server refuses are kept in the failed-statement log (one file per failed
// statement in the KetterlyErrQuery folder of the user's documents folder), so a user can see
// afterwards what a conversion could not do.
#pragma once

#include <string>

class CQVDatabaseConnectionInfo;

namespace qv {

// The statement with every string literal after a word that contains PASSWORD or the word
// IDENTIFIED (any letter case) written '****', so no password reaches the log.
std::u16string MaskPasswords(const std::u16string& statement);

// A new file name for one failed statement: date, time to the millisecond, process and a
// running number, so no two failures share a file.
std::u16string NewFailedStatementName();

// Writes the masked statement through the settings' SaveErrQuery (a default MySQL
// description when `settings` is null). A log that cannot be written never hides the
// failure being reported: its own errors are swallowed.
void LogFailedStatement(CQVDatabaseConnectionInfo* settings, const std::u16string& statement);

}  // namespace qv
