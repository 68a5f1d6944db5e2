// The class factory as a host uses it: through libQVSettings.so only.
#include "settings/class_factory.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>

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

}  // namespace
