// MySQL index descriptions: the index clause, names, validation, equality, copies, settings
// and the reading of SHOW INDEX rows.
#include "mysql/index_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/index_field_info.h"
#include "tests/support/memory_store.h"
#include "tests/mysql/key_tables.h"

namespace {

using qvtest::AddIndexColumn;
using qvtest::AddMySQLIndex;
using qvtest::ColumnOf;
using qvtest::MakeTable;

TEST(MySQLIndexInfo, FixedAnswersAndDefaults) {
  CQVMySQLIndexInfo index;
  EXPECT_EQ(index.GetDBType(), DBTypeMySQL);
  EXPECT_EQ(index.GetMaxNameLength(), 64);
  EXPECT_EQ(index.GetPrimaryKey(), 0);
  EXPECT_EQ(index.GetUnique(), 0);
  EXPECT_EQ(index.GetFullText(), 0);
  EXPECT_EQ(index.GetPacked(), u"");

  // The constructor takes name, primary, unique, full text and packed text in this order, and
  // trims blanks and tabs around the name.
  CQVMySQLIndexInfo named(u"  ix \t", 1, 1, 1, u"packed");
  EXPECT_EQ(named.GetName(), u"ix");
  EXPECT_EQ(named.GetPrimaryKey(), 1);
  EXPECT_EQ(named.GetUnique(), 1);
  EXPECT_EQ(named.GetFullText(), 1);
  EXPECT_EQ(named.GetPacked(), u"packed");

  CQVMySQLIndexFieldInfo item;
  EXPECT_EQ(item.GetDBType(), DBTypeMySQL);
  EXPECT_EQ(item.GetOrder(), 1);
  EXPECT_EQ(item.GetNULLable(), 0);
  EXPECT_EQ(item.GetSubPart(), 0);
  // The arguments are column id, order, nullability and prefix length. Order 1 is ascending and 0
  // descending, and a prefix of 0 stands for the whole column.
  CQVMySQLIndexFieldInfo built(u"{id}", 0, 1, 12);
  EXPECT_EQ(built.GetFieldID(), u"{id}");
  EXPECT_EQ(built.GetFieldName(), u"");
  EXPECT_EQ(built.GetOrder(), 0);
  EXPECT_EQ(built.GetNULLable(), 1);
  EXPECT_EQ(built.GetSubPart(), 12);
}

// GetName puts the table name before PRIMARY while the index has an owner. The word is recognised
// in any case and keeps its spelling, so primary becomes orders_primary. Code that needs the bare
// name cannot rely on GetName of an owned index.
TEST(MySQLIndexInfo, ThePrimaryKeyOfAnOwnedIndexCarriesTheTableName) {
  auto table = MakeTable(u"orders", {u"id"});
  auto* pk = AddMySQLIndex(*table, u"PRIMARY", {u"id"}, 1);
  EXPECT_EQ(pk->GetName(), u"orders_PRIMARY");
  pk->SetName(u"primary");
  EXPECT_EQ(pk->GetName(), u"orders_primary");
  auto* other = AddMySQLIndex(*table, u"by_id", {u"id"});
  EXPECT_EQ(other->GetName(), u"by_id");

  // With no owner there is no table name to add, so the same name comes back bare.
  CQVMySQLIndexInfo unowned(u"PRIMARY", 1, 1, 0, u"");
  EXPECT_EQ(unowned.GetName(), u"PRIMARY");
}

// One combination of flags and the clause it must give. The flags may contradict each other on
// purpose, to show which one decides.
struct ClauseCase {
  const char* what;
  int primaryKey, unique, fullText;
  const char16_t* clause;
};

// Has to stay in the namespace of ClauseCase, where GoogleTest looks it up to print the case by
// its description.
void PrintTo(const ClauseCase& c, std::ostream* os) { *os << c.what; }

class MySQLIndexClauseKind : public ::testing::TestWithParam<ClauseCase> {};

// The index belongs to a table here, so the column names in the clause come from the descriptions
// of that table.
TEST_P(MySQLIndexClauseKind, FollowsTheFlagsInPriorityOrder) {
  const ClauseCase& c = GetParam();
  auto table = MakeTable(u"t", {u"a", u"b"});
  auto* index = AddMySQLIndex(*table, u"u1", {u"a", u"b"}, c.primaryKey, c.unique, c.fullText);
  EXPECT_EQ(index->BuildQuery(), c.clause);
}

// Primary key beats full text, full text beats unique, and with no flag the clause is a plain KEY.
// The primary key keeps the name u1 without the table name: the prefix depends on the index being
// named PRIMARY, not on the flag.
INSTANTIATE_TEST_SUITE_P(
    Flags, MySQLIndexClauseKind,
    ::testing::Values(ClauseCase{"plain key", 0, 0, 0, u"KEY `u1` (`a` ASC,`b` ASC)"},
                      ClauseCase{"unique", 0, 1, 0, u"UNIQUE KEY `u1` (`a` ASC,`b` ASC)"},
                      ClauseCase{"full text wins over unique", 0, 1, 1, u"FULLTEXT KEY `u1` (`a` ASC,`b` ASC)"},
                      ClauseCase{"primary key wins over all", 1, 1, 1, u"PRIMARY KEY `u1` (`a` ASC,`b` ASC)"}));

// The server reports a sub-part of 32 for a SPATIAL key's column and refuses it in a clause;
// full text and the primary key come before the spatial mark.
TEST(MySQLIndexInfo, ASpatialIndexReadFromTheServerBuildsASpatialKeyWithoutPrefix) {
  auto table = MakeTable(u"t", {u"p", u"q"});
  CQVMySQLIndexInfo read;
  // The values of a row are, in order: Non_unique, key name, column name, collation, sub-part,
  // packed, comment, nullable mark, index type.
  read.AddServerRow({u"1", u"sp", u"p", u"A", u"32", u"", u"", u"", u"SPATIAL"}, {10, 11, 19});
  EXPECT_EQ(read.GetSpatial(), 1);
  EXPECT_EQ(read.GetFullText(), 0);
  EXPECT_EQ(read.BuildQuery(), u"SPATIAL KEY `sp` (`p` ASC)");
  CQVMySQLIndexInfo copy(read);
  EXPECT_EQ(copy.GetSpatial(), 1);
  EXPECT_TRUE(copy == read);
  // Without the spatial mark the prefix of 32 appears in the clause. The item has kept the value
  // since it was read, and only the building of a SPATIAL key leaves it out.
  read.SetSpatial(0);
  EXPECT_FALSE(copy == read);
  EXPECT_EQ(read.BuildQuery(), u"KEY `sp` (`p`(32) ASC)");

  // The flags are changed one at a time to show the rank of the spatial mark: it is hidden by full
  // text, shows once full text is cleared, and is hidden again by the primary flag.
  auto* both = AddMySQLIndex(*table, u"k", {u"p", u"q"}, 0, 0, 1);
  both->SetSpatial(1);
  EXPECT_EQ(both->BuildQuery(), u"FULLTEXT KEY `k` (`p` ASC,`q` ASC)");
  both->SetFullText(0);
  EXPECT_EQ(both->BuildQuery(), u"SPATIAL KEY `k` (`p` ASC,`q` ASC)");
  both->SetPrimaryKey(1);
  EXPECT_EQ(both->BuildQuery(), u"PRIMARY KEY `k` (`p` ASC,`q` ASC)");

  CQVMySQLIndexInfo btree;
  btree.AddServerRow({u"1", u"b", u"p", u"A", u"", u"", u"", u"", u"BTREE"}, {10, 11, 19});
  EXPECT_EQ(btree.GetSpatial(), 0);
}

// Each column shows one rule. A TINYBLOB without a prefix gets 255, name carries its own prefix of
// 10, and order 0 on down is written DESC.
TEST(MySQLIndexInfo, ClauseColumnsTakePrefixesTinyBlobLengthAndOrder) {
  auto table = MakeTable(u"t", {u"blob", u"name", u"down"});
  ColumnOf(*table, u"blob")->sqlType = u"tinyblob";
  auto index = std::make_unique<CQVMySQLIndexInfo>(u"k", 0, 0, 0, u"");
  AddIndexColumn(*index, *table, u"blob");
  AddIndexColumn(*index, *table, u"name", 1, 10);
  AddIndexColumn(*index, *table, u"down", 0);
  auto* owned = static_cast<CQVMySQLIndexInfo*>(table->AddIndex(std::move(index)));
  EXPECT_EQ(owned->BuildQuery(), u"KEY `k` (`blob`(255) ASC,`name`(10) ASC,`down` DESC)");

  // A prefix of its own wins over the TINYBLOB length.
  static_cast<CQVMySQLIndexFieldInfo*>(owned->GetIndexField(0))->SetSubPart(20);
  EXPECT_EQ(owned->BuildQuery(), u"KEY `k` (`blob`(20) ASC,`name`(10) ASC,`down` DESC)");
}

// The auto-increment column is moved to the front when the clause is built, and the others keep
// their order: a, name, id becomes id, a, name. The clause may thus list the columns in another
// order than the items do.
TEST(MySQLIndexInfo, AnAutoIncrementColumnAlwaysStandsFirst) {
  // The initializer_list does not own its strings. They live as long as the array of cases below,
  // so a Case must not be kept beyond it.
  struct Case {
    std::initializer_list<std::u16string> columns;
    const char16_t* list;
  };
  const Case cases[] = {
      {{u"name", u"id"}, u"(`id` ASC,`name`(10) ASC)"},
      {{u"id", u"name"}, u"(`id` ASC,`name`(10) ASC)"},
      {{u"a", u"name", u"id"}, u"(`id` ASC,`a` ASC,`name`(10) ASC)"},
      {{u"a", u"id", u"name"}, u"(`id` ASC,`a` ASC,`name`(10) ASC)"},
      {{u"id"}, u"(`id` ASC)"},
  };
  for (const Case& c : cases) {
    auto table = MakeTable(u"t", {u"id", u"name", u"a"});
    ColumnOf(*table, u"id")->autoIncrement = 1;
    auto index = std::make_unique<CQVMySQLIndexInfo>(u"k", 0, 0, 0, u"");
    // Only name gets a prefix, which shows that a prefix stays with its column when the columns
    // change places.
    for (const auto& column : c.columns) AddIndexColumn(*index, *table, column, 1, column == u"name" ? 10 : 0);
    auto* owned = static_cast<CQVMySQLIndexInfo*>(table->AddIndex(std::move(index)));
    EXPECT_EQ(owned->BuildQuery(), std::u16string(u"KEY `k` ") + c.list);
  }
}

// The table name is joined on before quoting: t`1 and PRIMARY make t`1_PRIMARY, and then the
// backquote is doubled.
TEST(MySQLIndexInfo, ClauseNamesAreQuotedAndThePrimaryKeyIsNamedAfterItsTable) {
  auto table = MakeTable(u"t`1", {u"i`d", u"it's"});
  AddMySQLIndex(*table, u"PRIMARY", {u"i`d"}, 1);
  AddMySQLIndex(*table, u"we`ird", {u"it's"});
  EXPECT_EQ(static_cast<CQVMySQLIndexInfo*>(table->GetIndex(0))->BuildQuery(),
            u"PRIMARY KEY `t``1_PRIMARY` (`i``d` ASC)");
  EXPECT_EQ(static_cast<CQVMySQLIndexInfo*>(table->GetIndex(1))->BuildQuery(), u"KEY `we``ird` (`it's` ASC)");
}

TEST(MySQLIndexInfo, WithoutAnOwnerTheItemsNameTheirColumns) {
  // As a live index reads itself from SHOW INDEX, and as it is added again by its setters.
  CQVMySQLIndexInfo index(u"PRIMARY", 1, 1, 0, u"");
  // The row has Non_unique 0 and the name PRIMARY, which marks the index as both unique and
  // primary. The second call reuses the row with another column, a prefix and collation D for
  // descending.
  CQVMySQLIndexRow row{u"0", u"PRIMARY", u"i`d", u"A", u"", u"", u"", u"", u"BTREE"};
  index.AddServerRow(row, {10, 11, 0});
  row.columnName = u"name";
  row.subPart = u"5";
  row.collation = u"D";
  index.AddServerRow(row, {10, 11, 0});
  EXPECT_EQ(index.BuildQuery(), u"PRIMARY KEY (`i``d` ASC,`name`(5) DESC)")
      << "the server refuses the name PRIMARY in the clause";
  // Clearing the primary flag leaves the unique flag set, so the clause becomes UNIQUE KEY. The
  // name is then written, since it is left out only for an unowned primary key called PRIMARY.
  index.SetPrimaryKey(0);
  EXPECT_EQ(index.BuildQuery(), u"UNIQUE KEY `PRIMARY` (`i``d` ASC,`name`(5) DESC)");

  // An owner that does not describe an item's column: the item's name stands in.
  auto table = MakeTable(u"t", {u"a"});
  auto owned = std::make_unique<CQVMySQLIndexInfo>(u"k", 0, 0, 0, u"");
  AddIndexColumn(*owned, *table, u"a");
  auto* stray = new CQVMySQLIndexFieldInfo(u"{no such column}", 1, 0, 0);
  stray->SetFieldName(u"gone");
  owned->AddIndexField(stray);
  auto* k = static_cast<CQVMySQLIndexInfo*>(table->AddIndex(std::move(owned)));
  EXPECT_EQ(k->BuildQuery(), u"KEY `k` (`a` ASC,`gone` ASC)");
}

// The names must be refused wherever they enter the clause. The index name is tried first and then
// the column name, which an owned index takes from its table.
TEST(MySQLIndexInfo, ANameWithAZeroCharacterIsRefusedInsteadOfCuttingTheClause) {
  const std::u16string zero(1, u'\0');
  // Returns the number of the exception, or 0 when a clause is built, so a missing refusal shows
  // as 0 instead of 7.
  auto number = [](CQVMySQLIndexInfo& index) {
    try {
      index.BuildQuery();
    } catch (const CQVMySQLException& e) {
      return e.GetErrNumber();
    }
    return 0;
  };
  auto table = MakeTable(u"t", {u"a"});
  auto* index = AddMySQLIndex(*table, u"k" + zero, {u"a"});
  EXPECT_EQ(number(*index), 7);
  // Puts a good index name back, so that the second refusal can come only from the column.
  index->SetName(u"k");
  ColumnOf(*table, u"a")->SetName(u"a" + zero);
  EXPECT_EQ(number(*index), 7);
}

// GetCorrect stops at the first broken rule: deselected columns, then forbidden symbols, then more
// than one auto-increment column. The test adds faults without removing the earlier ones, so each
// new result shows which rule comes first.
TEST(MySQLIndexInfo, ValidationRulesInOrder) {
  auto database = std::make_unique<CQVDatabaseInfo>();
  database->SetGarbageSymbols(u"|.*");
  auto* table = database->AddTable(MakeTable(u"t", {u"id", u"id2", u"name"}));
  ColumnOf(*table, u"id")->autoIncrement = 1;
  // Two auto-increment columns in the table are no fault of an index that uses neither. The rule
  // counts those within the index, so it still passes with id alone and fails once id2 joins it.
  ColumnOf(*table, u"id2")->autoIncrement = 1;
  auto* index = AddMySQLIndex(*table, u"k", {u"name"});
  EXPECT_EQ(index->GetCorrect(), ErrNone);

  index->SetName(u"a.b");  // the full stop is allowed in index names
  EXPECT_EQ(index->GetCorrect(), ErrNone);
  index->SetName(u"a|b");
  EXPECT_EQ(index->GetCorrect(), ErrForbiddenSymbol);

  index->SetName(u"k");
  AddIndexColumn(*index, *table, u"id");
  EXPECT_EQ(index->GetCorrect(), ErrNone);
  AddIndexColumn(*index, *table, u"id2");
  EXPECT_EQ(index->GetCorrect(), ErrIndexManyAutoIncrement);
  index->SetName(u"a*b");
  EXPECT_EQ(index->GetCorrect(), ErrForbiddenSymbol) << "symbols are checked before auto-increment columns";

  // The index now breaks three rules at once: a deselected column, the symbol * in its name, and
  // two auto-increment columns.
  ColumnOf(*table, u"name")->SetSelected(0);
  EXPECT_EQ(index->GetCorrect(), ErrIndexFieldSkipped) << "skipped columns come before symbols";

  // A column the table does not describe is passed over.
  auto* other = AddMySQLIndex(*table, u"o", {u"name"});
  // The column name is selected again, so that the stray item is the only unusual thing left in
  // this index.
  ColumnOf(*table, u"name")->SetSelected(1);
  auto* stray = new CQVMySQLIndexFieldInfo(u"{unknown}", 1, 0, 0);
  other->AddIndexField(stray);
  EXPECT_EQ(other->GetCorrect(), ErrNone);
}

// The check looks at the name in any case and not at the primary flag, which is 0 here. With an
// owner the name reads t_PRIMARY and no longer matches.
TEST(MySQLIndexInfo, AnIndexNamedPrimaryIsRefusedOnlyWithoutOwner) {
  CQVMySQLIndexInfo unowned(u"Primary", 0, 1, 0, u"");
  EXPECT_EQ(unowned.GetCorrect(), ErrIndexNamePrimary);
  auto table = MakeTable(u"t", {u"id"});
  auto* pk = AddMySQLIndex(*table, u"PRIMARY", {u"id"}, 1);
  EXPECT_EQ(pk->GetCorrect(), ErrNone);
}

TEST(MySQLIndexInfo, ALongNameIsShortenedAndTheChecksGoOn) {
  auto database = std::make_unique<CQVDatabaseInfo>();
  database->SetGarbageSymbols(u"|");
  auto* table = database->AddTable(MakeTable(u"t", {u"a"}));
  // The name has 70 characters with the bar as the last one. Cutting to 64 removes the bar before
  // the symbols are checked.
  const std::u16string longName = std::u16string(69, u'x') + u"|";
  auto* index = AddMySQLIndex(*table, longName, {u"a"});
  EXPECT_EQ(index->GetCorrect(), ErrNone) << "the forbidden character was cut off with the tail";
  EXPECT_EQ(index->GetName(), std::u16string(64, u'x'));

  // Here the bar is character 61 of 70, so it survives the cut and is refused. The name stays
  // shortened although the check fails.
  index->SetName(std::u16string(60, u'y') + u"|" + std::u16string(9, u'y'));
  EXPECT_EQ(index->GetCorrect(), ErrForbiddenSymbol);
  EXPECT_EQ(index->GetName().size(), 64u);

  // A primary key's table-prefixed name is cut to 64 characters: the table part ends with four
  // hex digits of a hash of the whole table name and the suffix stays whole.
  auto longTable = MakeTable(std::u16string(60, u't'), {u"id"});
  // With 60 characters for the table and 8 for _PRIMARY the name would have 68. It becomes 52
  // characters of the table name, 4 digits and the 8 of the suffix, which makes 64.
  auto* pk = AddMySQLIndex(*longTable, u"PRIMARY", {u"id"}, 1);
  EXPECT_EQ(pk->GetCorrect(), ErrNone);
  EXPECT_EQ(pk->GetName().size(), 64u);
  // The four digits at positions 52 to 55 are not compared, so the test does not depend on the
  // value of the hash.
  EXPECT_EQ(pk->GetName().substr(0, 52), std::u16string(52, u't'));
  EXPECT_EQ(pk->GetName().substr(56), u"_PRIMARY");
}

// Each step changes one property of y, expects inequality and puts the value back. Without that
// reset a later step could be unequal for an earlier reason.
TEST(MySQLIndexInfo, EqualityNeedsTheSameColumnsKindFlagsAndPackedText) {
  auto table = MakeTable(u"t", {u"a", u"b"});
  auto* x = AddMySQLIndex(*table, u"x", {u"a", u"b"}, 0, 1);
  auto* y = AddMySQLIndex(*table, u"y", {u"b", u"a"}, 0, 1);
  EXPECT_TRUE(*x == *y) << "names and column order are not compared";
  EXPECT_FALSE(*x != *y);

  y->SetUnique(0);
  EXPECT_FALSE(*x == *y);
  y->SetUnique(1);
  y->SetPrimaryKey(1);
  EXPECT_FALSE(*x == *y);
  y->SetPrimaryKey(0);
  y->SetFullText(1);
  EXPECT_FALSE(*x == *y);
  y->SetFullText(0);
  y->SetPacked(u"Packed");
  x->SetPacked(u"packed");
  EXPECT_FALSE(*x == *y) << "packed texts compare with case";
  y->SetPacked(u"packed");
  EXPECT_TRUE(*x == *y);

  // Item 0 of y is the column b, since y lists its columns in reverse. A prefix on one column is
  // enough to make the indexes differ.
  static_cast<CQVMySQLIndexFieldInfo*>(y->GetIndexField(0))->SetSubPart(3);
  EXPECT_FALSE(*x == *y) << "the items must be equal";

  // An index of another kind is never equal.
  qvtest::TestIndex neutral(u"n");
  // The cast picks the overload that takes a general description. It has to return false for an
  // index that is not of the MySQL kind, and not fail on it.
  EXPECT_FALSE(x->operator==(static_cast<CQVObjectInfo&>(neutral)));
}

// The two items differ in both column id and name and are still equal. Item equality says nothing
// about the column, so whoever compares indexes must match the columns separately.
TEST(MySQLIndexInfo, ItemsCompareOrderNullabilityAndPrefixButNotTheName) {
  CQVMySQLIndexFieldInfo a(u"{1}", 1, 1, 4);
  CQVMySQLIndexFieldInfo b(u"{2}", 1, 1, 4);
  a.SetFieldName(u"a");
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a != b);
  b.SetOrder(0);
  EXPECT_TRUE(a != b);
  b.SetOrder(1);
  b.SetNULLable(0);
  EXPECT_TRUE(a != b);
  b.SetNULLable(1);
  b.SetSubPart(5);
  EXPECT_TRUE(a != b);
  // The same id does not help: an item of the neutral base class lacks the MySQL kind and compares
  // unequal.
  CQVIndexFieldInfo neutral(u"{1}");
  EXPECT_FALSE(a == neutral);

