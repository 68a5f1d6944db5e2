/*
 * Checks how foreign keys turn names into IDs, find their column pairs and detect reference
 * cycles. A database owns its tables and a table owns its keys; the helpers build that chain and
 * return plain pointers into it, which are valid only while the owners live. UpdateIDs looks up
 * the referenced table and the columns by name and stores their IDs, so the cycle cases run it on
 * their keys before asking for a cycle. Keys that lack an owner or a database give quiet results,
 * such as null, false or unchanged IDs, rather than exceptions.
 */
#include "core/foreign_key_info.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/database_info.h"
#include "core/table_info.h"
#include "engine/mysql_exception.h"
#include "tests/core/description_doubles.h"

using qvtest::TestField;
using qvtest::TestForeignKey;

namespace {

// The table is named and filled before the database takes it over. The returned pointer belongs to
// the database and must not be deleted by the caller.
CQVTableInfo* AddTable(CQVDatabaseInfo& database, const std::u16string& name,
                       std::initializer_list<const char16_t*> columns) {
  auto table = std::make_unique<CQVTableInfo>();
  table->SetName(name);
  for (const char16_t* c : columns) table->AddField(std::make_unique<TestField>(c));
  return database.AddTable(std::move(table));
}

// The key's name joins both tables, for example fk_orders_customers. Only the referenced name is
// set here; the IDs stay unresolved until UpdateIDs runs. The cast relies on AddForeignKey
// returning the object it was given.
TestForeignKey* AddKey(CQVTableInfo& table, const std::u16string& referencedTable) {
  auto key = std::make_unique<TestForeignKey>(u"fk_" + table.GetName() + u"_" + referencedTable);
  key->SetReferencedTableName(referencedTable);
  return static_cast<TestForeignKey*>(table.AddForeignKey(std::move(key)));
}

// Gives 0 when the call does not throw. Exceptions other than the engine's pass through and fail
// the test.
int ErrNumberOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const CQVMySQLException& e) {
    return e.GetErrNumber();
  }
  return 0;
}

}  // namespace

TEST(ForeignKeyInfo, BaseKeysNeverCompareEqual) {
  TestForeignKey a(u"fk");
  // A reference of the base type to the same object: even compared with itself, a key counts as
  // different, so this comparison cannot be used to spot an unchanged key.
  CQVObjectInfo& same = a;
  EXPECT_FALSE(a.operator==(same));
  EXPECT_TRUE(a.operator!=(same));
}

TEST(ForeignKeyInfo, PairsCompareByBothIdsExactly) {
  struct Case {
    CQVForeignKeyFieldInfo other;
    bool equal;
  };
  CQVForeignKeyFieldInfo pair(u"{c}", u"{r}");
  pair.SetFieldName(u"col");
  CQVForeignKeyFieldInfo renamed(u"{c}", u"{r}");
  renamed.SetFieldName(u"other name");
  Case cases[] = {
      {CQVForeignKeyFieldInfo(u"{c}", u"{r}"), true},
      {renamed, true},  // names are not compared
      {CQVForeignKeyFieldInfo(u"{C}", u"{r}"), false},
      {CQVForeignKeyFieldInfo(u"{c}", u"{x}"), false},
      {CQVForeignKeyFieldInfo(), false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(pair == c.other, c.equal);
    // Both operators are asked, so that they cannot drift apart.
    EXPECT_EQ(pair != c.other, !c.equal);
  }
  // Equality ignores names, so the clone's field name needs a check of its own; a clone that lost
  // it would still compare equal.
  std::unique_ptr<CQVForeignKeyFieldInfo> clone(pair.Clone());
  EXPECT_EQ(clone->GetFieldName(), u"col");
  EXPECT_TRUE(*clone == pair);
}

TEST(ForeignKeyInfo, CopyTakesReferencedTablePairsAndIdButNoOwner) {
  CQVDatabaseInfo database;
  auto* orders = AddTable(database, u"orders", {u"customer"});
  TestForeignKey* key = AddKey(*orders, u"customers");
  // The IDs {T} and {F} are made up and belong to no table or column here. The copy can only have
  // them by carrying them over, not by looking them up again.
  key->SetReferencedTableID(u"{T}");
  key->AddNamed(u"customer", u"id")->SetFieldID(u"{F}");

  std::unique_ptr<CQVObjectInfo> clone(key->Clone(0));
  auto* copy = dynamic_cast<TestForeignKey*>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetID(), key->GetID());
  // The copy starts without a table, although the source key sits in one.
  EXPECT_EQ(copy->GetTableInfo(), nullptr);
  EXPECT_EQ(copy->GetReferencedTableName(), u"customers");
  EXPECT_EQ(copy->GetReferencedTableID(), u"{T}");
  ASSERT_EQ(copy->GetForeignKeyFieldCount(), 1);
  // Different pointers show that the pairs were cloned, so changing one key's pairs leaves the
  // other's alone.
  EXPECT_NE(copy->GetForeignKeyField(0), key->GetForeignKeyField(0));
  EXPECT_EQ(copy->GetForeignKeyField(0)->GetFieldID(), u"{F}");
  EXPECT_EQ(copy->GetForeignKeyField(0)->GetReferencedFieldName(), u"id");
}

