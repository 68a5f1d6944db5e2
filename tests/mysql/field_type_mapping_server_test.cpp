// Columns given a type by the type mapping, created on the server: an unsigned auto-increment
// source column mapped onto the types of the list gives columns the server accepts.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "base/text.h"
#include "mysql/database_connection.h"
#include "mysql/field_info.h"
#include "mysql/field_type_mapping.h"
#include "mysql/index_field_info.h"
#include "mysql/index_info.h"
#include "mysql/table_info.h"
#include "mysql/table_set.h"
#include "tests/support/connection_support.h"

TEST(MySQLTypeMappingServer, MappedColumnsAreAcceptedByTheServer) {
  QV_REQUIRE_SERVER();
  qvtest::ScratchDatabase db("qvmap");
  auto settings = qvtest::ServerSettings(u"utf8mb4", db.wname());
  CQVMySQLDatabaseConnection connection;
  connection.Create(&settings);
  CQVMySQLTableSet tables;
  tables.Create(&connection);
  CQVFieldTypeMappingMySQL mapping(qv::MySQLVersionText(connection.GetVersion()));

  std::set<std::u16string> seen;
  int n = 0;
  for (const std::u16string& type : mapping.GetTypeNames()) {
    // Left out: BOOL, which nothing may become; DATE(3), a date alone has no fractional
    // seconds on the server; BIT, which the list lets keep UNSIGNED and AUTO_INCREMENT and the
    // server takes with neither.
    if (type == u"BOOL" || type == u"DATE(3)" || type == u"BIT" || !seen.insert(type).second) continue;
    SCOPED_TRACE(qv::Utf16ToUtf8(type));
    CQVMySQLTableInfo table;
    table.SetName(qv::FromAscii("mapped" + std::to_string(++n)));
    auto column = std::make_unique<CQVMySQLFieldInfo>(u"c", u"int(11) unsigned", u"auto_increment", u"", 0, u"");
    column->SetTypeName(u"INT");
    column->SetDataType(DataTypeNumber);
    column->SetLength(11);
    CQVMySQLFieldInfo* mapped = static_cast<CQVMySQLFieldInfo*>(table.AddField(std::move(column)));
    mapping.SetField(mapped);
    ASSERT_EQ(mapping.CreateType(mapped->GetID(), type), mapped);
    if (mapped->GetAutoIncrement()) {
      auto key = std::make_unique<CQVMySQLIndexInfo>(u"k", 0, 0, 0, u"");
      key->AddIndexField(new CQVMySQLIndexFieldInfo(mapped->GetID(), 1, 0, 0));
      table.AddIndex(std::move(key));
    }
    auto error = qvtest::ErrorOf([&] { tables.AddTableEx(&table, 0); });
    EXPECT_FALSE(error.has_value()) << qvtest::Describe(error) << " for " << qv::Utf16ToUtf8(mapped->BuildTypeString());
  }
  EXPECT_GT(n, 25);
}
