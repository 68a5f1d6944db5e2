// MySQL table descriptions for the tests of the table set and the live table: columns from
// type strings, indexes with order, prefix and nullable marks, foreign keys by column name.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/database_info.h"
#include "core/serializer.h"
#include "core/variant.h"
#include "mysql/field_info.h"
#include "mysql/foreign_key_field_info.h"
#include "mysql/foreign_key_info.h"
#include "mysql/index_field_info.h"
#include "mysql/index_info.h"
#include "mysql/table_info.h"
#include "tests/mysql/key_tables.h"

namespace qvtest {

struct ColumnDef {
  ColumnDef(std::u16string name_, std::u16string type_, int nullable_ = 1,
            std::optional<std::u16string> defaultText_ = std::nullopt, std::u16string collation_ = u"",
            std::u16string extra_ = u"")
      : name(std::move(name_)),
        type(std::move(type_)),
        nullable(nullable_),
        defaultText(std::move(defaultText_)),
        collation(std::move(collation_)),
        extra(std::move(extra_)) {}
  std::u16string name;
  std::u16string type;  // as SHOW FULL COLUMNS writes it, e.g. "int(10) unsigned"
  int nullable;
  std::optional<std::u16string> defaultText;
  std::u16string collation;
  std::u16string extra;
};

// A MySQL column description as the table set writes it and the live table reads it back.
inline std::unique_ptr<CQVMySQLFieldInfo> MakeColumn(const ColumnDef& def) {
  auto column = std::make_unique<CQVMySQLFieldInfo>();
  column->SetName(def.name);
  column->ParseTypeString(def.type);
  column->SetSQLTypeExtra(def.extra);
  column->SetNULLable(def.nullable);
  CQVVariant value;
  if (def.defaultText) value.SetWideString(*def.defaultText, column->GetDataType());
  column->SetDefault(&value, u"");
  column->SetFieldCollation(def.collation);
  column->SetSrcTypeString(column->GetSQLTypeString());
  return column;
}

inline CQVMySQLFieldInfo* AddColumn(CQVTableInfo& table, const ColumnDef& def) {
  return static_cast<CQVMySQLFieldInfo*>(table.AddField(MakeColumn(def)));
}

struct IndexColumn {
  std::u16string name;
  int order = 1;
  int subPart = 0;
};

// A MySQL index of the table over the named columns; each item takes the column's ID and its
// nullability, as the server reports it for the index column.
inline CQVMySQLIndexInfo* AddIndex(CQVTableInfo& table, const std::u16string& name,
                                   std::initializer_list<IndexColumn> columns, int primaryKey = 0, int unique = 0,
                                   int fullText = 0) {
  auto index = std::make_unique<CQVMySQLIndexInfo>(name, primaryKey, unique, fullText, u"");
  for (const IndexColumn& c : columns) {
    auto* column = dynamic_cast<CQVFieldInfo*>(table.GetFieldByName(c.name));
    auto* item = new CQVMySQLIndexFieldInfo(column ? column->GetID() : u"", c.order, column ? column->GetNULLable() : 0,
                                            c.subPart);
    item->SetFieldName(c.name);
    index->AddIndexField(item);
  }
  return static_cast<CQVMySQLIndexInfo*>(table.AddIndex(std::move(index)));
}

// A foreign key of `table` on `referenced`, with the pairs' names and IDs and both actions.
inline CQVMySQLForeignKeyInfo* AddForeignKey(CQVTableInfo& table, const std::u16string& name, CQVTableInfo& referenced,
                                             std::initializer_list<std::pair<std::u16string, std::u16string>> pairs,
                                             ForeignActions onDelete, ForeignActions onUpdate) {
  CQVMySQLForeignKeyInfo* key = AddMySQLForeignKey(table, name, referenced, pairs);
  key->SetActionDelete(onDelete);
  key->SetActionUpdate(onUpdate);
  return key;
}

// Makes the MySQL descriptions that a table's settings name.
class MySQLFactory : public CQVClassFactory {
 public:
  CQVTableInfo* CreateTableInfo(int kind) override { return kind == 1 ? new CQVMySQLTableInfo : nullptr; }
  CQVQueryInfo* CreateQueryInfo(int) override { return nullptr; }
  CQVFieldInfo* CreateFieldInfo(int kind) override { return kind == 1 ? new CQVMySQLFieldInfo : nullptr; }
  CQVIndexInfo* CreateIndexInfo(int kind) override { return kind == 1 ? new CQVMySQLIndexInfo : nullptr; }
  CQVForeignKeyInfo* CreateForeignKeyInfo(int kind) override {
    return kind == 1 ? new CQVMySQLForeignKeyInfo : nullptr;
  }
  CQVFilterInfo* CreateFilterInfo(int) override { return nullptr; }
  CQVFilterItemInfo* CreateFilterItemInfo(int) override { return nullptr; }
};

inline std::unique_ptr<CQVMySQLTableInfo> MakeTable(const std::u16string& name, const std::u16string& charSet,
                                                    const std::u16string& collation,
                                                    const std::u16string& tableType = u"InnoDB") {
  auto table = std::make_unique<CQVMySQLTableInfo>();
  table->SetName(name);
  table->SetSrcName(name);
  table->SetCharSet(charSet);
  table->SetCollation(collation);
  table->SetTableType(tableType);
  return table;
}

}  // namespace qvtest
