// Query descriptions, views and user functions as a host reaches them through
// libQVCoreMySQL.so: the factories, and a tree of engine-neutral nodes put into a
// description the factory made.
#include <gtest/gtest.h>

#include <memory>

#include "core/function.h"
#include "core/query.h"
#include "core/query_info.h"
#include "core/select_item.h"
#include "core/select_item_field.h"
#include "engine/QVCoreMySQL"

namespace {

TEST(QueryFactories, SlotsOfDescriptionsViewsAndFunctions) {
  CQVQueryInfo* info = nullptr;
  ASSERT_EQ(GetDBQueryInfo(&info), 0);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetDBType(), DBTypeMySQL);
  CQVQueryInfo* kept = info;
  // The factory fills only an empty slot: a pointer that is already set gives E_FAIL and stays as
  // it was, so callers must start from nullptr.
  EXPECT_EQ(GetDBQueryInfo(&info), E_FAIL);
  EXPECT_EQ(info, kept);

  CQVQuery* view = nullptr;
  ASSERT_EQ(GetDBQuery(nullptr, &view), 0);
  EXPECT_EQ(view->GetQueryInfo(), nullptr);
  EXPECT_EQ(GetDBQuery(nullptr, &view), E_FAIL);
  // Freeing also clears the caller's pointer, which is why a second call finds an empty slot and
  // reports E_FAIL instead of deleting twice.
  EXPECT_EQ(FreeDBQuery(&view), 0);
  EXPECT_EQ(view, nullptr);
  EXPECT_EQ(FreeDBQuery(&view), E_FAIL);

  CQVFunction* function = nullptr;
  ASSERT_EQ(GetDBFunction(&function), 0);
  EXPECT_EQ(function->GetName(), u"");
  function->SetName(u"STR");
  try {
    function->Write();
    // Reached only if Write returns normally; without this line a missing exception would let the
    // test pass.
    ADD_FAILURE() << "a function without connection was written";
  } catch (const CQVException& e) {
    EXPECT_EQ(e.GetErrNumber(), 8);
  }
  EXPECT_EQ(FreeDBFunction(&function), 0);
  EXPECT_EQ(function, nullptr);
  EXPECT_EQ(FreeDBFunction(&function), E_FAIL);

  EXPECT_EQ(FreeDBQueryInfo(&info), 0);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(FreeDBQueryInfo(&info), E_FAIL);
}

TEST(QueryFactories, HostTreeBuildsAsMySQL) {
  CQVQueryInfo* info = nullptr;
  ASSERT_EQ(GetDBQueryInfo(&info), 0);
  auto column = std::make_unique<SelectItemField>();
  column->SetColumn(u"total");
  info->GetSelectList().push_back(std::move(column));
  auto literal = std::make_unique<SelectItem>();
  literal->SetKind(SelectItemString);
  literal->SetText(u"a*");
  info->GetSelectList().push_back(std::move(literal));
  // The nodes carry no MySQL syntax themselves. The description supplies the backticks and turns
  // the `*` wildcard of the string literal into `%`.
  EXPECT_EQ(info->BuildQuerySQL(), u"SELECT `total`,'a%'");

  // With this flag set the stored text is returned as it is, although the select list still holds
  // its two nodes.
  info->SetUseSQLText(1);
  info->SetSQLText(u"select 1");
  EXPECT_EQ(info->BuildQuerySQL(), u"select 1");

  // The copy carries the flag and the text with it. The caller owns it through the unique_ptr,
  // while the original goes back through FreeDBQueryInfo.
  std::unique_ptr<CQVObjectInfo> copy(info->Clone(0));
  EXPECT_EQ(copy->GetDBType(), DBTypeMySQL);
  EXPECT_EQ(static_cast<CQVQueryInfo*>(copy.get())->BuildQuerySQL(), u"select 1");
  EXPECT_EQ(FreeDBQueryInfo(&info), 0);
}

}  // namespace
