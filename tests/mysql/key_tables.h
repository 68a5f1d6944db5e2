// Table and database descriptions with MySQL index and foreign-key descriptions, for the
// tests of those descriptions. Columns are the test columns of tests/core (type VARCHAR(10)
// unless a test changes it).
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "core/database_info.h"
#include "core/table_info.h"
#include "mysql/foreign_key_field_info.h"
#include "mysql/foreign_key_info.h"
#include "mysql/index_field_info.h"
#include "mysql/index_info.h"
#include "tests/core/test_descriptions.h"

namespace qvtest {

inline TestField* ColumnOf(CQVTableInfo& table, const std::u16string& name) {
  return dynamic_cast<TestField*>(table.GetFieldByName(name));
}

// An index column item for the table's column of that name: its ID and name.
inline CQVMySQLIndexFieldInfo* AddIndexColumn(CQVMySQLIndexInfo& index, CQVTableInfo& table,
                                              const std::u16string& column, int order = 1, int subPart = 0) {
  CQVSourceFildInfo* c = table.GetFieldByName(column);
  auto* item = new CQVMySQLIndexFieldInfo(c ? c->GetID() : std::u16string(), order, 0, subPart);
  item->SetFieldName(column);
  index.AddIndexField(item);
  return item;
}

// A MySQL index of the table over the named columns (ascending, whole columns).
inline CQVMySQLIndexInfo* AddMySQLIndex(CQVTableInfo& table, const std::u16string& name,
                                        std::initializer_list<std::u16string> columns, int primaryKey = 0,
                                        int unique = 0, int fullText = 0) {
  auto index = std::make_unique<CQVMySQLIndexInfo>(name, primaryKey, unique, fullText, u"");
  for (const auto& c : columns) AddIndexColumn(*index, table, c);
  return static_cast<CQVMySQLIndexInfo*>(table.AddIndex(std::move(index)));
}

// A MySQL foreign key of `table` referencing `referenced`, with the pairs' names and IDs.
inline CQVMySQLForeignKeyInfo* AddMySQLForeignKey(
    CQVTableInfo& table, const std::u16string& name, CQVTableInfo& referenced,
    std::initializer_list<std::pair<std::u16string, std::u16string>> pairs) {
  auto key = std::make_unique<CQVMySQLForeignKeyInfo>();
  key->SetName(name);
  key->SetReferencedTableName(referenced.GetName());
  key->SetReferencedTableID(referenced.GetID());
  for (const auto& [column, referencedColumn] : pairs) {
    CQVSourceFildInfo* c = table.GetFieldByName(column);
    CQVSourceFildInfo* r = referenced.GetFieldByName(referencedColumn);
    auto* pair = new CQVMySQLForeignKeyFieldInfo(c ? c->GetID() : u"", r ? r->GetID() : u"");
    pair->SetFieldName(column);
    pair->SetReferencedFieldName(referencedColumn);
    key->AddForeignKeyField(pair);
  }
  return static_cast<CQVMySQLForeignKeyInfo*>(table.AddForeignKey(std::move(key)));
}

}  // namespace qvtest
