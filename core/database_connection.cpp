/*
 * Supplies the neutral answers an engine inherits for operations it does not override: a zero
 * count, success flags, empty text and null descriptions.
 */
#include "core/database_connection.h"

CQVDatabaseConnection::~CQVDatabaseConnection() = default;

long CQVDatabaseConnection::GetRecordsCountTable(CQVTableInfo*, DBRoles, CQVFilterInfo*) { return 0; }
void CQVDatabaseConnection::SetReserved1(const std::u16string&) {}
void CQVDatabaseConnection::SetReserved2(const std::u16string&) {}
// 1 is the success flag, so a caller that tests it carries on although nothing was applied.
int CQVDatabaseConnection::ApplyReserved1(const std::u16string&) { return 1; }
std::u16string CQVDatabaseConnection::GetReserved1() { return {}; }
int CQVDatabaseConnection::ApplyReserved2(const std::u16string&) { return 1; }

// Null is an ordinary answer of this and the following Create operations, so callers must test the
// result before using it.
CQVTableInfo* CQVDatabaseConnection::CreateHistoryStoreTableInfo() { return nullptr; }
CQVFieldInfo* CQVDatabaseConnection::CreateRecordStateFieldInfo() { return nullptr; }
CQVFieldInfo* CQVDatabaseConnection::CreateTimeMarkFieldInfo() { return nullptr; }
CQVFieldInfo* CQVDatabaseConnection::CreateTableNameFieldInfo() { return nullptr; }
CQVFieldInfo* CQVDatabaseConnection::CreatePrimaryKeySrcDataFieldInfo() { return nullptr; }
CQVFieldInfo* CQVDatabaseConnection::CreatePrimaryKeyDestDataFieldInfo() { return nullptr; }
CQVIndexInfo* CQVDatabaseConnection::CreatePrimaryKeyIndexInfo() { return nullptr; }
CQVIndexFieldInfo* CQVDatabaseConnection::CreateIndexFieldInfo() { return nullptr; }
