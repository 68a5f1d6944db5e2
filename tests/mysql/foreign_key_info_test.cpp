// MySQL foreign-key descriptions: reading constraint clauses, building them, validation,
// copies, equality, and the version rule for dropping keys.
#include "mysql/foreign_key_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "mysql/foreign_key.h"
#include "mysql/foreign_key_field_info.h"
#include "tests/support/memory_store.h"
#include "tests/mysql/key_tables.h"

namespace {

using qvtest::AddIndexColumn;
using qvtest::AddMySQLForeignKey;
using qvtest::AddMySQLIndex;
using qvtest::ColumnOf;
using qvtest::MakeTable;
using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;

// Returns the pairs as (own column, referenced column) in stored order, so that a test can compare
// the whole list at once. It also expects each item to be of the MySQL kind and to have empty ids,
// which limits it to keys filled by MySQLParseQuery and to clones of them. After UpdateIDs the ids
// are filled and the two id checks would fail.
Pairs PairsOf(CQVForeignKeyInfo& key) {
  Pairs pairs;
  for (int i = 0; i < key.GetForeignKeyFieldCount(); ++i) {
    CQVForeignKeyFieldInfo* p = key.GetForeignKeyField(i);
    EXPECT_NE(dynamic_cast<CQVMySQLForeignKeyFieldInfo*>(p), nullptr);
    // A clause holds names only. Ids exist once the key has an owner and UpdateIDs has looked the
    // names up.
    EXPECT_EQ(p->GetFieldID(), u"");
    EXPECT_EQ(p->GetReferencedFieldID(), u"");
    pairs.emplace_back(p->GetFieldName(), p->GetReferencedFieldName());
  }
  return pairs;
}

// One clause and what must be read from it. The two actions stand in the order delete, update,
// whatever their order in the clause.
struct ParseCase {
  const char* what;
  const char16_t* clause;
  const char16_t* name;
  const char16_t* referencedTable;
  // Expected (own, referenced) names. The list stays empty when the clause gives no two groups to
  // pair.
  Pairs pairs;
  int onDelete, onUpdate;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ParseCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.what; }

class MySQLForeignKeyClauses : public ::testing::TestWithParam<ParseCase> {};

// Each clause is read into a fresh key. Fresh keys start with NO ACTION for both events, so the
// many cases that expect RESTRICT show that the parser sets the actions itself, even for an empty
// text.
TEST_P(MySQLForeignKeyClauses, ParseIntoTheDescription) {
  const ParseCase& c = GetParam();
  CQVMySQLForeignKeyInfo key;
  key.MySQLParseQuery(c.clause);
  EXPECT_EQ(key.GetName(), c.name);
  // The source name is the unquoted name too: a doubled backquote in the clause counts as one here
  // as well.
  EXPECT_EQ(key.GetSrcName(), c.name);
  EXPECT_EQ(key.GetReferencedTableName(), c.referencedTable);
  EXPECT_EQ(PairsOf(key), c.pairs);
  EXPECT_EQ(key.GetActionDelete(), c.onDelete);
  EXPECT_EQ(key.GetActionUpdate(), c.onUpdate);
}

// An event that is not mentioned, or has no word after it, reads as RESTRICT, while SET with an
// unknown word reads as NO ACTION. Doubled backquotes in a quoted name become one, and backslashes
// stay as they are, so a name may end in one. Keywords and parentheses inside backquotes are part
// of the name. Own columns a, b, c against x, y give a-x and b-y, and c is dropped.
INSTANTIATE_TEST_SUITE_P(
    Clauses, MySQLForeignKeyClauses,
    ::testing::Values(
        ParseCase{"two columns, cascade and set null",
                  u"CONSTRAINT `fk` FOREIGN KEY (`a`, `b`) REFERENCES `other` (`x`, `y`) ON DELETE CASCADE ON "
                  u"UPDATE SET NULL,",
                  u"fk",
                  u"other",
                  {{u"a", u"x"}, {u"b", u"y"}},
                  ActionCascade,
                  ActionSetNull},
        ParseCase{"no actions named read as restrict",
                  u"CONSTRAINT `fk` FOREIGN KEY (`a`) REFERENCES `t` (`x`)",
                  u"fk",
                  u"t",
                  {{u"a", u"x"}},
                  ActionRestrict,
                  ActionRestrict},
        ParseCase{"no action",
                  u"CONSTRAINT `fk` FOREIGN KEY (`a`) REFERENCES `t` (`x`) ON DELETE NO ACTION",
                  u"fk",
                  u"t",
                  {{u"a", u"x"}},
                  ActionNoAction,
                  ActionRestrict},
        ParseCase{"update only, set default",
                  u"CONSTRAINT `fk` FOREIGN KEY (`a`) REFERENCES `t` (`x`) ON UPDATE SET DEFAULT",
                  u"fk",
                  u"t",
                  {{u"a", u"x"}},
                  ActionRestrict,
                  ActionSetDefault},
        ParseCase{"restrict written out, then cascade",
                  u"CONSTRAINT `fk` FOREIGN KEY (`a`) REFERENCES `t` (`x`) ON DELETE RESTRICT ON UPDATE CASCADE",
                  u"fk",
                  u"t",
                  {{u"a", u"x"}},
                  ActionRestrict,
                  ActionCascade},
        ParseCase{"keywords in any case, no blanks before the groups",
                  u"constraint `fk` Foreign Key(`a`) references `t`(`x`) on delete set null on update no action",
                  u"fk",
                  u"t",
                  {{u"a", u"x"}},
                  ActionSetNull,
                  ActionNoAction},
        ParseCase{"SET followed by another word is no action",
                  u"CONSTRAINT `fk` FOREIGN KEY (`a`) REFERENCES `t` (`x`) ON DELETE SET SOMETHING",
                  u"fk",
                  u"t",
                  {{u"a", u"x"}},
                  ActionNoAction,
                  ActionRestrict},
        ParseCase{"an unknown event changes nothing",
                  u"CONSTRAINT `fk` FOREIGN KEY (`a`) REFERENCES `t` (`x`) ON INSERT CASCADE",
                  u"fk",
                  u"t",
                  {{u"a", u"x"}},
                  ActionRestrict,
                  ActionRestrict},
        ParseCase{"groups of different lengths pair as far as the shorter",
                  u"CONSTRAINT `fk` FOREIGN KEY (`a`,`b`,`c`) REFERENCES `t` (`x`,`y`)",
                  u"fk",
                  u"t",
                  {{u"a", u"x"}, {u"b", u"y"}},
                  ActionRestrict,
                  ActionRestrict},
        ParseCase{"names holding backquotes, apostrophes, backslashes, blanks, % and _",
                  u"CONSTRAINT `f``k'\\2%_ x` FOREIGN KEY (`w``1`, `it's`) REFERENCES `p q` (`we``ird 'n\\a%m_e`, "
                  u"`a,b`) ON DELETE NO ACTION",
                  u"f`k'\\2%_ x",
                  u"p q",
                  {{u"w`1", u"we`ird 'n\\a%m_e"}, {u"it's", u"a,b"}},
                  ActionNoAction,
                  ActionRestrict},
        ParseCase{"names ending in a backslash",
                  u"CONSTRAINT `fk\\` FOREIGN KEY (`a\\`) REFERENCES `t\\` (`x\\`)",
                  u"fk\\",
                  u"t\\",
                  {{u"a\\", u"x\\"}},
                  ActionRestrict,
                  ActionRestrict},
        ParseCase{"names with parentheses and keywords inside",
                  u"CONSTRAINT `ON DELETE (x)` FOREIGN KEY (`REFERENCES`) REFERENCES `t` (`ON`)",
                  u"ON DELETE (x)",
                  u"t",
                  {{u"REFERENCES", u"ON"}},
                  ActionRestrict,
                  ActionRestrict},
        ParseCase{"names written without quotes",
                  u"CONSTRAINT fk FOREIGN KEY (a, b) REFERENCES t (x, y) ON DELETE CASCADE",
                  u"fk",
                  u"t",
                  {{u"a", u"x"}, {u"b", u"y"}},
                  ActionCascade,
                  ActionRestrict},
        ParseCase{"a check constraint gives a name and no pairs",
                  u"CONSTRAINT `chk` CHECK (`w` <> 0 and `t` <> 'it\\'s \\\\ (x')",
                  u"chk",
                  u"",
                  {},
                  ActionRestrict,
                  ActionRestrict},
        ParseCase{"keywords at the end of a cut clause",
                  u"CONSTRAINT `fk` FOREIGN KEY (`a`) REFERENCES",
                  u"fk",
                  u"",
                  {},
                  ActionRestrict,
                  ActionRestrict},
        ParseCase{"ON without action",
                  u"CONSTRAINT `fk` FOREIGN KEY (`a`) REFERENCES `t` (`x`) ON DELETE",
                  u"fk",
                  u"t",
                  {{u"a", u"x"}},
                  ActionRestrict,
                  ActionRestrict},
        ParseCase{"CONSTRAINT alone", u"CONSTRAINT", u"", u"", {}, ActionRestrict, ActionRestrict},
        ParseCase{"FOREIGN KEY without groups",
                  u"CONSTRAINT `fk` FOREIGN KEY `a` REFERENCES `t` `x`",
                  u"fk",
                  u"t",
                  {},
                  ActionRestrict,
                  ActionRestrict},
        ParseCase{"empty text", u"", u"", u"", {}, ActionRestrict, ActionRestrict}));

// One key object reads two clauses. The second has a single pair and no action, so the pairs a-x
// and b-y and the CASCADE of the first must be gone afterwards rather than added to.
TEST(MySQLForeignKeyInfo, ParsingReplacesThePairsAndTheActions) {
  CQVMySQLForeignKeyInfo key;
  key.MySQLParseQuery(u"CONSTRAINT `one` FOREIGN KEY (`a`,`b`) REFERENCES `t` (`x`,`y`) ON DELETE CASCADE");
  key.MySQLParseQuery(u"CONSTRAINT `two` FOREIGN KEY (`c`) REFERENCES `u` (`z`)");
  EXPECT_EQ(key.GetName(), u"two");
  EXPECT_EQ(key.GetReferencedTableName(), u"u");
  // The parentheses around Pairs keep the preprocessor from splitting the braced list at its comma
  // into two macro arguments.
  EXPECT_EQ(PairsOf(key), (Pairs{{u"c", u"z"}}));
  EXPECT_EQ(key.GetActionDelete(), ActionRestrict);
}

TEST(MySQLForeignKeyInfo, DefaultsCopiesAndEquality) {
  CQVMySQLForeignKeyInfo key;
  EXPECT_EQ(key.GetDBType(), DBTypeMySQL);
  EXPECT_EQ(key.GetMaxNameLength(), 64);
  // An untouched key says NO ACTION, while a parsed clause that names no action says RESTRICT. The
  // clause built later differs accordingly.
  EXPECT_EQ(key.GetActionUpdate(), ActionNoAction);
  EXPECT_EQ(key.GetActionDelete(), ActionNoAction);

  key.MySQLParseQuery(u"CONSTRAINT `fk` FOREIGN KEY (`a`) REFERENCES `t` (`x`) ON DELETE SET NULL ON UPDATE CASCADE");
  key.SetReferencedTableID(u"{t}");
  // The caller owns the clone. The typed pointer taken from it below is a view and must not be
  // deleted.
  std::unique_ptr<CQVObjectInfo> clone(key.Clone(0));
  auto* copy = dynamic_cast<CQVMySQLForeignKeyInfo*>(clone.get());
  ASSERT_NE(copy, nullptr);
  // A clone keeps the id of its original, so an id alone does not tell the two apart.
  EXPECT_EQ(copy->GetID(), key.GetID());
  EXPECT_EQ(copy->GetName(), u"fk");
  EXPECT_EQ(copy->GetActionDelete(), ActionSetNull);
  EXPECT_EQ(copy->GetActionUpdate(), ActionCascade);
  EXPECT_EQ(copy->GetReferencedTableName(), u"t");
  EXPECT_EQ(copy->GetReferencedTableID(), u"{t}");
  EXPECT_EQ(PairsOf(*copy), (Pairs{{u"a", u"x"}}));
  // The pairs are copied as objects and not shared, so changing a pair of the clone leaves the
  // original alone.
  EXPECT_NE(copy->GetForeignKeyField(0), key.GetForeignKeyField(0));

  // The clone agrees with the key in id, name, pairs and actions and is still unequal. A false
  // result from == is therefore no sign that a foreign key has changed.
  EXPECT_FALSE(key == *copy);
  EXPECT_TRUE(key != *copy);
  EXPECT_FALSE(key == key) << "two foreign-key descriptions never compare equal";
  EXPECT_TRUE(key != key);
}

// Two pairs are equal when both ids match character for character. Names take no part, so renaming
// a column leaves its pairs equal.
TEST(MySQLForeignKeyInfo, PairsCompareBothIdsExactly) {
  CQVMySQLForeignKeyFieldInfo a(u"{c}", u"{r}");
  CQVMySQLForeignKeyFieldInfo b(u"{c}", u"{r}");
  a.SetFieldName(u"name differs");
  EXPECT_EQ(a.GetDBType(), DBTypeMySQL);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  // The ids differ only in the case of one letter, first on the own side and then on the
  // referenced side, and each difference is enough.
  CQVMySQLForeignKeyFieldInfo c(u"{C}", u"{r}");
  EXPECT_TRUE(a != c);
  CQVMySQLForeignKeyFieldInfo d(u"{c}", u"{R}");
  EXPECT_TRUE(a != d);
  // Clone returns the base type, so the cast checks that the MySQL kind survives. The name is
  // checked on its own because == would not notice its loss.
  std::unique_ptr<CQVForeignKeyFieldInfo> copy(a.Clone());
  ASSERT_NE(dynamic_cast<CQVMySQLForeignKeyFieldInfo*>(copy.get()), nullptr);
  EXPECT_EQ(copy->GetFieldName(), u"name differs");
  EXPECT_TRUE(*copy == a);
}

// Names and the selection survive a round trip through the store, pairs and actions do not. The
// key that is read has no pairs and the NO ACTION of a fresh key instead of CASCADE, so whoever
// restores a key must supply these another way.
TEST(MySQLForeignKeyInfo, SettingsKeepTheBaseValuesOnly) {
  CQVMySQLForeignKeyInfo key;
  key.MySQLParseQuery(u"CONSTRAINT `fk` FOREIGN KEY (`a`) REFERENCES `t` (`x`) ON DELETE CASCADE");
  // A new key counts as selected, so 0 proves that the value came from the store and not from the
  // default.
  key.SetSelected(0);
  qvtest::MemoryStore store;
  key.Serialize(&store);
  CQVMySQLForeignKeyInfo read;
  read.UnSerialize(&store, nullptr);
  EXPECT_EQ(read.GetName(), u"fk");
  EXPECT_EQ(read.GetSrcName(), u"fk");
  EXPECT_EQ(read.GetSelected(), 0);
  EXPECT_EQ(read.GetForeignKeyFieldCount(), 0);
  EXPECT_EQ(read.GetActionDelete(), ActionNoAction);
}

// Two tables: orders(customer, shop) referencing customers(id, shop), with a unique index
// on the referenced columns.
struct Shop {
  // The database owns both tables, and these own the index and the key. The raw pointers below are
  // valid only while the database lives and the object they point to has not been removed.
  std::unique_ptr<CQVDatabaseInfo> database = std::make_unique<CQVDatabaseInfo>();
  CQVTableInfo* orders;
  CQVTableInfo* customers;
  CQVMySQLIndexInfo* index;
  CQVMySQLForeignKeyInfo* key;