TEST(ForeignKeyInfo, FindsPairsByPositionIdAndOwnerColumnName) {
  CQVDatabaseInfo database;
  auto* orders = AddTable(database, u"orders", {u"customer", u"shop"});
  TestForeignKey* key = AddKey(*orders, u"customers");
  // Only the first pair gets its column's ID. The second keeps an empty one, which decides the
  // lookups below.
  key->AddNamed(u"customer", u"id")->SetFieldID(orders->GetField(0)->GetID());
  key->AddNamed(u"shop", u"shop_id");

  EXPECT_EQ(key->GetForeignKeyField(-1), nullptr);
  EXPECT_EQ(key->GetForeignKeyField(2), nullptr);
  EXPECT_EQ(key->GetForeignKeyFieldByID(orders->GetField(0)->GetID()), key->GetForeignKeyField(0));
  EXPECT_EQ(key->GetForeignKeyFieldByID(u""), nullptr) << "the second pair's empty ID is not found";
  // The lookup goes from the name to the owner's column, from there to the column's ID, and then
  // to the pair with that ID. CUSTOMER matches the column customer regardless of case and ends at
  // pair 0. The column shop exists too, but no pair holds its ID, so the result is null.
  EXPECT_EQ(key->GetForeignKeyFieldByName(u"CUSTOMER"), key->GetForeignKeyField(0));
  EXPECT_EQ(key->GetForeignKeyFieldByName(u"shop"), nullptr);
  EXPECT_EQ(key->GetForeignKeyFieldByName(u"nowhere"), nullptr);

  TestForeignKey loose;
  // The pair has the very name and an ID, but without an owner table there is no column to take
  // the name to.
  loose.AddNamed(u"customer", u"id")->SetFieldID(u"{x}");
  EXPECT_EQ(loose.GetForeignKeyFieldByName(u"customer"), nullptr);
  EXPECT_EQ(ErrNumberOf([&] { loose.AddForeignKeyField(nullptr); }), 7);
  EXPECT_EQ(ErrNumberOf([&] { loose.RemoveForeignKeyField(1); }), 7);
  // Position 0 is valid and the count then drops to 0, so the two refused calls above left the
  // single pair as it was.
  loose.RemoveForeignKeyField(0);
  EXPECT_EQ(loose.GetForeignKeyFieldCount(), 0);
}

