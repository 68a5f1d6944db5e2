// The collation a target lacks is written as the closest one it has: MySQL 8's _0900_ ones on
// MariaDB servers old and new, utf8mb3 names on servers that say utf8, and the statements of a
// MySQL 8 source with each COLLATE name replaced (never inside a string), one warning each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "tools/qvconvert/collation_choice.h"
#include "tools/qvconvert/warnings.h"

namespace {

using Known = CollationChoice::Known;

// What MariaDB 10.11 lists (in part): its UCA 14.0.0 collations once, without a character set.
std::vector<Known> MariaDb1011() {
  // The third value marks a character set's default, the last resort when nothing closer exists.
  // The uca1400 entries have an empty character set, so the answer is put together with the set
  // asked for: uca1400_nopad_ai_ci comes back as utf8mb4_uca1400_nopad_ai_ci. German is listed as
  // ai_ci only and Swedish as as_cs only, which the cases below depend on.
  return {{u"utf8mb4_general_ci", u"utf8mb4", true},
          {u"utf8mb4_bin", u"utf8mb4", false},
          {u"utf8mb4_unicode_ci", u"utf8mb4", false},
          {u"utf8mb4_unicode_520_ci", u"utf8mb4", false},
          {u"utf8mb4_unicode_520_nopad_ci", u"utf8mb4", false},
          {u"utf8mb4_nopad_bin", u"utf8mb4", false},
          {u"utf8mb4_german2_ci", u"utf8mb4", false},
          {u"utf8mb3_general_ci", u"utf8mb3", true},
          {u"latin1_swedish_ci", u"latin1", true},
          {u"uca1400_ai_ci", u"", false},
          {u"uca1400_nopad_ai_ci", u"", false},
          {u"uca1400_nopad_as_ci", u"", false},
          {u"uca1400_nopad_as_cs", u"", false},
          {u"uca1400_german2_nopad_ai_ci", u"", false},
          {u"uca1400_swedish_nopad_as_cs", u"", false}};
}

// A server of before NO PAD and UCA 14.0.0, whose utf8 is utf8mb3.
std::vector<Known> MariaDb101() {
  // Swedish is the one language collation here, and latin1 is absent, so a latin1 name gets no
  // answer from this list.
  return {{u"utf8mb4_general_ci", u"utf8mb4", true},
          {u"utf8mb4_bin", u"utf8mb4", false},
          {u"utf8mb4_unicode_ci", u"utf8mb4", false},
          {u"utf8mb4_unicode_520_ci", u"utf8mb4", false},
          {u"utf8mb4_swedish_ci", u"utf8mb4", false},
          {u"utf8_general_ci", u"utf8", true},
          {u"utf8_bin", u"utf8", false}};
}

TEST(CollationChoice, TheClosestCollationTheTargetHas) {
  // An empty expectation means the server lists nothing for that character set, so there is no
  // collation to offer.
  struct Case {
    const char16_t* given;
    const char16_t* on1011;
    const char16_t* on101;
  };
  // An _as_cs name stays case-sensitive even at the cost of its language: utf8mb4_sv_0900_as_cs
  // becomes utf8mb4_bin on the older server although utf8mb4_swedish_ci is there. On the newer one
  // utf8mb4_sv_0900_ai_ci loses Swedish instead, because only an as_cs form is listed. The second
  // row shows that the letter case of the given name does not matter.
  const Case cases[] = {
      {u"utf8mb4_0900_ai_ci", u"utf8mb4_uca1400_nopad_ai_ci", u"utf8mb4_unicode_520_ci"},
      {u"UTF8MB4_0900_AI_CI", u"utf8mb4_uca1400_nopad_ai_ci", u"utf8mb4_unicode_520_ci"},
      {u"utf8mb4_0900_as_ci", u"utf8mb4_uca1400_nopad_as_ci", u"utf8mb4_unicode_520_ci"},
      {u"utf8mb4_0900_as_cs", u"utf8mb4_uca1400_nopad_as_cs", u"utf8mb4_bin"},
      {u"utf8mb4_ja_0900_as_cs_ks", u"utf8mb4_uca1400_nopad_as_cs", u"utf8mb4_bin"},
      {u"utf8mb4_0900_bin", u"utf8mb4_nopad_bin", u"utf8mb4_bin"},
      {u"utf8mb4_de_pb_0900_ai_ci", u"utf8mb4_uca1400_german2_nopad_ai_ci", u"utf8mb4_unicode_520_ci"},
      {u"utf8mb4_sv_0900_ai_ci", u"utf8mb4_uca1400_nopad_ai_ci", u"utf8mb4_swedish_ci"},
      {u"utf8mb4_sv_0900_as_cs", u"utf8mb4_uca1400_swedish_nopad_as_cs", u"utf8mb4_bin"},
      {u"utf8mb4_ru_0900_ai_ci", u"utf8mb4_uca1400_nopad_ai_ci", u"utf8mb4_unicode_520_ci"},
      {u"utf8mb4_general_ci", u"utf8mb4_general_ci", u"utf8mb4_general_ci"},
      {u"utf8mb3_general_ci", u"utf8mb3_general_ci", u"utf8_general_ci"},
      // Nothing closer: the character set's default.
      {u"utf8mb3_unicode_ci", u"utf8mb3_general_ci", u"utf8_general_ci"},
      {u"latin1_swedish_ci", u"latin1_swedish_ci", u""},
      {u"gb18030_chinese_ci", u"", u""},
  };
  const CollationChoice newer(MariaDb1011()), older(MariaDb101());
  for (const Case& c : cases) {
    EXPECT_EQ(qv::Utf16ToUtf8(newer.Closest(c.given)), qv::Utf16ToUtf8(c.on1011)) << qv::Utf16ToUtf8(c.given);
    EXPECT_EQ(qv::Utf16ToUtf8(older.Closest(c.given)), qv::Utf16ToUtf8(c.on101)) << qv::Utf16ToUtf8(c.given);
  }
  // Has takes the full name, although the list holds this collation as uca1400_ai_ci without a
  // character set.
  EXPECT_TRUE(newer.Has(u"utf8mb4_uca1400_ai_ci"));
  EXPECT_FALSE(older.Has(u"utf8mb4_uca1400_ai_ci"));
}

TEST(CollationChoice, StatementsGetTheTargetsCollationsOneWarningEach) {
  Warnings::Reset();
  // The older list has no collation for UCA 9.0.0 or 14.0.0, so each _0900_ name outside a literal
  // or identifier must change.
  const CollationChoice choice(MariaDb101());
  // The traps are a default value and a column name that both contain COLLATE and a collation, a
  // lower-case keyword with a quoted name, and the table option written with an equals sign.
  // Column `c` already has a collation the target knows and must stay as it is.
  const std::u16string statement =
      u"CREATE TABLE `t` (\n"
      u"  `a` varchar(10) COLLATE utf8mb4_0900_as_cs DEFAULT 'x COLLATE utf8mb4_0900_ai_ci',\n"
      u"  `COLLATE utf8mb4_0900_bin` text CHARACTER SET utf8mb4 COLLATE utf8mb4_sv_0900_ai_ci,\n"
      u"  `c` char(1) COLLATE utf8mb4_general_ci,\n"
      u"  `d` char(1) collate 'utf8mb4_0900_as_cs'\n"
      u") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_0900_ai_ci";
  const std::u16string expected =
      u"CREATE TABLE `t` (\n"
      u"  `a` varchar(10) COLLATE utf8mb4_bin DEFAULT 'x COLLATE utf8mb4_0900_ai_ci',\n"
      u"  `COLLATE utf8mb4_0900_bin` text CHARACTER SET utf8mb4 COLLATE utf8mb4_swedish_ci,\n"
      u"  `c` char(1) COLLATE utf8mb4_general_ci,\n"
      u"  `d` char(1) collate 'utf8mb4_bin'\n"
      u") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_520_ci";
  EXPECT_EQ(qv::Utf16ToUtf8(choice.Apply(statement, "table `t`")), qv::Utf16ToUtf8(expected));
  // Asked again (the description's check, then the creation): no second warning.
  choice.Apply(statement, "table `t`");
  // Four names are replaced but three warnings follow, in order of first appearance:
  // utf8mb4_0900_as_cs is used by both `a` and `d` and is reported once for the table.
  EXPECT_EQ(Warnings::List(),
            (std::vector<std::string>{
                "table `t`: collation utf8mb4_0900_as_cs is not on the target: utf8mb4_bin instead",
                "table `t`: collation utf8mb4_sv_0900_ai_ci is not on the target: utf8mb4_swedish_ci instead",
                "table `t`: collation utf8mb4_0900_ai_ci is not on the target: utf8mb4_unicode_520_ci instead"}));
  EXPECT_EQ(qv::Utf16ToUtf8(choice.ApplyName(u"utf8mb4_0900_ai_ci", "view `v`")), "utf8mb4_unicode_520_ci");
  EXPECT_EQ(qv::Utf16ToUtf8(choice.ApplyName(u"utf8mb4_general_ci", "view `w`")), "utf8mb4_general_ci");
  // The three from the table plus one for view `v`: the same collation is reported again under
  // another label, while view `w` needed no change.
  EXPECT_EQ(Warnings::Count(), 4);
  // Without the target's list nothing changes.
  EXPECT_EQ(CollationChoice().Apply(statement, "table `t`"), statement);
  // The warnings are kept statically, so leftovers would be counted by a later test in the same
  // process.
  Warnings::Reset();
}

}  // namespace