  std::unique_ptr<CQVIndexFieldInfo> copy(a.Clone());
  auto* typed = dynamic_cast<CQVMySQLIndexFieldInfo*>(copy.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->GetFieldID(), u"{1}");
  // The name is checked by itself because == ignores it and would not show that it was lost in
  // copying.
  EXPECT_EQ(typed->GetFieldName(), u"a");
  EXPECT_TRUE(*typed == a);
}

// The clone keeps id, flags, packed text and items, and stands without a table. The bare name rule
// applies to it until it is added to one, so a copied PRIMARY loses its table prefix.
TEST(MySQLIndexInfo, CloneCopiesFlagsAndItemsButNoOwner) {
  auto table = MakeTable(u"t", {u"a"});
  auto* index = AddMySQLIndex(*table, u"k", {u"a"}, 0, 1, 1);
  index->SetPacked(u"p");
  static_cast<CQVMySQLIndexFieldInfo*>(index->GetIndexField(0))->SetSubPart(7);
  std::unique_ptr<CQVObjectInfo> clone(index->Clone(0));
  auto* copy = dynamic_cast<CQVMySQLIndexInfo*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetID(), index->GetID());
  EXPECT_EQ(copy->GetTableInfo(), nullptr);
  EXPECT_EQ(copy->GetName(), u"k");
  EXPECT_EQ(copy->GetUnique(), 1);
  EXPECT_EQ(copy->GetFullText(), 1);
  EXPECT_EQ(copy->GetPacked(), u"p");
  ASSERT_EQ(copy->GetIndexFieldCount(), 1);
  auto* item = dynamic_cast<CQVMySQLIndexFieldInfo*>(copy->GetIndexField(0));
  ASSERT_NE(item, nullptr);
  // The items are copied as objects, so the clone can change its own without touching the
  // original.
  EXPECT_NE(item, index->GetIndexField(0));
  EXPECT_EQ(item->GetSubPart(), 7);
}

