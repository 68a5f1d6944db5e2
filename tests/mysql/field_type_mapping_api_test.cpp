// The type mapping as a host sees it: made by the exported factory, used through the
// engine-neutral base class, freed by the exported free function.
#include <gtest/gtest.h>

#include <string>

#include "core/field_type_mapping.h"
#include "engine/QVCoreMySQL"
#include "mysql/field_info.h"

namespace {
constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005);
}  // namespace

TEST(MySQLTypeMappingHost, FactorySlotAndMappingThroughTheBaseClass) {
  CQVFieldTypeMapping* mapping = nullptr;
  ASSERT_EQ(GetFieldTypeMapping(u"5.5.30", &mapping), 0);
  ASSERT_NE(mapping, nullptr);
  CQVFieldTypeMapping* first = mapping;
  EXPECT_EQ(GetFieldTypeMapping(u"4.1.22", &mapping), kFail);
  EXPECT_EQ(mapping, first);

  EXPECT_EQ(mapping->GetVersion(), u"5.5.30");
  EXPECT_EQ(mapping->GetTypeNames().size(), 33u);
  EXPECT_EQ(mapping->FindType(u"varchar")->maxLength, 15000);
  EXPECT_EQ(mapping->HaveConvert(u"TIME", u"DATE"), 0);

  CQVMySQLFieldInfo column(u"id", u"int(11)", u"auto_increment", u"", 0, u"");
  column.SetTypeName(u"INT");
  column.SetDataType(DataTypeNumber);
  EXPECT_FALSE(mapping->GetTypesForField(&column).empty());
  ASSERT_EQ(mapping->CreateType(column.GetID(), u"TINYINT"), &column);
  mapping->CheckMapping();
  EXPECT_EQ(column.GetCorrect(), ErrMappingNarrower);
  EXPECT_EQ(column.GetSQLTypeExtra(), u"AUTO_INCREMENT");

  EXPECT_EQ(FreeFieldTypeMapping(&mapping), 0);
  EXPECT_EQ(mapping, nullptr);
  EXPECT_EQ(FreeFieldTypeMapping(&mapping), kFail);

  // Without a version text the short VARCHAR limit applies.
  ASSERT_EQ(GetFieldTypeMapping(nullptr, &mapping), 0);
  EXPECT_EQ(mapping->FindType(u"VARCHAR")->maxLength, 255);
  EXPECT_EQ(FreeFieldTypeMapping(&mapping), 0);
}
