// The names a copy makes its tables under and the statements that put them in place, as text:
// names that fit MySQL whatever the final name, tell two runs apart and are told apart from
// users' tables; one RENAME that moves the old tables aside before the new ones take their
// names, every name quoted.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "tools/qvconvert/staged_tables.h"

namespace {

std::string U8(const std::u16string& text) { return qv::Utf16ToUtf8(text); }

TEST(StagedTables, NamesFitMySqlAndAreToldApartFromUsersTables) {
  StagedTables staged(100000, u"0123456789ab");
  EXPECT_EQ(U8(staged.StagedName(0)), "_qvconvert_new_0123456789ab_1");
  EXPECT_EQ(U8(staged.AsideName(99999)), "_qvconvert_old_0123456789ab_100000");
  EXPECT_LE(staged.AsideName(99999).size(), 64u);
  EXPECT_TRUE(StagedTables::IsStagedName(staged.StagedName(41)));
  EXPECT_FALSE(StagedTables::IsAsideName(staged.StagedName(41)));
  EXPECT_TRUE(StagedTables::IsAsideName(staged.AsideName(41)));
  // Two runs draw different tokens.
  EXPECT_NE(StagedTables(1).StagedName(0), StagedTables(1).StagedName(0));
  EXPECT_TRUE(StagedTables::IsStagedName(StagedTables(1).StagedName(0)));
  for (const char16_t* name : {u"_qvconvert_new_", u"_qvconvert_new_0123456789ab_", u"_qvconvert_new_0123456789ab_1x",
                               u"_qvconvert_new_0123456789AB_1", u"_qvconvert_new_0123456789a_1",
                               u"_qvconvert_new_0123456789abc_1", u"qvconvert_new_0123456789ab_1", u"orders"}) {
    SCOPED_TRACE(U8(name));
    EXPECT_FALSE(StagedTables::IsStagedName(name));
    EXPECT_FALSE(StagedTables::IsAsideName(name));
  }
}

TEST(StagedTables, OneRenameMovesTheOldTablesAsideAndTheNewOnesInPlace) {
  StagedTables staged(3, u"00000000000f");
  EXPECT_EQ(staged.RenameStatement(), u"");
  EXPECT_EQ(staged.DiscardStatement(), u"");
  EXPECT_FALSE(staged.Begun());
  staged.Add(0, u"orders", true);
  staged.Add(1, u"we`ird", false);
  staged.Add(2, u"lines", true);
  EXPECT_EQ(U8(staged.RenameStatement()),
            "RENAME TABLE `orders` TO `_qvconvert_old_00000000000f_1`, `lines` TO `_qvconvert_old_00000000000f_3`, "
            "`_qvconvert_new_00000000000f_1` TO `orders`, `_qvconvert_new_00000000000f_2` TO `we``ird`, "
            "`_qvconvert_new_00000000000f_3` TO `lines`");
  EXPECT_EQ(U8(staged.DropAsideStatement()),
            "DROP TABLE `_qvconvert_old_00000000000f_1`, `_qvconvert_old_00000000000f_3`");
  // Only the tables made are the run's to drop.
  staged.Made(0);
  staged.Made(2);
  EXPECT_TRUE(staged.Begun());
  EXPECT_EQ(U8(staged.DiscardStatement()),
            "DROP TABLE IF EXISTS `_qvconvert_new_00000000000f_1`, `_qvconvert_new_00000000000f_3`");
  EXPECT_EQ(staged.MadeNames(),
            (std::vector<std::u16string>{u"_qvconvert_new_00000000000f_1", u"_qvconvert_new_00000000000f_3"}));

  StagedTables fresh(1, u"00000000000f");
  fresh.Add(0, u"orders", false);
  EXPECT_EQ(U8(fresh.DropAsideStatement()), "");
  fresh.MadeSequence(u"seq");
  EXPECT_TRUE(fresh.Begun());
}

}  // namespace
