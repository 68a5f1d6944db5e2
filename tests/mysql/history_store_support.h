// The history_store table as a host puts it together from a connection's descriptions: the
// five columns in their layout order and a primary key over table_name and pk_date_src.
#pragma once

#include <memory>

#include "core/database_connection.h"
#include "core/field_info.h"
#include "core/index_field_info.h"
#include "core/index_info.h"
#include "core/table_info.h"

namespace qvtest {

inline std::unique_ptr<CQVTableInfo> AssembleHistoryStore(CQVDatabaseConnection& connection) {
  std::unique_ptr<CQVTableInfo> table(connection.CreateHistoryStoreTableInfo());
  table->AddField(std::unique_ptr<CQVFieldInfo>(connection.CreateTimeMarkFieldInfo()));
  CQVFieldInfo* tableName = table->AddField(std::unique_ptr<CQVFieldInfo>(connection.CreateTableNameFieldInfo()));
  CQVFieldInfo* src = table->AddField(std::unique_ptr<CQVFieldInfo>(connection.CreatePrimaryKeySrcDataFieldInfo()));
  table->AddField(std::unique_ptr<CQVFieldInfo>(connection.CreatePrimaryKeyDestDataFieldInfo()));
  table->AddField(std::unique_ptr<CQVFieldInfo>(connection.CreateRecordStateFieldInfo()));
  std::unique_ptr<CQVIndexInfo> key(connection.CreatePrimaryKeyIndexInfo());
  for (CQVFieldInfo* column : {tableName, src}) {
    CQVIndexFieldInfo* item = connection.CreateIndexFieldInfo();
    item->SetFieldID(column->GetID());
    key->AddIndexField(item);
  }
  table->AddIndex(std::move(key));
  return table;
}

}  // namespace qvtest
