// The description of history_store, the change-tracking table, as qvconvert creates it: the
// five columns the connection describes, in their layout order, and a primary key over
// table_name and pk_date_src, so that one entry stands for one row of one table.
#pragma once

#include <memory>

class CQVDatabaseConnection;
class CQVTableInfo;

// `keyPrefix` (characters) replaces the prefix the connection gives the key's pk_date_src
// column when it is above 0 and the connection is a MySQL one; 0 keeps the connection's.
std::unique_ptr<CQVTableInfo> HistoryStoreDescription(CQVDatabaseConnection& connection, int keyPrefix);
