/*
 * Builds the table description in memory from parts the connection creates, and sends nothing to
 * the server itself. Two of the added fields are kept as pointers, because the key refers to its
 * columns by their IDs.
 */
#include "tools/qvconvert/history_store_description.h"

#include <utility>

#include "core/database_connection.h"
#include "core/field_info.h"
#include "core/index_field_info.h"
#include "core/index_info.h"
#include "core/table_info.h"
#include "mysql/description_functions.h"

std::unique_ptr<CQVTableInfo> HistoryStoreDescription(CQVDatabaseConnection& connection, int keyPrefix) {
  std::unique_ptr<CQVTableInfo> table(connection.CreateHistoryStoreTableInfo());
  table->AddField(std::unique_ptr<CQVFieldInfo>(connection.CreateTimeMarkFieldInfo()));
  CQVFieldInfo* tableName = table->AddField(std::unique_ptr<CQVFieldInfo>(connection.CreateTableNameFieldInfo()));
  CQVFieldInfo* src = table->AddField(std::unique_ptr<CQVFieldInfo>(connection.CreatePrimaryKeySrcDataFieldInfo()));
  table->AddField(std::unique_ptr<CQVFieldInfo>(connection.CreatePrimaryKeyDestDataFieldInfo()));
  table->AddField(std::unique_ptr<CQVFieldInfo>(connection.CreateRecordStateFieldInfo()));
  std::unique_ptr<CQVIndexInfo> key(connection.CreatePrimaryKeyIndexInfo());
  // The order here is the order of the key: the table name first, then the source key text.
  for (CQVFieldInfo* column : {tableName, src}) {
    CQVIndexFieldInfo* item = connection.CreateIndexFieldInfo();
    item->SetFieldID(column->GetID());
    // Runs after the item is created, so a positive keyPrefix overrides the length it came with;
    // the table name's item is left alone.
    if (column == src && keyPrefix > 0) QVMySQLSetSubPart(item, keyPrefix);
    key->AddIndexField(item);
  }
  table->AddIndex(std::move(key));
  return table;
}
