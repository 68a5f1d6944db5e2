// Tables, databases and queries built from the test descriptions of description_doubles.h,
// with a class factory that also makes tables and queries, so whole database descriptions
// can be copied, validated and read back in tests.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "core/database_info.h"
#include "core/query_info.h"
#include "core/table_info.h"
#include "tests/core/description_doubles.h"

namespace qvtest {

// A stored query that carries only the base description.
class TestQuery : public CQVQueryInfo {
 public:
  TestQuery() = default;
  explicit TestQuery(const std::u16string& name) {
    SetName(name);
    SetSrcName(name);
  }
  CQVObjectInfo* Clone(int) override { return new TestQuery(*this); }
  bool operator==(CQVObjectInfo&) override { return true; }
  bool operator!=(CQVObjectInfo&) override { return false; }
  CQVSourceFildInfo* GetFieldByID(const std::u16string&) override { return nullptr; }
  CQVSourceFildInfo* GetFieldByName(const std::u16string&) override { return nullptr; }
  CQVSourceFildInfo* GetFieldBySrcName(const std::u16string&) override { return nullptr; }
  QVTypeErrors GetCorrectAll(int) override { return GetCorrect(); }
};

// Makes every description for the neutral kind 0 (the kind of the base table and database
// descriptions); other kinds get null, as a host factory answers kinds it does not know.
// Filters report kTestDBType, so that kind is accepted for filters and their conditions.
class NeutralFactory : public TestFactory {
 public:
  CQVTableInfo* CreateTableInfo(int kind) override { return kind == 0 ? new CQVTableInfo : nullptr; }
  CQVQueryInfo* CreateQueryInfo(int kind) override { return kind == 0 ? new TestQuery : nullptr; }
  CQVFieldInfo* CreateFieldInfo(int kind) override { return kind == 0 ? TestFactory::CreateFieldInfo(kind) : nullptr; }
  CQVIndexInfo* CreateIndexInfo(int kind) override { return kind == 0 ? TestFactory::CreateIndexInfo(kind) : nullptr; }
  CQVForeignKeyInfo* CreateForeignKeyInfo(int kind) override {
    return kind == 0 ? TestFactory::CreateForeignKeyInfo(kind) : nullptr;
  }
};

// A column whose name and source name are both `name`.
inline std::unique_ptr<TestField> MakeField(const std::u16string& name) {
  auto f = std::make_unique<TestField>(name);
  f->SetSrcName(name);
  return f;
}

// A table with the given columns (name = source name) and nothing else.
inline std::unique_ptr<CQVTableInfo> MakeTable(const std::u16string& name,
                                               std::initializer_list<std::u16string> columns) {
  auto table = std::make_unique<CQVTableInfo>();
  table->SetName(name);
  table->SetSrcName(name);
  for (const auto& c : columns) table->AddField(MakeField(c));
  return table;
}

// Adds an index (name = source name) over the named columns; its items carry the column IDs.
inline TestIndex* AddIndexOn(CQVTableInfo& table, const std::u16string& name,
                             std::initializer_list<std::u16string> columns, int unique = 0, int primary = 0) {
  auto index = std::make_unique<TestIndex>(name);
  index->SetSrcName(name);
  index->unique = unique;
  index->primaryKey = primary;
  for (const auto& c : columns) {
    CQVSourceFildInfo* column = table.GetFieldByName(c);
    auto* item = new TestIndexField(column ? column->GetID() : std::u16string());
    item->SetFieldName(c);
    index->AddIndexField(item);
  }
  return static_cast<TestIndex*>(table.AddIndex(std::move(index)));
}

// Adds a foreign key (name = source name) without column pairs.
inline TestForeignKey* AddForeignKey(CQVTableInfo& table, const std::u16string& name) {
  auto key = std::make_unique<TestForeignKey>(name);
  key->SetSrcName(name);
  return static_cast<TestForeignKey*>(table.AddForeignKey(std::move(key)));
}

// A filter with one "equal" condition per column name, and an optional SQL text.
inline std::unique_ptr<TestFilter> FilterOn(std::initializer_list<std::u16string> columns,
                                            const std::u16string& sql = u"") {
  auto f = std::make_unique<TestFilter>();
  for (const auto& c : columns) f->AddCondition(new TestFilterItem(c, 0));
  f->SetSQLQuery(sql);
  return f;
}

}  // namespace qvtest
