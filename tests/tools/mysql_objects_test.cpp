// The texts a MySQL source's own statements go through: foreign keys taken out of a CREATE
// TABLE, definers found and replaced, the tool's own change tracking told apart, names the
// engine makes up cut to 64 characters, reserved words.
#include "tools/qvconvert/mysql_objects.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "mysql/name_quoting.h"
#include "mysql/reserved_words.h"

namespace {

// Passes hand-written statements and names to functions that only rework text, so no server is
// needed and the tests share no state. Inputs are narrow literals that U16 widens for the call;
// results come back through U8, so a failed check prints readable text. Several tests are tables
// of cases that compare the whole result, which means spaces, line breaks and table options must
// survive unchanged.
std::string U8(const std::u16string& text) { return qv::Utf16ToUtf8(text); }
std::u16string U16(const std::string& text) { return qv::Utf8ToUtf16(text); }

TEST(MySqlObjects, ForeignKeysLeaveTheCreateTableWhole) {
  struct Case {
    const char* what;
    const char* in;
    const char* out;
  };
  // A key that is the last item takes the comma before it along, since a comma left before the
  // closing bracket is a syntax error. In the second case both keys go and the check between them
  // ends up last, without a comma. That check is named `FOREIGN KEY` and the third case has the
  // words in a comment, so searching for the words alone is not enough.
  const Case cases[] = {
      {"last item",
       "CREATE TABLE `c` (\n  `id` int(11) NOT NULL,\n  `p` int(11) DEFAULT NULL,\n  PRIMARY KEY (`id`),\n"
       "  CONSTRAINT `fk` FOREIGN KEY (`p`) REFERENCES `parent` (`id`) ON DELETE CASCADE\n) ENGINE=InnoDB",
       "CREATE TABLE `c` (\n  `id` int(11) NOT NULL,\n  `p` int(11) DEFAULT NULL,\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB"},
      {"between checks, odd names",
       "CREATE TABLE `c` (\n  `id` int(11) NOT NULL,\n  CONSTRAINT `a``b c` FOREIGN KEY (`id`) REFERENCES `p` (`id`),\n"
       "  CONSTRAINT `FOREIGN KEY` CHECK (`id` > 0),\n  CONSTRAINT `x` FOREIGN KEY (`id`) REFERENCES `q` (`id`)\n"
       ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
       "CREATE TABLE `c` (\n  `id` int(11) NOT NULL,\n  CONSTRAINT `FOREIGN KEY` CHECK (`id` > 0)\n"
       ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"},
      {"no key: unchanged", "CREATE TABLE `t` (\n  `a` int(11) COMMENT ' FOREIGN KEY ,'\n) ENGINE=InnoDB",
       "CREATE TABLE `t` (\n  `a` int(11) COMMENT ' FOREIGN KEY ,'\n) ENGINE=InnoDB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(U8(WithoutForeignKeys(U16(c.in))), c.out);
  }
}

TEST(MySqlObjects, TheSourceDatabaseLeavesTheStatements) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The qualifier goes whether quoted or bare. In `my``src` the doubled backtick belongs to the
  // name, so no name src starts there; in other.src.t the src follows a dot and is no database.
  const Case cases[] = {
      {"`n` bigint(20) DEFAULT nextval(`src`.`seq`)", "`n` bigint(20) DEFAULT nextval(`seq`)"},
      {"CREATE DEFINER=`u`@`%` TRIGGER src.own BEFORE INSERT ON `src`.t FOR EACH ROW SET NEW.v = 1",
       "CREATE DEFINER=`u`@`%` TRIGGER own BEFORE INSERT ON t FOR EACH ROW SET NEW.v = 1"},
      // Not in literals, not in other names that end or begin alike.
      {"COMMENT 'see `src`.`t`, it''s src.x' \"src.y\" `my``src`.`x` mysrc.t src.`q` xsrc.z",
       "COMMENT 'see `src`.`t`, it''s src.x' \"src.y\" `my``src`.`x` mysrc.t `q` xsrc.z"},
      {"other.src.t", "other.src.t"},
  };
  for (const Case& c : cases) EXPECT_EQ(U8(WithoutQualifier(U16(c.in), u"src")), c.out) << c.in;
  // An empty database name matches nothing: the text comes back as it was.
  EXPECT_EQ(U8(WithoutQualifier(u"a `src`.`b`", u"")), "a `src`.`b`");
}

TEST(MySqlObjects, DefinersAreFoundInTheHeadOnly) {
  struct Case {
    const char* statement;
    // With its backticks as written; empty when the head names none.
    const char* definer;
    const char* current;  // with CURRENT_USER as definer
  };
  // A definer may hold a doubled backtick or a space, as in `we``ird`@`local host`, so it cannot
  // be taken to end at the first space. A role has no host part.
  const Case cases[] = {
      {"CREATE ALGORITHM=MERGE DEFINER=`u`@`%` SQL SECURITY INVOKER VIEW `v` AS select 1 AS `1`", "`u`@`%`",
       "CREATE ALGORITHM=MERGE DEFINER=CURRENT_USER SQL SECURITY INVOKER VIEW `v` AS select 1 AS `1`"},
      {"CREATE DEFINER=`we``ird`@`local host` PROCEDURE `p`(OUT n INT)\nBEGIN SELECT 1; END", "`we``ird`@`local host`",
       "CREATE DEFINER=CURRENT_USER PROCEDURE `p`(OUT n INT)\nBEGIN SELECT 1; END"},
      {"CREATE DEFINER=`role_a` TRIGGER `t` BEFORE INSERT ON `x` FOR EACH ROW SET NEW.a = 1", "`role_a`",
       "CREATE DEFINER=CURRENT_USER TRIGGER `t` BEFORE INSERT ON `x` FOR EACH ROW SET NEW.a = 1"},
      // The word in a body is no definer.
      {"CREATE FUNCTION `f`() RETURNS int(11) RETURN 'DEFINER=`x`@`y`'", "",
       "CREATE FUNCTION `f`() RETURNS int(11) RETURN 'DEFINER=`x`@`y`'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_EQ(U8(DefinerOf(U16(c.statement))), c.definer);
    // A statement without a definer gets none added: the last case must come back unchanged.
    EXPECT_EQ(U8(WithCurrentUserDefiner(U16(c.statement))), c.current);
  }
}

TEST(MySqlObjects, ChangeTrackingIsToldApart) {
  // The whole name is compared, in any letter case.
  EXPECT_TRUE(IsTrackingTable(u"history_store"));
  EXPECT_TRUE(IsTrackingTable(u"HISTORY_STORE"));
  EXPECT_FALSE(IsTrackingTable(u"history_store2"));
  // A trigger counts only when its name is that of its own table plus the suffix. The same name on
  // the table lines is a user's trigger and has to be kept apart.
  EXPECT_TRUE(IsTrackingTrigger(u"orders_after_insert", u"orders"));
  EXPECT_TRUE(IsTrackingTrigger(u"orders_after_update", u"orders"));
  EXPECT_TRUE(IsTrackingTrigger(u"orders_after_delete", u"orders"));
  EXPECT_FALSE(IsTrackingTrigger(u"orders_after_insert", u"lines"));
  EXPECT_FALSE(IsTrackingTrigger(u"orders_before_insert", u"orders"));
}

TEST(MySqlObjects, MadeUpNamesFitSixtyFourCharacters) {
  EXPECT_EQ(U8(qv::MadeUpName(u"orders", u"_PRIMARY")), "orders_PRIMARY");
  // 57 characters and the 8 of _PRIMARY make 65, one too many: the head is shortened and the
  // suffix stays whole.
  const std::u16string long57(57, u'a');
  const std::u16string made = qv::MadeUpName(long57, u"_PRIMARY");
  EXPECT_EQ(made.size(), 64u);
  EXPECT_EQ(made.substr(made.size() - 8), u"_PRIMARY");
  // Two long heads that begin alike still differ.
  EXPECT_NE(qv::MadeUpName(long57 + u"x", u"_1"), qv::MadeUpName(long57 + u"y", u"_1"));
  EXPECT_LE(qv::MadeUpName(std::u16string(70, u'b'), u"_12").size(), 64u);
  // A character beyond the BMP is not cut in two.
  std::u16string emoji;
  // 40 emoji are 80 UTF-16 units, two to each, so the cut falls among surrogate pairs.
  for (int i = 0; i < 40; ++i) emoji += u"\U0001F600";
  const std::u16string cut = qv::MadeUpName(emoji, u"_PRIMARY");
  EXPECT_LE(cut.size(), 64u);
  // The suffix fills the last 8 units, and the unit looked at stands 4 before those. A high
  // surrogate there (0xD800 to 0xDBFF) would have lost its second half. The 13 depends on the
  // suffix length and must change with it.
  EXPECT_FALSE(cut[cut.size() - 13] >= 0xD800 && cut[cut.size() - 13] <= 0xDBFF);
}

TEST(MySqlObjects, ReservedWords) {
  for (const char16_t* word : {u"select", u"SELECT", u"from", u"Key", u"order", u"int8", u"window", u"portion"})
    EXPECT_TRUE(qv::IsMySQLReservedWord(word)) << U8(word);
  // Only a whole word matches, so selects is free, and é is not folded to e. Keywords such as text
  // and date are not reserved and work as names without quotes.
  for (const char16_t* word : {u"selects", u"name", u"", u"id", u"user", u"s\u00e9lect", u"text", u"date"})
    EXPECT_FALSE(qv::IsMySQLReservedWord(word)) << U8(word);
}

TEST(MySqlObjects, ListingsByServerVersion) {
  struct Case {
    CQVMySQLVersion version;
    // Whether each listing has a text; an empty one means there is nothing to ask that server. The
    // flag schema stands for table kinds, routines and views together.
    bool schema, triggers, events;
  };
  // Neighbouring versions mark the steps: 4.1.22 has no listings, 5.0.1 lacks triggers, 5.0.96
  // lacks events, and 5.7.1 differs from 5.7.2 only in the trigger order.
  const Case cases[] = {
      {{3, 23, 58}, false, false, false}, {{4, 1, 22}, false, false, false}, {{5, 0, 1}, true, false, false},
      {{5, 0, 96}, true, true, false},    {{5, 1, 6}, true, true, true},     {{5, 7, 1}, true, true, true},
      {{5, 7, 2}, true, true, true},      {{8, 0, 36}, true, true, true},    {{10, 11, 6}, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(qv::MySQLVersionText(c.version)));
    const ObjectListings l = ObjectListings::For(c.version);
    EXPECT_EQ(!l.tableKinds.empty(), c.schema);
    EXPECT_EQ(!l.routines.empty(), c.schema);
    EXPECT_EQ(!l.views.empty(), c.schema);
    EXPECT_EQ(!l.triggers.empty(), c.triggers);
    EXPECT_EQ(!l.events.empty(), c.events);
    if (c.schema) {
      // The listing follows the connection's current database, so one must be selected before it
      // runs.
      EXPECT_NE(U8(l.tableKinds).find("WHERE TABLE_SCHEMA = DATABASE()"), std::string::npos);
    }
    // Triggers in the order they fire, where the server keeps one.
    const bool ordered = c.version >= CQVMySQLVersion{5, 7, 2};
    // Versions compare from the major number down, so 10.11.6 counts as later than 5.7.2 and must
    // be ordered, while 5.7.1 must not.
    if (c.triggers) {
      EXPECT_EQ(U8(l.triggers).find("ACTION_ORDER") != std::string::npos, ordered) << U8(l.triggers);
    }
  }
}

}  // namespace