TEST(ForeignKeyInfo, UpdateIdsFillsTableAndColumnIdsUntilANameIsMissing) {
  CQVDatabaseInfo database;
  auto* customers = AddTable(database, u"Customers", {u"id", u"region"});
  auto* orders = AddTable(database, u"orders", {u"customer", u"region", u"note"});
  // Table and column names are matched regardless of case: CUSTOMERS finds Customers, and the
  // pair's ID finds id.
  TestForeignKey* key = AddKey(*orders, u"CUSTOMERS");
  key->AddNamed(u"customer", u"ID");
  key->AddNamed(u"region", u"missing");  // referenced column unknown: column ID set, then stop
  key->AddNamed(u"note", u"region");     // never reached
  key->UpdateIDs();

  // The table's ID is filled in even though the walk over the pairs ends early.
  EXPECT_EQ(key->GetReferencedTableID(), customers->GetID());
  EXPECT_EQ(key->GetForeignKeyField(0)->GetFieldID(), orders->GetField(0)->GetID());
  EXPECT_EQ(key->GetForeignKeyField(0)->GetReferencedFieldID(), customers->GetField(0)->GetID());
  EXPECT_EQ(key->GetForeignKeyField(1)->GetFieldID(), orders->GetField(1)->GetID());
  EXPECT_EQ(key->GetForeignKeyField(1)->GetReferencedFieldID(), u"");
  EXPECT_EQ(key->GetForeignKeyField(2)->GetFieldID(), u"");
  EXPECT_EQ(key->GetForeignKeyField(2)->GetReferencedFieldID(), u"");
}

TEST(ForeignKeyInfo, UpdateIdsChangesNothingWithoutOwnerDatabaseOrReferencedTable) {
  // Plants old IDs, so that untouched values can be told from values that were cleared or filled.
  auto prepared = [](TestForeignKey& key) {
    key.SetReferencedTableID(u"{old table}");
    key.AddNamed(u"customer", u"id")->SetFieldID(u"{old}");
  };
  auto unchanged = [](TestForeignKey& key) {
    EXPECT_EQ(key.GetReferencedTableID(), u"{old table}");
    EXPECT_EQ(key.GetForeignKeyField(0)->GetFieldID(), u"{old}");
    // This ID was never set by the preparation, so unchanged means still empty.
    EXPECT_EQ(key.GetForeignKeyField(0)->GetReferencedFieldID(), u"");
  };
  {
    SCOPED_TRACE("no owner");
    TestForeignKey key;
    key.SetReferencedTableName(u"customers");
    prepared(key);
    key.UpdateIDs();
    unchanged(key);
  }
  {
    SCOPED_TRACE("owner without database");
    CQVTableInfo orders;
    // The owner does have the column customer, yet the pair keeps its old ID: without a database
    // there is nowhere to look up the referenced table.
    orders.AddField(std::make_unique<TestField>(u"customer"));
    auto* key = static_cast<TestForeignKey*>(orders.AddForeignKey(std::make_unique<TestForeignKey>()));
    key->SetReferencedTableName(u"orders");
    prepared(*key);
    key->UpdateIDs();
    unchanged(*key);
  }
  {
    SCOPED_TRACE("referenced table unknown");
    CQVDatabaseInfo database;
    auto* orders = AddTable(database, u"orders", {u"customer"});
    // The column customer could be resolved here, but an unknown referenced table must stop the
    // update before any pair is touched. Old IDs are kept, not cleared.
    TestForeignKey* key = AddKey(*orders, u"nowhere");
    prepared(*key);
    key->UpdateIDs();
    unchanged(*key);
  }
}