// Only name, source name and selection go through the store. Flags and items come back as in a
// fresh index, although each flag was set before writing.
TEST(MySQLIndexInfo, SettingsKeepTheBaseValuesOnly) {
  CQVMySQLIndexInfo index(u"k", 1, 1, 1, u"p");
  index.SetSrcName(u"src");
  index.SetSelected(0);
  index.AddIndexField(new CQVMySQLIndexFieldInfo(u"{x}", 0, 1, 3));
  qvtest::MemoryStore store;
  index.Serialize(&store);

  CQVMySQLIndexInfo read;
  read.UnSerialize(&store, nullptr);
  EXPECT_EQ(read.GetName(), u"k");
  EXPECT_EQ(read.GetSrcName(), u"src");
  EXPECT_EQ(read.GetSelected(), 0);
  // The id is not restored, unlike with Clone, so an index read from settings cannot be found by
  // its earlier id.
  EXPECT_NE(read.GetID(), index.GetID());
  EXPECT_EQ(read.GetPrimaryKey(), 0);
  EXPECT_EQ(read.GetUnique(), 0);
  EXPECT_EQ(read.GetFullText(), 0);
  EXPECT_EQ(read.GetIndexFieldCount(), 0);
}

// A row, the server version it comes from, and the values expected from it. The version matters
// because it decides which value of the row marks a full-text index.
struct RowCase {
  const char* what;
  CQVMySQLIndexRow row;
  CQVMySQLVersion version;
  // Listed in the order of the expectations below. For order, 1 is ascending and 0 means anything
  // other than collation A.
  int unique, primaryKey, fullText, order, nullable, subPart;
};

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.what; }

