/*
 * Exercises the MySQL database description purely in memory, with tables and character sets added
 * by hand. A description holds its tables, which point back to it, and a list of character sets
 * whose names also key a map of collations. Cloning and converting each build a second description
 * with tables of its own, so the tests compare object identity as well as contents. The caller
 * owns what both return and puts it in a unique_ptr at once.
 */
#include "mysql/database_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/table_info.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/table_info.h"

namespace {

using List = std::vector<std::u16string>;

}  // namespace

TEST(MySQLDatabaseInfo, AnswersForTheMySQLEngine) {
  CQVMySQLDatabaseInfo database;
  EXPECT_EQ(database.GetDBType(), DBTypeMySQL);
  EXPECT_EQ(database.GetHaveTriggers(), 1);
  EXPECT_EQ(database.GetHaveBidirectional(), 1);
  EXPECT_TRUE(database.GetIsEngineThreadSafe());
  CQVMySQLDatabaseInfo other;
  // Only the name differs, and the two still compare equal: the comparison does not look at names.
  other.SetName(u"another");
  EXPECT_TRUE(database == other);
  EXPECT_FALSE(database != other);
}

TEST(MySQLDatabaseInfo, TableTypesAreRefilledOnEveryCall) {
  CQVMySQLDatabaseInfo database;
  const List expected = {u"InnoDB", u"MyISAM", u"HEAP", u"BDB", u"ISAM"};
  std::vector<std::u16string>* types = database.GetSupportedTableTypes();
  ASSERT_NE(types, nullptr);
  EXPECT_EQ(*types, expected);
  // The pointer leads to the description's own vector, so these edits really change it. The next
  // call puts the five types back into that same vector, which means a pointer kept from an
  // earlier call sees its contents reset.
  types->push_back(u"Aria");
  types->erase(types->begin());
  EXPECT_EQ(*database.GetSupportedTableTypes(), expected);
  EXPECT_EQ(database.GetSupportedTableTypes(), types);
}

TEST(MySQLDatabaseInfo, CollationsAreFoundUnderTheExactCharacterSetName) {
  CQVMySQLDatabaseInfo database;
  EXPECT_TRUE(database.GetSupportedCharSets()->empty());
  database.AddCharSet(u"latin1", {u"latin1_swedish_ci", u"latin1_bin"});
  database.AddCharSet(u"utf8mb4", {u"utf8mb4_general_ci"});
  database.AddCharSet(u"swe7", {});
  EXPECT_EQ(*database.GetSupportedCharSets(), (List{u"latin1", u"utf8mb4", u"swe7"}));
  EXPECT_EQ(database.GetSupportedCollations(u"latin1"), (List{u"latin1_swedish_ci", u"latin1_bin"}));
  // The lookup is case-sensitive. An unknown set and a known one without collations, such as swe7,
  // both give an empty list, so emptiness alone does not tell them apart.
  EXPECT_TRUE(database.GetSupportedCollations(u"LATIN1").empty());
  EXPECT_TRUE(database.GetSupportedCollations(u"koi8r").empty());
  EXPECT_TRUE(database.GetSupportedCollations(u"swe7").empty());
  // A copy: changing it leaves the description's array alone.
  List copy = database.GetSupportedCollations(u"utf8mb4");
  copy.push_back(u"x");
  EXPECT_EQ(database.GetSupportedCollations(u"utf8mb4").size(), 1u);
  // Three sets were added and three keys remain: swe7 has a key despite its empty list, and the
  // failed lookups of LATIN1 and koi8r inserted none.
  EXPECT_EQ(database.GetMapCharsetCollations()->size(), 3u);
}

TEST(MySQLDatabaseInfo, CopiesKeepTheCharacterSetsAndCollations) {
  CQVMySQLDatabaseInfo database;
  database.AddCharSet(u"latin1", {u"latin1_bin"});
  auto table = std::make_unique<CQVMySQLTableInfo>();
  table->SetName(u"t");
  database.AddTable(std::move(table));

  std::unique_ptr<CQVObjectInfo> clone(database.Clone(0));
  auto* copy = dynamic_cast<CQVMySQLDatabaseInfo*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(*copy->GetSupportedCharSets(), List{u"latin1"});
  EXPECT_EQ(copy->GetSupportedCollations(u"latin1"), List{u"latin1_bin"});
  ASSERT_EQ(copy->GetTableCount(), 1);
  EXPECT_NE(copy->GetTable(0), database.GetTable(0));
  // The copied table has to point to its new owner; a pointer to the source would dangle once the
  // source is destroyed.
  EXPECT_EQ(copy->GetTable(0)->GetDatabaseInfo(), copy);
  EXPECT_NE(dynamic_cast<CQVMySQLTableInfo*>(copy->GetTable(0)), nullptr);
}

TEST(MySQLDatabaseInfo, NamesWithAGarbageSymbolAreForbidden) {
  CQVMySQLDatabaseInfo database;
  database.SetGarbageSymbols(u"|'\"\\:/*<>.");
  // The empty name passes because only forbidden symbols are looked for here, not a missing name.
  for (const char16_t* name : {u"plain", u"with_underscore", u"sp ace", u""}) {
    database.SetName(name);
    EXPECT_EQ(database.GetCorrect(), ErrNone) << qv::Utf16ToUtf8(name);
  }
  for (const char16_t* name : {u"a.b", u"a/b", u"it's", u"x|y", u"a\\b"}) {
    database.SetName(name);
    EXPECT_EQ(database.GetCorrect(), ErrForbiddenSymbol);
  }
}

TEST(MySQLDatabaseInfo, ConvertsEveryTableOfAnotherEngine) {
  CQVMySQLDatabaseInfo mysql;
  mysql.AddCharSet(u"utf8mb4", {u"utf8mb4_bin"});
  CQVDatabaseInfo source;
  for (const char16_t* name : {u"first", u"second"}) {
    auto table = std::make_unique<CQVTableInfo>();
    table->SetName(name);
    // The source name differs from the name, so a conversion that mixed up the two would be
    // noticed.
    table->SetSrcName(std::u16string(u"src_") + name);
    source.AddTable(std::move(table));
  }

  std::unique_ptr<CQVDatabaseInfo> converted(mysql.ConvertCustomStructure(&source));
  ASSERT_NE(dynamic_cast<CQVMySQLDatabaseInfo*>(converted.get()), nullptr);
  ASSERT_EQ(converted->GetTableCount(), 2);
  for (int i = 0; i < 2; ++i) {
    auto* table = dynamic_cast<CQVMySQLTableInfo*>(converted->GetTable(i));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->GetName(), source.GetTable(i)->GetName());
    EXPECT_EQ(table->GetSrcName(), source.GetTable(i)->GetSrcName());
    EXPECT_EQ(table->GetID(), source.GetTable(i)->GetID());
    // The source tables are engine-neutral and were given no type, so the conversion supplies
    // InnoDB.
    EXPECT_EQ(table->GetTableType(), u"InnoDB");
    EXPECT_EQ(table->GetDatabaseInfo(), converted.get());
  }
  // The character sets are this description's, not the source's.
  EXPECT_EQ(*converted->GetSupportedCharSets(), List{u"utf8mb4"});
  EXPECT_EQ(source.GetTableCount(), 2);

  try {
    mysql.ConvertCustomStructure(nullptr);
    ADD_FAILURE() << "a null description was converted";
  } catch (const CQVMySQLException& e) {
    EXPECT_EQ(e.GetErrNumber(), 7);
  }
}