TEST(ForeignKeyInfo, FindsReferenceCyclesAmongSelectedTables) {
  struct Case {
    const char* label;
    std::vector<std::pair<char, char>> keys;  // table -> referenced table; the first is checked
    std::string unselectedTables;
    std::vector<int> unselectedKeys;  // positions in `keys`
    bool cycle;
  };
  // A cycle counts only if it comes back to the table of the first key. With a to b, b to c and c
  // to a, the path returns to a, so the answer is true. With a to b, b to c and c to b, it circles
  // between b and c and never reaches a, so the answer is false. A key from a table straight to
  // itself does not count, neither as the checked key nor as a step on the way.
  const Case cases[] = {
      {"two tables", {{'a', 'b'}, {'b', 'a'}}, "", {}, true},
      {"self reference", {{'a', 'a'}}, "", {}, false},
      {"three tables", {{'a', 'b'}, {'b', 'c'}, {'c', 'a'}}, "", {}, true},
      {"chain", {{'a', 'b'}, {'b', 'c'}}, "", {}, false},
      {"cycle behind, not through the key", {{'a', 'b'}, {'b', 'c'}, {'c', 'b'}}, "", {}, false},
      {"self reference on the way", {{'a', 'b'}, {'b', 'b'}, {'b', 'a'}}, "", {}, true},
      {"referenced table not selected", {{'a', 'b'}, {'b', 'a'}}, "b", {}, false},
      {"closing key not selected", {{'a', 'b'}, {'b', 'a'}}, "", {1}, false},
      {"middle table not selected", {{'a', 'b'}, {'b', 'c'}, {'c', 'a'}}, "c", {}, false},
      {"own table's selection not asked", {{'a', 'b'}, {'b', 'a'}}, "a", {}, true},
      {"referenced table missing", {{'a', 'x'}}, "", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    CQVDatabaseInfo database;
    std::map<char, CQVTableInfo*> tables;
    // All three tables exist in every case, used or not. The letter x gets no table, which makes
    // it the missing reference.
    for (char t : std::string("abc")) tables[t] = AddTable(database, std::u16string(1, char16_t(t)), {u"id"});
    std::vector<TestForeignKey*> keys;
    for (const auto& [from, to] : c.keys) {
      // The source letter must be a, b or c, because its table is dereferenced; the target is only
      // a name and may match nothing.
      TestForeignKey* key = AddKey(*tables[from], std::u16string(1, char16_t(to)));
      key->UpdateIDs();
      keys.push_back(key);
    }
    // Keys were collected in the order of the case's list, so these positions fit both. Selection
    // is changed last, when the whole graph stands.
    for (int k : c.unselectedKeys) keys[k]->SetSelected(0);
    for (char t : c.unselectedTables) tables[t]->SetSelected(0);
    EXPECT_EQ(keys[0]->HasReferenceCycle(), c.cycle);
  }
}

TEST(ForeignKeyInfo, CycleCheckStaysLinearOnManyPathsAndNeedsOwnerAndDatabase) {
  // A ladder of diamonds: 2^40 paths lead from the first table to the last, none back.
  CQVDatabaseInfo database;
  // Level i leads from t(i) through l(i) or r(i) to t(i+1), which doubles the number of paths each
  // time. The graph has only 160 keys, so a search that remembers visited tables ends at once,
  // while one that follows each path separately would not finish in any useful time.
  constexpr int kLevels = 40;
  std::vector<CQVTableInfo*> top, left, right;
  // Runs one step past the last level, because the keys of level 39 point to t40.
  for (int i = 0; i <= kLevels; ++i) {
    top.push_back(AddTable(database, u"t" + std::u16string(qv::Format(u"%d", i)), {}));
    left.push_back(AddTable(database, u"l" + std::u16string(qv::Format(u"%d", i)), {}));
    right.push_back(AddTable(database, u"r" + std::u16string(qv::Format(u"%d", i)), {}));
  }
  std::vector<TestForeignKey*> keys;
  for (int i = 0; i < kLevels; ++i) {
    keys.push_back(AddKey(*top[i], left[i]->GetName()));
    keys.push_back(AddKey(*top[i], right[i]->GetName()));
    keys.push_back(AddKey(*left[i], top[i + 1]->GetName()));
    keys.push_back(AddKey(*right[i], top[i + 1]->GetName()));
  }
  for (auto* key : keys) key->UpdateIDs();
  EXPECT_FALSE(keys[0]->HasReferenceCycle());
  // Closing the ladder makes it a cycle.
  TestForeignKey* back = AddKey(*top[kLevels], top[0]->GetName());
  // The other keys were resolved above, so only the new one from t40 back to t0 needs its IDs.
  back->UpdateIDs();
  EXPECT_TRUE(keys[0]->HasReferenceCycle());

  TestForeignKey loose;
  EXPECT_FALSE(loose.HasReferenceCycle());
  // This key has an owner table, but the table is in no database, so there is nothing to follow.
  CQVTableInfo lone;
  auto* key = static_cast<TestForeignKey*>(lone.AddForeignKey(std::make_unique<TestForeignKey>()));
  EXPECT_FALSE(key->HasReferenceCycle());
}