class MySQLIndexRows : public ::testing::TestWithParam<RowCase> {};

// Each row is read into an empty index, so flags, packed text and the single item all come from
// that row.
TEST_P(MySQLIndexRows, ReadIntoTheDescription) {
  const RowCase& c = GetParam();
  CQVMySQLIndexInfo index;
  index.AddServerRow(c.row, c.version);
  // The name is trimmed while the source name keeps the text exactly as the server sent it.
  EXPECT_EQ(index.GetName(), qv::Trim(c.row.keyName));
  EXPECT_EQ(index.GetSrcName(), c.row.keyName);
  EXPECT_EQ(index.GetUnique(), c.unique);
  EXPECT_EQ(index.GetPrimaryKey(), c.primaryKey);
  EXPECT_EQ(index.GetFullText(), c.fullText);
  EXPECT_EQ(index.GetPacked(), c.row.packed);
  ASSERT_EQ(index.GetIndexFieldCount(), 1);
  auto* item = dynamic_cast<CQVMySQLIndexFieldInfo*>(index.GetIndexField(0));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetFieldName(), c.row.columnName);
  // The server names columns and knows no ids, so the item has just the name until an id is set.
  EXPECT_EQ(item->GetFieldID(), u"");
  EXPECT_EQ(item->GetOrder(), c.order);
  EXPECT_EQ(item->GetNULLable(), c.nullable);
  EXPECT_EQ(item->GetSubPart(), c.subPart);
}

