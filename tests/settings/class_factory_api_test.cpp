// The class factory as a host uses it: through libQVSettings.so only.
#include "settings/class_factory.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "core/field_info.h"
#include "core/filter_info.h"
#include "core/filter_item_info.h"
#include "core/foreign_key_info.h"
#include "core/index_info.h"
#include "core/query_info.h"
#include "core/table_info.h"

namespace {

TEST(ClassFactory, UnknownDatabaseKindsGiveNull) {
  std::unique_ptr<CQVClassFactory> factory = std::make_unique<CQVMySQLClassFactory>();
  // 1 (MySQL) and 3 (dump) are the kinds this factory serves; nothing else ever gets a description.
  for (int dbType : {INT_MIN, -1, 0, 2, 4, 5, 20, 1000, INT_MAX}) {
    EXPECT_EQ(factory->CreateTableInfo(dbType), nullptr) << dbType;
    EXPECT_EQ(factory->CreateQueryInfo(dbType), nullptr) << dbType;
    EXPECT_EQ(factory->CreateFieldInfo(dbType), nullptr) << dbType;
    EXPECT_EQ(factory->CreateIndexInfo(dbType), nullptr) << dbType;
    EXPECT_EQ(factory->CreateForeignKeyInfo(dbType), nullptr) << dbType;
    EXPECT_EQ(factory->CreateFilterInfo(dbType), nullptr) << dbType;
    EXPECT_EQ(factory->CreateFilterItemInfo(dbType), nullptr) << dbType;
  }
}

// Kinds 1 (MySQL) and 3 (dump) get their own descriptions, which report their kind, so a stored
// description reads back as the class it was written from.
TEST(ClassFactory, EngineKindsGetTheirOwnDescriptions) {
  CQVMySQLClassFactory factory;
  for (int dbType : {1, 3}) {
    SCOPED_TRACE(dbType);
    std::unique_ptr<CQVTableInfo> table(factory.CreateTableInfo(dbType));
    std::unique_ptr<CQVFieldInfo> field(factory.CreateFieldInfo(dbType));
    std::unique_ptr<CQVIndexInfo> index(factory.CreateIndexInfo(dbType));
    std::unique_ptr<CQVForeignKeyInfo> key(factory.CreateForeignKeyInfo(dbType));
    std::unique_ptr<CQVQueryInfo> query(factory.CreateQueryInfo(dbType));
    std::unique_ptr<CQVFilterInfo> filter(factory.CreateFilterInfo(dbType));
    std::unique_ptr<CQVFilterItemInfo> item(factory.CreateFilterItemInfo(dbType));
    ASSERT_TRUE(table && field && index && key && query && filter && item);
    EXPECT_EQ(table->GetDBType(), dbType);
    EXPECT_EQ(field->GetDBType(), dbType);
    EXPECT_EQ(index->GetDBType(), dbType);
    EXPECT_EQ(key->GetDBType(), dbType);
    EXPECT_EQ(query->GetDBType(), DBTypeMySQL);
  }
}

}  // namespace
