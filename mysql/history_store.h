// Descriptions of the change-tracking table `history_store`: its table, its five columns,
// its primary key and the items of that key. The host assembles them into one table
// description and creates the table through the table set; which columns go into the key is
// the host's choice. The connection hands them out (CreateHistoryStoreTableInfo and the
// seven that follow it); each result is new and owned by the caller.
#pragma once

#include <memory>
#include <string>

#include "base/qv_defs.h"
#include "mysql/field_info.h"
#include "mysql/index_field_info.h"
#include "mysql/index_info.h"
#include "mysql/table_info.h"
#include "mysql/version.h"

namespace qv {

// Prefix length of every key column of `history_store` (its texts can only be indexed by a
// prefix): 85 from server 5.7.0 on, 100 for older servers.
QV_EXPORT int MySQLHistoryKeySubPart(const CQVMySQLVersion& version);

// The table "history_store", without columns, in the connection's character set (empty:
// the description's default). Its collation is that set's binary one, so that key texts
// differing only in letter case stay apart.
QV_EXPORT std::unique_ptr<CQVMySQLTableInfo> NewHistoryStoreTableInfo(const std::u16string& charSet);
// A NOT NULL column of the given name and type.
QV_EXPORT std::unique_ptr<CQVMySQLFieldInfo> NewHistoryStoreFieldInfo(const std::u16string& name,
                                                                      const std::u16string& type);
// The columns: record_state INT, timemark TIMESTAMP, table_name TINYTEXT, pk_date_src TEXT
// and pk_date_dest TEXT.
QV_EXPORT std::unique_ptr<CQVMySQLFieldInfo> NewRecordStateFieldInfo();
QV_EXPORT std::unique_ptr<CQVMySQLFieldInfo> NewTimeMarkFieldInfo();
QV_EXPORT std::unique_ptr<CQVMySQLFieldInfo> NewTableNameFieldInfo();
QV_EXPORT std::unique_ptr<CQVMySQLFieldInfo> NewPrimaryKeySrcDataFieldInfo();
QV_EXPORT std::unique_ptr<CQVMySQLFieldInfo> NewPrimaryKeyDestDataFieldInfo();
// An index description with the primary-key flag set and no columns.
QV_EXPORT std::unique_ptr<CQVMySQLIndexInfo> NewHistoryStorePrimaryKeyInfo();
// An index item, ascending, nullable mark 0, with the prefix length for the server version;
// the caller sets the ID of its column.
QV_EXPORT std::unique_ptr<CQVMySQLIndexFieldInfo> NewHistoryStoreIndexFieldInfo(const CQVMySQLVersion& version);

}  // namespace qv