// From 4.0.2 on the index type marks full text, before that the comment does, and the other value
// is ignored. Collation counts as ascending for A in either case, and a missing one gives order 0.
// Non_unique must be exactly 0 for a unique index, so 00 gives 0 for the flag, and a sub-part of
// x1 reads as 0.
INSTANTIATE_TEST_SUITE_P(
    Rows, MySQLIndexRows,
    ::testing::Values(RowCase{"primary key",
                              {u"0", u"PRIMARY", u"id", u"A", u"", u"", u"", u"", u"BTREE"},
                              {10, 11, 19},
                              1,
                              1,
                              0,
                              1,
                              0,
                              0},
                      RowCase{"non-unique, nullable, descending prefix",
                              {u"1", u"pref", u"pb", u"D", u"5", u"", u"", u"YES", u"BTREE"},
                              {10, 11, 19},
                              0,
                              0,
                              0,
                              0,
                              1,
                              5},
                      RowCase{"collation in lower case, nullable mark in lower case",
                              {u"0", u"u", u"c", u"a", u"", u"", u"", u"yes", u"BTREE"},
                              {5, 7, 0},
                              1,
                              0,
                              0,
                              1,
                              1,
                              0},
                      RowCase{"a full-text index has no collation",
                              {u"1", u"ft", u"t", u"", u"", u"", u"", u"YES", u"FULLTEXT"},
                              {4, 0, 2},
                              0,
                              0,
                              1,
                              0,
                              1,
                              0},
                      RowCase{"4.0.2 and later take the full-text mark from the index type, not the comment",
                              {u"1", u"ft", u"t", u"A", u"", u"", u"FULLTEXT", u"", u"BTREE"},
                              {4, 0, 2},
                              0,
                              0,
                              0,
                              1,
                              0,
                              0},
                      RowCase{"4.0.1 takes it from the comment",
                              {u"1", u"ft", u"t", u"A", u"", u"", u"FULLTEXT", u"", u""},
                              {4, 0, 1},
                              0,
                              0,
                              1,
                              1,
                              0,
                              0},
                      RowCase{"4.0.1 ignores the index type",
                              {u"1", u"ft", u"t", u"A", u"", u"", u"", u"", u"FULLTEXT"},
                              {4, 0, 1},
                              0,
                              0,
                              0,
                              1,
                              0,
                              0},
                      RowCase{"3.23 takes it from the comment",
                              {u"1", u"ft", u"t", u"A", u"", u"", u"fulltext", u"", u""},
                              {3, 23, 58},
                              0,
                              0,
                              1,
                              1,
                              0,
                              0},
                      RowCase{"Non_unique other than exactly 0 is not unique",
                              {u"00", u"k", u"c", u"A", u"", u"", u"", u"", u""},
                              {10, 11, 0},
                              0,
                              0,
                              0,
                              1,
                              0,
                              0},
                      RowCase{"a Sub_part that is no number reads as 0",
                              {u"1", u"k", u"c", u"A", u"x1", u"", u"", u"", u""},
                              {10, 11, 0},
                              0,
                              0,
                              0,
                              1,
                              0,
                              0},
                      RowCase{"a packed text is kept",
                              {u"1", u"k", u"c", u"A", u"", u"DEFAULT", u"", u"", u""},
                              {10, 11, 0},
                              0,
                              0,
                              0,
                              1,
                              0,
                              0},
                      RowCase{"a name with blanks, quotes, a backslash, % and _",
                              {u"1", u"f`k'\\2%_ x", u"w`e'ird", u"A", u"", u"", u"", u"", u""},
                              {10, 11, 0},
                              0,
                              0,
                              0,
                              1,
                              0,
                              0}));