  // Both tables go into the database before the key is made, because an owned key finds its
  // referenced table by id through the database of its owner.
  Shop() {
    // The full stop is listed on purpose: validation of key names must let it pass although it is
    // among the forbidden symbols, and must still refuse the bar.
    database->SetGarbageSymbols(u"|.");
    orders = database->AddTable(MakeTable(u"orders", {u"customer", u"shop"}));
    customers = database->AddTable(MakeTable(u"customers", {u"id", u"shop"}));
    // The flags 0 and 1 mean not primary, but unique. This one index covers both referenced
    // columns, so the key is valid as built.
    index = AddMySQLIndex(*customers, u"u", {u"id", u"shop"}, 0, 1);
    key = AddMySQLForeignKey(*orders, u"fk", *customers, {{u"customer", u"id"}, {u"shop", u"shop"}});
  }
};

// Both actions are always written out, NO ACTION included. After the renames the clause shows the
// current names, since an owned key follows ids to the descriptions and reads the names when it
// builds.
TEST(MySQLForeignKeyInfo, BuildsTheConstraintClause) {
  Shop s;
  EXPECT_EQ(s.key->MySQLBuildQuery(),
            u"CONSTRAINT `fk` FOREIGN KEY (`customer`,`shop`) REFERENCES `customers` (`id`,`shop`) ON DELETE NO "
            u"ACTION ON UPDATE NO ACTION");
  s.key->SetActionDelete(ActionCascade);
  s.key->SetActionUpdate(ActionSetDefault);
  // Each backquote inside a name is doubled when quoted, so the name f`k is written `f``k`. The
  // same must hold for the referenced table and for a column.
  s.key->SetName(u"f`k");
  s.customers->SetName(u"cu`st");
  ColumnOf(*s.orders, u"shop")->SetName(u"sh`op");
  EXPECT_EQ(s.key->MySQLBuildQuery(),
            u"CONSTRAINT `f``k` FOREIGN KEY (`customer`,`sh``op`) REFERENCES `cu``st` (`id`,`shop`) ON DELETE "
            u"CASCADE ON UPDATE SET DEFAULT");
}

TEST(MySQLForeignKeyInfo, ActionTexts) {
  EXPECT_EQ(qv::ForeignActionText(ActionNoAction), u"NO ACTION");
  EXPECT_EQ(qv::ForeignActionText(ActionRestrict), u"RESTRICT");
  EXPECT_EQ(qv::ForeignActionText(ActionCascade), u"CASCADE");
  EXPECT_EQ(qv::ForeignActionText(ActionSetNull), u"SET NULL");
  EXPECT_EQ(qv::ForeignActionText(ActionSetDefault), u"SET DEFAULT");
  // Numbers outside the five actions give an empty text and no exception. The clause built below
  // for action 9 therefore has two blanks after ON DELETE.
  EXPECT_EQ(qv::ForeignActionText(5), u"");
  EXPECT_EQ(qv::ForeignActionText(-1), u"");
  Shop s;
  s.key->SetActionDelete(static_cast<ForeignActions>(9));
  EXPECT_EQ(s.key->MySQLBuildQuery(),
            u"CONSTRAINT `fk` FOREIGN KEY (`customer`,`shop`) REFERENCES `customers` (`id`,`shop`) ON DELETE  ON "
            u"UPDATE NO ACTION");
}

// An empty text means that no clause can be built, and callers have to test for it. Each block
// takes away one description that the clause would have to name.
TEST(MySQLForeignKeyInfo, NoClauseWithoutTheDescriptionsItNames) {
  {
    Shop s;
    s.customers->RemoveField(0);  // the referenced column id
    EXPECT_EQ(s.key->MySQLBuildQuery(), u"");
  }
  {
    Shop s;
    // This removes the own column shop, which only the second pair uses. The whole clause is
    // withheld rather than built with the remaining pair.
    s.orders->RemoveField(1);
    EXPECT_EQ(s.key->MySQLBuildQuery(), u"");
  }
  {
    Shop s;
    s.key->SetReferencedTableID(u"{no such table}");
    EXPECT_EQ(s.key->MySQLBuildQuery(), u"");
  }
  {
    // An owner without database description.
    auto table = MakeTable(u"t", {u"a"});
    // The referenced table exists, but without a database the key has no place to look up its id.
    auto other = MakeTable(u"u", {u"x"});
    auto* key = AddMySQLForeignKey(*table, u"fk", *other, {{u"a", u"x"}});
    EXPECT_EQ(key->MySQLBuildQuery(), u"");
  }
}

// Without an owner the names stored by the parser are used directly. The name f``k is read as f`k
// and doubled again on output, so it comes back unchanged, while the blanks after the commas in
// the column groups are lost.
TEST(MySQLForeignKeyInfo, AKeyWithoutOwnerIsBuiltFromItsOwnNames) {
  CQVMySQLForeignKeyInfo key;
  key.MySQLParseQuery(
      u"CONSTRAINT `f``k` FOREIGN KEY (`a`, `b`) REFERENCES `p``q` (`x`, `y`) ON DELETE CASCADE ON UPDATE SET NULL");
  EXPECT_EQ(key.MySQLBuildQuery(),
            u"CONSTRAINT `f``k` FOREIGN KEY (`a`,`b`) REFERENCES `p``q` (`x`,`y`) ON DELETE CASCADE ON UPDATE SET "
            u"NULL");
  CQVMySQLForeignKeyInfo empty;
  EXPECT_EQ(empty.MySQLBuildQuery(), u"");
  // A check constraint leaves a name but neither pairs nor a referenced table, and a name alone
  // makes no foreign-key clause.
  CQVMySQLForeignKeyInfo noPairs;
  noPairs.MySQLParseQuery(u"CONSTRAINT `chk` CHECK (`a` > 0)");
  EXPECT_EQ(noPairs.MySQLBuildQuery(), u"");
  // The pair has ids but no names. Ids need an owner to be resolved, so an unowned key cannot make
  // use of them and builds nothing.
  CQVMySQLForeignKeyInfo idsOnly;
  idsOnly.SetReferencedTableName(u"t");
  idsOnly.AddForeignKeyField(new CQVMySQLForeignKeyFieldInfo(u"{a}", u"{x}"));
  EXPECT_EQ(idsOnly.MySQLBuildQuery(), u"");
}

TEST(MySQLForeignKeyInfo, ANameWithAZeroCharacterIsRefusedInsteadOfCuttingTheClause) {
  // Found by fuzzing: the template ended the text at the zero character, inside the quoted
  // column name, so the clause lost its closing backquote and the rest of its words.
  const std::u16string zero(1, u'\0');
  // Turns the outcome into a number: the number of the exception, or 0 when the build goes
  // through. A name that is wrongly accepted thus shows as 0 against the expected 7.
  auto number = [](CQVMySQLForeignKeyInfo& key) {
    try {
      key.MySQLBuildQuery();
    } catch (const CQVMySQLException& e) {
      return e.GetErrNumber();
    }
    return 0;
  };
  CQVMySQLForeignKeyInfo parsed;
  // The zeros are added as a string object, since a literal passed as a bare pointer would end at
  // the first one. Parsing keeps them in the name, as the count of two pairs shows; only building
  // refuses them.
  parsed.MySQLParseQuery(u"CONSTRAINT `fk 1` FOREIGN KEY (`pa`, `pb`) REFERENCES `p` (`a`, `b?" + zero + zero +
                         u"`) ON DELETE CASCADE");
  ASSERT_EQ(parsed.GetForeignKeyFieldCount(), 2);
  EXPECT_EQ(number(parsed), 7);
  Shop s;
  s.key->SetName(u"f" + zero + u"k");
  EXPECT_EQ(number(*s.key), 7);
  // The good name is put back so that the next error can come only from the name of the referenced
  // table.
  s.key->SetName(u"fk");
  s.customers->SetName(u"cu" + zero);
  EXPECT_EQ(number(*s.key), 7);
}

// Shows the order of calls that makes a parsed key usable within a table: parse, add it to the
// table, UpdateIDs, then build. An owned key builds from ids, and parsing fills in names only.
TEST(MySQLForeignKeyInfo, ParsedClausesBuildAgainOnceTheirIdsAreFilled) {
  Shop s;
  auto parsed = std::make_unique<CQVMySQLForeignKeyInfo>();
  parsed->MySQLParseQuery(
      u"CONSTRAINT `fk2` FOREIGN KEY (`shop`, `customer`) REFERENCES `customers` (`shop`, `id`) ON DELETE CASCADE");
  // AddForeignKey takes over the key and returns it as the base type. The static cast holds
  // because the object handed in is a MySQL key.
  auto* key = static_cast<CQVMySQLForeignKeyInfo*>(s.orders->AddForeignKey(std::move(parsed)));
  key->UpdateIDs();
  // The pairs keep the order of the clause, shop first, and not that of the table. The update
  // action is RESTRICT because the key was parsed from a clause that names none.
  EXPECT_EQ(key->MySQLBuildQuery(),
            u"CONSTRAINT `fk2` FOREIGN KEY (`shop`,`customer`) REFERENCES `customers` (`shop`,`id`) ON DELETE "
            u"CASCADE ON UPDATE RESTRICT");
}

// GetCorrect returns the first problem it meets, not a list. Each block builds its own Shop
// because the blocks alter the tables.
TEST(MySQLForeignKeyInfo, ValidationOfColumns) {
  {
    Shop s;
    EXPECT_EQ(s.key->GetCorrect(), ErrNone);
    // Deselecting a column on either side makes the key incorrect, although the column is still
    // described.
    ColumnOf(*s.orders, u"shop")->SetSelected(0);
    EXPECT_EQ(s.key->GetCorrect(), ErrForeignKeyFieldSkipped);
  }
  {
    Shop s;
    ColumnOf(*s.customers, u"id")->SetSelected(0);
    EXPECT_EQ(s.key->GetCorrect(), ErrForeignKeyFieldSkipped);
  }
  {
    Shop s;
    // Only the referenced side becomes int at first, which is a mismatch. Once the own side is INT
    // the two agree.
    ColumnOf(*s.customers, u"shop")->sqlType = u"int";
    EXPECT_EQ(s.key->GetCorrect(), ErrForeignKeyTypeMismatch);
    ColumnOf(*s.orders, u"shop")->sqlType = u"INT";
    EXPECT_EQ(s.key->GetCorrect(), ErrNone) << "types compare without regard to case";
  }
  {
    Shop s;
    // A removed column is reported as ErrObjectSkipped, a deselected one as
    // ErrForeignKeyFieldSkipped, so callers can tell the two states apart.
    s.orders->RemoveField(0);
    EXPECT_EQ(s.key->GetCorrect(), ErrObjectSkipped) << "a column that is gone cannot be built";
  }
  {
    Shop s;
    // Two faults at once: the second pair has lost its referenced column, and the first pair has a
    // deselected own column. The result belongs to the first pair.
    s.customers->RemoveField(1);
    ColumnOf(*s.orders, u"customer")->SetSelected(0);
    EXPECT_EQ(s.key->GetCorrect(), ErrForeignKeyFieldSkipped) << "the first pair is checked first";
  }
  {
    Shop s;
    s.key->SetReferencedTableID(u"{gone}");
    EXPECT_EQ(s.key->GetCorrect(), ErrObjectSkipped);
  }
}

TEST(MySQLForeignKeyInfo, ValidationOfTheReferencedIndex) {
  {
    Shop s;
    // A deselected index does not count, so neither referenced column is covered any longer.
    s.index->SetSelected(0);
    EXPECT_EQ(s.key->GetCorrect(), ErrReferencedFieldNotIndexed);
    AddMySQLIndex(*s.customers, u"by_shop", {u"shop"});
    EXPECT_EQ(s.key->GetCorrect(), ErrReferencedFieldNotIndexed) << "id is still in no selected index";
    // Separate plain keys on shop and id are enough together. Each referenced column must be in
    // some selected index, but they need not share one, nor must that index be unique.
    AddMySQLIndex(*s.customers, u"by_id", {u"id"});
    EXPECT_EQ(s.key->GetCorrect(), ErrNone);
  }
  {
    Shop s;
    s.customers->RemoveIndex(0);
    EXPECT_EQ(s.key->GetCorrect(), ErrReferencedFieldNotIndexed);
  }
  {
    // A text column indexed by a prefix of another length than its mapped length.
    Shop s;
    // Item 1 is the column shop, since the index lists id first.
    auto* item = static_cast<CQVMySQLIndexFieldInfo*>(s.index->GetIndexField(1));
    // A prefix of 5 against a mapped length of 10 is refused, 5 against 5 is accepted. A sub-part
    // of 0 means that the whole column is indexed, so the length no longer matters.
    item->SetSubPart(5);
    ColumnOf(*s.customers, u"shop")->SetLengthMapped(10);
    EXPECT_EQ(s.key->GetCorrect(), ErrReferencedFieldPrefixIndex);
    ColumnOf(*s.customers, u"shop")->SetLengthMapped(5);
    EXPECT_EQ(s.key->GetCorrect(), ErrNone);
    item->SetSubPart(0);
    ColumnOf(*s.customers, u"shop")->SetLengthMapped(10);
    EXPECT_EQ(s.key->GetCorrect(), ErrNone);
  }
}

TEST(MySQLForeignKeyInfo, ValidationOfNameAndCycles) {
  {
    Shop s;
    // GetCorrect is more than a check: it cuts the stored name from 70 to 64 characters and then
    // reports no error. Read the name again after calling it.
    s.key->SetName(std::u16string(70, u'k'));
    EXPECT_EQ(s.key->GetCorrect(), ErrNone);
    EXPECT_EQ(s.key->GetName(), std::u16string(64, u'k'));
  }
  {
    Shop s;
    s.key->SetName(u"f|k");
    EXPECT_EQ(s.key->GetCorrect(), ErrForbiddenSymbol);
    s.key->SetName(u"f.k");
    EXPECT_EQ(s.key->GetCorrect(), ErrNone) << "the full stop is allowed";
  }
  {
    // customers references orders back: a cycle through selected tables.
    Shop s;
    // The key back refers to customer, which Shop leaves without an index. Adding one makes the
    // cycle the only fault of that key.
    AddMySQLIndex(*s.orders, u"by_customer", {u"customer"});
    auto* back = AddMySQLForeignKey(*s.customers, u"back", *s.orders, {{u"id", u"customer"}});
    EXPECT_EQ(s.key->GetCorrect(), ErrForeignKeyCycle);
    EXPECT_EQ(back->GetCorrect(), ErrForeignKeyCycle);
    // A deselected key no longer closes the circle, so the other direction becomes valid.
    back->SetSelected(0);
    EXPECT_EQ(s.key->GetCorrect(), ErrNone);
  }
  {
    // orders -> customers -> regions -> orders; leaving regions out breaks the circle.
    Shop s;
    auto* regions = s.database->AddTable(MakeTable(u"regions", {u"id"}));
    AddMySQLIndex(*regions, u"pk", {u"id"}, 1);
    AddMySQLIndex(*s.orders, u"by_customer", {u"customer"});
    AddMySQLForeignKey(*s.customers, u"to_region", *regions, {{u"shop", u"id"}});
    AddMySQLForeignKey(*regions, u"to_order", *s.orders, {{u"id", u"customer"}});
    // The key under test leads to customers, and the way back to orders passes through two further
    // keys. The search has to follow keys from table to table and not look at direct pairs of
    // tables alone.
    EXPECT_EQ(s.key->GetCorrect(), ErrForeignKeyCycle);
    regions->SetSelected(0);
    EXPECT_EQ(s.key->GetCorrect(), ErrNone);
  }
  {
    // A key on its own table is no cycle.
    Shop s;
    auto* self = AddMySQLForeignKey(*s.customers, u"self", *s.customers, {{u"shop", u"id"}});
    // The pair joins shop to id, so their types have to agree apart from case. Otherwise a type
    // mismatch could hide what is tested here.
    ColumnOf(*s.customers, u"id")->sqlType = u"VARCHAR";
    EXPECT_EQ(self->GetCorrect(), ErrNone);
  }
  {
    // Without owner or database there is nothing to check but the length.
    CQVMySQLForeignKeyInfo key;
    // The name has 66 characters and is cut to 64, which drops the bar as well. There is also no
    // database here that could supply forbidden symbols.
    key.SetName(std::u16string(65, u'x') + u"|");
    EXPECT_EQ(key.GetCorrect(), ErrNone);
    EXPECT_EQ(key.GetName().size(), 64u);
  }
}

TEST(MySQLForeignKeyClauseLines, OnlyForeignKeyConstraintsOfCompleteLines) {
  // Four kinds of line must be left out: a column, a key whose quoted name begins with CONSTRAINT,
  // a check constraint with FOREIGN inside a string, and a last line without a line break, which
  // counts as incomplete.
  const std::u16string text =
      u"CREATE TABLE `c` (\n"
      u"  `id` int(11) NOT NULL,\n"
      u"  KEY `CONSTRAINT x` (`id`),\n"
      u"  CONSTRAINT `f``k'\\2%_` FOREIGN KEY (`w`) REFERENCES `p` (`x`) ON DELETE NO ACTION,\n"
      u"\tconstraint `fk 1` foreign key (`pa`, `pb`) references `p` (`a`, `b`),\n"
      u"  CONSTRAINT `chk` CHECK (`w` <> 0 and `t` <> 'FOREIGN')\n"
      u"  CONSTRAINT `tail` FOREIGN KEY (`a`) REFERENCES `p` (`x`)";
  const std::vector<std::u16string> clauses = qv::ForeignKeyClauses(text);
  ASSERT_EQ(clauses.size(), 2u);
  // Blanks or a tab before the clause are dropped and the comma at its end stays. MySQLParseQuery
  // accepts that comma.
  EXPECT_EQ(clauses[0], u"CONSTRAINT `f``k'\\2%_` FOREIGN KEY (`w`) REFERENCES `p` (`x`) ON DELETE NO ACTION,");
  EXPECT_EQ(clauses[1], u"constraint `fk 1` foreign key (`pa`, `pb`) references `p` (`a`, `b`),");
  EXPECT_TRUE(qv::ForeignKeyClauses(u"").empty());
  // The keyword must be complete, and FOREIGN as a quoted constraint name does not make a check
  // into a foreign key.
  EXPECT_FALSE(qv::IsForeignKeyClause(u"CONSTRAIN"));
  EXPECT_FALSE(qv::IsForeignKeyClause(u"CONSTRAINT `FOREIGN` CHECK (1)"));
}

// The border lies between 4.0.12 and 4.0.13. For older servers the statement builder throws
// instead of returning a text that the server could not run.
TEST(MySQLVersionRules, DroppingForeignKeysNeedsAServerAfter4012) {
  for (CQVMySQLVersion old : {CQVMySQLVersion{3, 23, 58}, CQVMySQLVersion{4, 0, 0}, CQVMySQLVersion{4, 0, 12}}) {
    EXPECT_FALSE(qv::MySQLCanDropForeignKey(old));
    try {
      // This call has to throw. The failure after it is reached only when a statement is returned.
      qv::MySQLDropForeignKeyStatement(old, u"t", u"fk");
      ADD_FAILURE() << "no statement for " << qv::Utf16ToUtf8(qv::MySQLVersionText(old));
    } catch (const CQVMySQLException& e) {
      EXPECT_EQ(e.GetErrNumber(), 6);
    }
  }
  // The parts of a version compare as numbers: 10.11.19 is newer than 4.0.13, though as text it
  // would sort before it.
  for (CQVMySQLVersion recent :
       {CQVMySQLVersion{4, 0, 13}, CQVMySQLVersion{4, 1, 0}, CQVMySQLVersion{5, 0, 0}, CQVMySQLVersion{10, 11, 19}}) {
    EXPECT_TRUE(qv::MySQLCanDropForeignKey(recent));
    EXPECT_EQ(qv::MySQLDropForeignKeyStatement(recent, u"o`rders", u"f`k"),
              u"ALTER TABLE `o``rders` DROP FOREIGN KEY `f``k`");
  }
}

}  // namespace