// Each call appends one item, and none of the values passed is the position of the column. The
// caller therefore has to hand over the rows in the column order of the index.
TEST(MySQLIndexInfo, RowsOfOneIndexAppendItsColumnsInOrder) {
  CQVMySQLIndexInfo index;
  const CQVMySQLVersion version{10, 11, 0};
  index.AddServerRow({u"0", u"abc", u"a", u"A", u"", u"", u"", u"", u"BTREE"}, version);
  index.AddServerRow({u"0", u"abc", u"b", u"D", u"3", u"", u"", u"YES", u"BTREE"}, version);
  index.AddServerRow({u"0", u"abc", u"c", u"A", u"", u"", u"", u"", u"BTREE"}, version);
  ASSERT_EQ(index.GetIndexFieldCount(), 3);
  EXPECT_EQ(index.GetIndexField(0)->GetFieldName(), u"a");
  EXPECT_EQ(index.GetIndexField(1)->GetFieldName(), u"b");
  EXPECT_EQ(index.GetIndexField(2)->GetFieldName(), u"c");
  // The prefix and the descending order stay with b alone, and the unique mark comes from
  // Non_unique being 0.
  EXPECT_EQ(index.BuildQuery(), u"UNIQUE KEY `abc` (`a` ASC,`b`(3) DESC,`c` ASC)");
}

// The border is between 4.0.1 and 4.0.2, the same one at which AddServerRow changes its source for
// the full-text mark. The two have to move together, or a row would be read by the wrong rule.
TEST(MySQLVersionRules, ShowIndexHasTheIndexTypeFrom402On) {
  EXPECT_FALSE(qv::MySQLShowIndexHasIndexType({3, 23, 58}));
  EXPECT_FALSE(qv::MySQLShowIndexHasIndexType({4, 0, 0}));
  EXPECT_FALSE(qv::MySQLShowIndexHasIndexType({4, 0, 1}));
  EXPECT_TRUE(qv::MySQLShowIndexHasIndexType({4, 0, 2}));
  EXPECT_TRUE(qv::MySQLShowIndexHasIndexType({4, 1, 0}));
  EXPECT_TRUE(qv::MySQLShowIndexHasIndexType({5, 0, 0}));
  // The major number compares as a number, so 10 is above 4 even though its text would sort lower.
  EXPECT_TRUE(qv::MySQLShowIndexHasIndexType({10, 11, 19}));
}

}  // namespace
