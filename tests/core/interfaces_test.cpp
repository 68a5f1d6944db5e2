// Base behaviour and slot order of the abstract engine interfaces.
//
// Each interface gets the smallest concrete subclass that compiles (which also proves the
// pure set is what engines must implement); the tests call the base operations through it.
// The slot tests read the vtable offsets g++ encodes in pointers to virtual members, so a
// reordered, inserted or removed virtual operation breaks the host contract visibly here.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/command.h"
#include "core/database_connection.h"
#include "core/field.h"
#include "core/foreign_key.h"
#include "core/function.h"
#include "core/index.h"
#include "core/query.h"
#include "core/recordset.h"
#include "core/recordset_query.h"
#include "core/table.h"
#include "core/table_set.h"
#include "tests/support/vtable_slot.h"

namespace {

using U16 = std::u16string;

// Overrides only what a connection must supply. The operations missing here, such as the reserved
// pairs and the Create...Info factories, keep their base bodies, and those bodies are what the
// connection test measures. Overriding one of them here would make that test check this stub
// instead of the interface.
class Connection : public CQVDatabaseConnection {
 public:
  U16 GetSpecialSymbols() override { return u"|"; }
  void SelectDB(const U16&) override {}
  void NewDB(const U16&) override {}
  void DeleteDB(const U16&, int) override {}
  int ExistDB(const U16&) override { return 0; }
  CQVDatabaseInfo* GetDatabaseInfo(int, int) override { return nullptr; }
  CQVDatabaseConnectionInfo* GetDatabaseConnectionInfo() override { return nullptr; }
  U16 GetConnectionString() override { return {}; }
  void Create(CQVDatabaseConnectionInfo*) override {}
};

// TruncateTable, PrepareTableName and GetReserved1 are left out on purpose of the base test, which
// needs the inherited versions. Both overloads of RemoveTable and of RenameTable have to be
// present, because each overload is a separate virtual operation with its own slot.
class TableSet : public CQVTableSet {
 public:
  void Create(CQVDatabaseConnection*) override {}
  U16 GetTableName() override { return {}; }
  int AddTableEx(CQVTableInfo*, int) override { return 1; }
  int RemoveTable(int) override { return 1; }
  int RemoveTable(const U16&, int) override { return 1; }
  int RenameTable(const U16&, int) override { return 1; }
  int RenameTable(const U16&, const U16&, int) override { return 1; }
  // End of set is reported at once and every move below answers 0, so the stub behaves as one
  // consistent empty set. A caller that loops until GetEOF is non-zero stops before its first
  // step.
  int GetEOF() override { return 1; }
  int MoveFirst() override { return 0; }
  int MoveNext() override { return 0; }
  int MovePrev() override { return 0; }
  int MoveTo(const U16&) override { return 0; }
  CQVDatabaseConnection* GetDatabaseConnection() override { return nullptr; }
};

// Stands for a table without fields, indexes or foreign keys: the counts are 0, lookups by name
// give -1 and lookups by position give null. The five trigger operations are not overridden, so
// calls to them through CQVTable reach the base.
class Table : public CQVTable {
 public:
  void Create(CQVTableSet*, const U16&, const U16&, int) override {}
  int GetFieldIndexByName(const U16&) override { return -1; }
  int GetIndexIndexByName(const U16&) override { return -1; }
  int GetFieldCount() override { return 0; }
  int GetIndexCount() override { return 0; }
  int GetForeignKeyCount() override { return 0; }
  CQVField* GetField(int) override { return nullptr; }
  CQVIndex* GetIndex(int) override { return nullptr; }
  CQVForeignKey* GetForeignKey(int) override { return nullptr; }
  U16 GetFieldName(int) override { return {}; }
  U16 GetIndexName(int) override { return {}; }
  U16 GetForeignKeyName(int) override { return {}; }
  U16 GetTableName() override { return {}; }
  int SetTableName(const U16&) override { return 1; }
  int AddFieldEx(CQVFieldInfo*, int) override { return 1; }
  int AddIndexEx(CQVIndexInfo*, int) override { return 1; }
  int AddForeignKeyEx(CQVForeignKeyInfo*, int) override { return 1; }
  int RemoveField(int, int) override { return 1; }
  int RemoveField(const U16&, int) override { return 1; }
  int RemoveIndex(int, int) override { return 1; }
  int RemoveIndex(const U16&, int) override { return 1; }
  int RemoveForeignKey(int, int) override { return 1; }
  int RemoveForeignKey(const U16&, int) override { return 1; }
  int RenameField(int, const U16&, int) override { return 1; }
  int RenameField(const U16&, const U16&, int) override { return 1; }
  int ClearAll() override { return 1; }
  CQVTableInfo* GetTableInfo() override { return nullptr; }
  CQVDatabaseConnection* GetDatabaseConnection() override { return nullptr; }
  CQVTableSet* GetTableSet() override { return nullptr; }
};

// GetFieldCollation and SetFieldCollation are the two operations not overridden here, which lets
// the collation test see how the base answers when an engine has no collation support of its own.
class Field : public CQVField {
 public:
  void Create(CQVTable*, const U16&) override {}
  U16 GetFieldName() override { return {}; }
  U16 GetSQLType() override { return {}; }
  long GetSQLLength() override { return 0; }
  long GetSQLScale() override { return 0; }
  CQVVariant* GetDefault() override { return nullptr; }
  int GetNullable() override { return 0; }
  int GetAutoIncrement() override { return 0; }
  int GetUnsigned() override { return 0; }
  CQVFieldInfo* GetFieldInfo() override { return nullptr; }
  int SetFieldName(const U16&, int) override { return 1; }
  int SetDefault(CQVVariant*, int) override { return 1; }
  int SetSQLType(const U16&, long, long, int) override { return 1; }
  int SetSQLLength(long, long, int) override { return 1; }
  int SetNullable(int, int) override { return 1; }
  int SetFieldInfo(CQVFieldInfo*, int) override { return 1; }
  CQVDatabaseConnection* GetDatabaseConnection() override { return nullptr; }
  CQVTableSet* GetTableSet() override { return nullptr; }
  CQVTable* GetTable() override { return nullptr; }
};

// Covers the same twelve operations that the slot test lists for CQVIndex. The override keyword
// makes the compiler compare each signature with the interface, so a changed parameter or return
// type there stops the build at the matching line here.
class Index : public CQVIndex {
 public:
  U16 GetIndexName() override { return u"idx"; }
  int GetPrimaryKey() override { return 0; }
  int GetUnique() override { return 0; }
  int GetFieldCount() override { return 0; }
  CQVIndexFieldInfo* GetField(int) override { return nullptr; }
  CQVIndexInfo* GetIndexInfo() override { return nullptr; }
  int SetIndexName(const U16&, int) override { return 1; }
  int SetPrimaryKey(int, int) override { return 1; }
  int SetUnique(int, int) override { return 1; }
  CQVDatabaseConnection* GetDatabaseConnection() override { return nullptr; }
  CQVTableSet* GetTableSet() override { return nullptr; }
  CQVTable* GetTable() override { return nullptr; }
};

// Like Index, this covers all twelve operations in the interface's slot list. The update and
// delete actions answer different values, so the two getters can be told apart by their results.
class ForeignKey : public CQVForeignKey {
 public:
  U16 GetForeignKeyName() override { return u"fk"; }
  int SetForeignKeyName(const U16&, int) override { return 1; }
  ForeignActions GetActionUpdate() override { return ActionCascade; }
  ForeignActions GetActionDelete() override { return ActionRestrict; }
  int SetActionUpdate(ForeignActions, int) override { return 1; }
  int SetActionDelete(ForeignActions, int) override { return 1; }
  int GetFieldCount() override { return 0; }
  CQVForeignKeyFieldInfo* GetForeignKeyFieldInfo(int) override { return nullptr; }
  CQVForeignKeyInfo* GetForeignKeyInfo() override { return nullptr; }
  CQVDatabaseConnection* GetDatabaseConnection() override { return nullptr; }
  CQVTableSet* GetTableSet() override { return nullptr; }
  CQVTable* GetTable() override { return nullptr; }
};

// A cursor without rows: the count is 0, GetEOF is 1 and the moves answer 0. The entry list,
// getDiffQuery, RefreshRecordset, SetQuantizationParameters, QueryReserved1 and
// GetAutoincrementValue stay with the base, as the two recordset tests depend on their inherited
// behaviour.
class Recordset : public CQVRecordset {
 public:
  using CQVRecordset::Create;
  // Declaring this overload would hide the base's five-argument Create in the scope of Recordset,
  // so the using-declaration brings it back. Calls through a CQVRecordset reference are looked up
  // in the base class and find both forms either way.
  void Create(CQVTable*, CQVFilterInfo*, int) override {}
  long GetRecordCount() override { return 0; }
  int GetNextRecordset(CQVTable*, CQVFilterInfo*, int) override { return 0; }
  int SetSort(const U16&, int) override { return 1; }
  int SetSort(int, int) override { return 1; }
  int GetFieldCount() override { return 0; }
  int MoveOffset(long) override { return 0; }
  int MoveNext() override { return 0; }
  int MovePrev() override { return 0; }
  int MoveFirst() override { return 0; }
  int GetEOF() override { return 1; }
  int Edit() override { return 1; }
  int IsEditMode() override { return 0; }
  int DeleteRecord() override { return 1; }
  int AddNew() override { return 1; }
  int AddBulk(CQVVariant*) override { return 1; }
  int Update(int) override { return 0; }
  CQVVariant* GetFieldValue(const U16&) override { return nullptr; }
  CQVVariant* GetFieldValue(int) override { return nullptr; }
  int SetFieldValue(const U16&, CQVVariant*) override { return 0; }
  int SetFieldValue(int, CQVVariant*) override { return 0; }
  CQVDatabaseConnection* GetDatabaseConnection() override { return nullptr; }
  CQVTableSet* GetTableSet() override { return nullptr; }
  CQVTable* GetTable() override { return nullptr; }
};

// The reduced cursor: it has the count, the moves and one value getter by position, but no
// editing, sorting or access by field name. Its nine overrides match the nine entries checked in
// the small interfaces test.
class RecordsetQuery : public CQVRecordsetQuery {
 public:
  long GetRecordCount() override { return 0; }
  int GetFieldCount() override { return 0; }
  CQVVariant* GetFieldValue(int) override { return nullptr; }
  int MoveOffset(long) override { return 0; }
  int MoveNext() override { return 0; }
  int MovePrev() override { return 0; }
  int MoveFirst() override { return 0; }
  int GetEOF() override { return 1; }
  CQVDatabaseConnection* GetDatabaseConnection() override { return nullptr; }
};

class Command : public CQVCommand {
 public:
  unsigned long ExecuteSQL(const U16&) override { return 0; }
  CQVDatabaseConnection* GetDatabaseConnection() override { return nullptr; }
};

// Also serves as the parent of CountedQuery, which adds nothing but a destructor that can be
// observed. It must therefore stay concrete and open to derivation.
class Query : public CQVQuery {
 public:
  CQVQueryInfo* GetQueryInfo() override { return nullptr; }
  void Write() override {}
  void SetDBConnection(CQVDatabaseConnection*) override {}
};

class Function : public CQVFunction {
 public:
  void Write() override {}
  void SetDBConnection(CQVDatabaseConnection*) override {}
};

// Destruction through the base pointer must reach the engine's destructor.
class CountedQuery : public Query {
 public:
  // The counter belongs to the caller and must outlive the object, because it is written during
  // destruction.
  explicit CountedQuery(int* destroyed) : destroyed_(destroyed) {}
  // Counts through the pointer rather than in a member, since a member could not be read once the
  // object is gone. The override keyword also makes the build fail if the base destructor stops
  // being virtual.
  ~CountedQuery() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

// All calls go through the base reference. Virtual dispatch still takes place, but as Connection
// does not override these operations it ends in the base bodies.
TEST(EngineInterfaces, ConnectionBaseOperations) {
  Connection c;
  CQVDatabaseConnection& base = c;
  // Null is passed for both pointers, so the base has to answer 0 without looking at a table or a
  // filter.
  EXPECT_EQ(base.GetRecordsCountTable(nullptr, RoleSource, nullptr), 0);
  // The two apply operations answer 1 for a filled and for an empty text alike, so 1 says nothing
  // about work having been done.
  EXPECT_EQ(base.ApplyReserved1(u"x"), 1);
  EXPECT_EQ(base.ApplyReserved2(u""), 1);
  EXPECT_EQ(base.GetReserved1(), u"");
  // The setters return nothing and no value is read back after them. What is checked is that an
  // engine which ignores them can still be called.
  base.SetReserved1(u"x");
  base.SetReserved2(u"y");
  // All eight factories answer null in the base. Host code that works with an engine which does
  // not override them has to test the result before using it.
  EXPECT_EQ(base.CreateHistoryStoreTableInfo(), nullptr);
  EXPECT_EQ(base.CreateRecordStateFieldInfo(), nullptr);
  EXPECT_EQ(base.CreateTimeMarkFieldInfo(), nullptr);
  EXPECT_EQ(base.CreateTableNameFieldInfo(), nullptr);
  EXPECT_EQ(base.CreatePrimaryKeySrcDataFieldInfo(), nullptr);
  EXPECT_EQ(base.CreatePrimaryKeyDestDataFieldInfo(), nullptr);
  EXPECT_EQ(base.CreatePrimaryKeyIndexInfo(), nullptr);
  EXPECT_EQ(base.CreateIndexFieldInfo(), nullptr);
}

// The table set and the table share one test but no state: the table is not created from the set,
// and neither object ever receives a connection.
TEST(EngineInterfaces, TableSetAndTableBaseOperations) {
  TableSet s;
  CQVTableSet& set = s;
  // The stub holds no table called t, yet the answer is 1. The base reports success without
  // finding or emptying anything.
  EXPECT_EQ(set.TruncateTable(u"t"), 1);
  // The name holds a backtick, a space and a character outside the basic plane, which takes two
  // UTF-16 units, nine units in total. Getting it back unchanged shows that the base neither
  // quotes, escapes nor shortens names.
  const U16 name = u"Tab`le \U0001F600";
  EXPECT_EQ(set.PrepareTableName(name), name);
  EXPECT_EQ(set.PrepareTableName(u""), u"");
  EXPECT_EQ(set.GetReserved1(), u"");

  Table t;
  CQVTable& table = t;
  EXPECT_EQ(table.IsExistTrigger(u"t_after_insert"), 0);
  // These calls have no result, so getting through them is the check. The second argument is tried
  // as both 1 and 0.
  table.CreateInsertTrigger(u"t_after_insert", 1);
  table.CreateUpdateTrigger(u"t_after_update", 0);
  table.CreateDeleteTrigger(u"t_after_delete", 1);
  table.DropTrigger(u"t_after_insert");
  // The same trigger name was created and then dropped above, and the answer is still the 0 given
  // before the first call.
  EXPECT_EQ(table.IsExistTrigger(u"t_after_insert"), 0);
}

// The setter answers 1 although the base keeps nothing, so the getter stays empty before and after
// it. Success from SetFieldCollation is therefore no proof that a collation is in effect; a caller
// has to read it back.
TEST(EngineInterfaces, FieldBaseCollation) {
  Field f;
  CQVField& field = f;
  EXPECT_EQ(field.GetFieldCollation(), u"");
  EXPECT_EQ(field.SetFieldCollation(u"utf8_bin", 1), 1);
  EXPECT_EQ(field.GetFieldCollation(), u"");
}

// Runs the operations an engine may leave alone on a recordset that has no table, filter or rows.
// Each one has to give a neutral answer, 0 or empty, and must not need the null arguments.
TEST(EngineInterfaces, RecordsetBaseOperations) {
  Recordset r;
  CQVRecordset& rs = r;
  rs.Create(nullptr, nullptr, 0L, 10, u"");  // window form: base does nothing
  EXPECT_EQ(rs.GetAutoincrementValue(), 0);
  // The cast lets the loop pass -1 as well as the values up to 4, so the empty answer is shown not
  // to depend on the kind of query. The kind is streamed into the message because otherwise six
  // equal checks could not be told apart on failure.
  for (int kind = -1; kind <= 4; ++kind) EXPECT_EQ(rs.getDiffQuery(static_cast<QUERY_TYPE>(kind)), u"") << kind;
  EXPECT_EQ(rs.QueryReserved1(), 0);
  // Neither of these two calls returns anything. The empty entry list checked after them shows
  // that refreshing or setting a quantization value does not produce rows by itself.
  rs.RefreshRecordset();
  rs.SetQuantizationParameters(1000);
  EXPECT_TRUE(rs.GetEntries().empty());
}

// Pins down the ownership rule for entries: the recordset owns its list of pointers, while the row
// arrays stay with whoever supplied them. If the base copied or freed rows, both the pointer
// comparisons and the stack arrays used here would break.
TEST(EngineInterfaces, SetEntriesCopiesTheVectorButNotTheRows) {
  // Stand-ins for row arrays: the base never looks inside them.
  alignas(std::max_align_t) unsigned char rowA[16] = {1};
  alignas(std::max_align_t) unsigned char rowB[16] = {2};
  // The casts only provide two distinct, suitably aligned addresses to compare. No CQVVariant
  // lives there, so nothing in this test may dereference a or b.
  auto* a = reinterpret_cast<CQVVariant*>(rowA);
  auto* b = reinterpret_cast<CQVVariant*>(rowB);

  Recordset r;
  CQVRecordset& rs = r;
  std::vector<CQVVariant*> rows{a, b};
  EXPECT_EQ(rs.SetEntries(rows), 0);
  rows.clear();  // the caller's vector is independent of the cursor's copy
  // An assertion that ends the test is needed here, because the next lines index the vector and
  // would read past its end if the size were wrong.
  ASSERT_EQ(rs.GetEntries().size(), 2u);
  EXPECT_EQ(rs.GetEntries()[0], a);  // same row arrays, not copies
  EXPECT_EQ(rs.GetEntries()[1], b);

  // After the rows a and b, a list with b alone must leave size 1 with b in front. Appending would
  // give size 3 and still have a at position 0.
  EXPECT_EQ(rs.SetEntries({b}), 0);  // a new hand-over replaces the old one
  ASSERT_EQ(rs.GetEntries().size(), 1u);
  EXPECT_EQ(rs.GetEntries()[0], b);

  rs.ClearEntries();
  EXPECT_TRUE(rs.GetEntries().empty());
  EXPECT_EQ(rowA[0], 1);  // clearing forgets the rows without touching them
  // The marker bytes 1 and 2 were set when the arrays were created, so finding them intact rules
  // out that ClearEntries wrote to the first byte of either row.
  EXPECT_EQ(rowB[0], 2);
}

// The host holds engines as interface pointers, so deletion has to work through the base type. The
// expected count of exactly 1 covers both a destructor that is skipped and one that runs twice.
TEST(EngineInterfaces, DeletingThroughTheBaseRunsTheEngineDestructor) {
  int destroyed = 0;
  CQVQuery* q = new CountedQuery(&destroyed);
  delete q;
  EXPECT_EQ(destroyed, 1);
}

// --- Slot order ------------------------------------------------------------------------

using qvtest::SlotOf;

// The destructor takes slots 0 and 1 (complete and deleting); the operations follow.
void ExpectConsecutiveSlots(const char* cls, const std::vector<long>& slots) {
  // Entry i must sit in slot i + 2: for CQVCommand, ExecuteSQL is entry 0 in slot 2 and
  // GetDatabaseConnection is entry 1 in slot 3. An operation inserted in the middle moves all
  // later ones up by one, so the first failing number marks where the order changed. The number in
  // the message counts from zero.
  for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i], static_cast<long>(i) + 2) << cls << " operation #" << i;
}

// Class, result and parameters are deduced from the member pointer when the name is not
// overloaded. For an overloaded name the caller spells them out, as in S<C, int,
// int>(&C::RemoveTable), which selects the form taking one int. Only non-const members match this
// parameter, so an interface operation that becomes const fails to compile here instead of passing
// unnoticed.
template <typename C, typename R, typename... A>
long S(R (C::*m)(A...)) {
  return SlotOf(m);
}

// The 23 operations fill slots 2 to 24, with Create last. The list follows the table and not the
// subject: SetReserved1 is in slot 6, between NewDB and DeleteDB, and SetReserved2 in slot 8.
// Sorting or grouping the entries would make the test fail.
TEST(EngineInterfaces, ConnectionSlotOrder) {
  using C = CQVDatabaseConnection;
  ExpectConsecutiveSlots("CQVDatabaseConnection", {S(&C::GetRecordsCountTable),
                                                   S(&C::GetSpecialSymbols),
                                                   S(&C::SelectDB),
                                                   S(&C::NewDB),
                                                   S(&C::SetReserved1),
                                                   S(&C::DeleteDB),
                                                   S(&C::SetReserved2),
                                                   S(&C::ExistDB),
                                                   S(&C::ApplyReserved1),
                                                   S(&C::GetDatabaseInfo),
                                                   S(&C::GetDatabaseConnectionInfo),
                                                   S(&C::GetConnectionString),
                                                   S(&C::GetReserved1),
                                                   S(&C::ApplyReserved2),
                                                   S(&C::CreateHistoryStoreTableInfo),
                                                   S(&C::CreateRecordStateFieldInfo),
                                                   S(&C::CreateTimeMarkFieldInfo),
                                                   S(&C::CreateTableNameFieldInfo),
                                                   S(&C::CreatePrimaryKeySrcDataFieldInfo),
                                                   S(&C::CreatePrimaryKeyDestDataFieldInfo),
                                                   S(&C::CreatePrimaryKeyIndexInfo),
                                                   S(&C::CreateIndexFieldInfo),
                                                   S(&C::Create)});
}

// Sixteen operations take slots 2 to 17. g++ gives overloads their slots in order of declaration,
// so the two forms of RemoveTable are separate entries: by position in slot 5, by name in slot 6.
// Exchanging their declarations changes the contract even though the names stay the same.
TEST(EngineInterfaces, TableSetSlotOrder) {
  using C = CQVTableSet;
  ExpectConsecutiveSlots(
      "CQVTableSet",
      {S(&C::Create), S(&C::GetTableName), S(&C::AddTableEx), S<C, int, int>(&C::RemoveTable),
       S<C, int, const U16&, int>(&C::RemoveTable), S(&C::TruncateTable), S<C, int, const U16&, int>(&C::RenameTable),
       S<C, int, const U16&, const U16&, int>(&C::RenameTable), S(&C::GetEOF), S(&C::MoveFirst), S(&C::MoveNext),
       S(&C::MovePrev), S(&C::MoveTo), S(&C::GetDatabaseConnection), S(&C::PrepareTableName), S(&C::GetReserved1)});
}

TEST(EngineInterfaces, TableSlotOrder) {
  using C = CQVTable;
  using ByPos = int (C::*)(int, int);
  using ByName = int (C::*)(const U16&, int);
  // The three Remove pairs share two signatures, so ByPos and ByName pick the overload by
  // conversion. RemoveField by position lands in slot 19 and by name in slot 20. The trigger
  // operations, which have base bodies, close the table in slots 31 to 35.
  ExpectConsecutiveSlots("CQVTable", {S(&C::Create),
                                      S(&C::GetFieldIndexByName),
                                      S(&C::GetIndexIndexByName),
                                      S(&C::GetFieldCount),
                                      S(&C::GetIndexCount),
                                      S(&C::GetForeignKeyCount),
                                      S(&C::GetField),
                                      S(&C::GetIndex),
                                      S(&C::GetForeignKey),
                                      S(&C::GetFieldName),
                                      S(&C::GetIndexName),
                                      S(&C::GetForeignKeyName),
                                      S(&C::GetTableName),
                                      S(&C::SetTableName),
                                      S(&C::AddFieldEx),
                                      S(&C::AddIndexEx),
                                      S(&C::AddForeignKeyEx),
                                      SlotOf(ByPos(&C::RemoveField)),
                                      SlotOf(ByName(&C::RemoveField)),
                                      SlotOf(ByPos(&C::RemoveIndex)),
                                      SlotOf(ByName(&C::RemoveIndex)),
                                      SlotOf(ByPos(&C::RemoveForeignKey)),
                                      SlotOf(ByName(&C::RemoveForeignKey)),
                                      S<C, int, int, const U16&, int>(&C::RenameField),
                                      S<C, int, const U16&, const U16&, int>(&C::RenameField),
                                      S(&C::ClearAll),
                                      S(&C::GetTableInfo),
                                      S(&C::GetDatabaseConnection),
                                      S(&C::GetTableSet),
                                      S(&C::IsExistTrigger),
                                      S(&C::CreateInsertTrigger),
                                      S(&C::CreateUpdateTrigger),
                                      S(&C::CreateDeleteTrigger),
                                      S(&C::DropTrigger)});
}

// Each interface has its own block so that C can be bound again to the next class.
TEST(EngineInterfaces, FieldIndexForeignKeySlotOrder) {
  {
    using C = CQVField;
    // The two collation operations are not grouped at the end like the table's triggers. They sit
    // among the operations an engine must write, the getter in slot 11 and the setter in slot 18,
    // so they cannot be moved without shifting their neighbours.
    ExpectConsecutiveSlots("CQVField", {S(&C::Create),
                                        S(&C::GetFieldName),
                                        S(&C::GetSQLType),
                                        S(&C::GetSQLLength),
                                        S(&C::GetSQLScale),
                                        S(&C::GetDefault),
                                        S(&C::GetNullable),
                                        S(&C::GetAutoIncrement),
                                        S(&C::GetUnsigned),
                                        S(&C::GetFieldCollation),
                                        S(&C::GetFieldInfo),
                                        S(&C::SetFieldName),
                                        S(&C::SetDefault),
                                        S(&C::SetSQLType),
                                        S(&C::SetSQLLength),
                                        S(&C::SetNullable),
                                        S(&C::SetFieldCollation),
                                        S(&C::SetFieldInfo),
                                        S(&C::GetDatabaseConnection),
                                        S(&C::GetTableSet),
                                        S(&C::GetTable)});
  }
  {
    using C = CQVIndex;
    // CQVIndex has no Create operation in its table, so GetIndexName comes directly after the
    // destructors in slot 2. Its setters follow the whole group of getters, with SetIndexName in
    // slot 8.
    ExpectConsecutiveSlots(
        "CQVIndex", {S(&C::GetIndexName), S(&C::GetPrimaryKey), S(&C::GetUnique), S(&C::GetFieldCount), S(&C::GetField),
                     S(&C::GetIndexInfo), S(&C::SetIndexName), S(&C::SetPrimaryKey), S(&C::SetUnique),
                     S(&C::GetDatabaseConnection), S(&C::GetTableSet), S(&C::GetTable)});
  }
  {
    using C = CQVForeignKey;
    // Here the name setter comes straight after its getter, in slot 3, unlike in CQVIndex. The two
    // interfaces look alike but their slots cannot be carried over from one to the other.
    ExpectConsecutiveSlots(
        "CQVForeignKey",
        {S(&C::GetForeignKeyName), S(&C::SetForeignKeyName), S(&C::GetActionUpdate), S(&C::GetActionDelete),
         S(&C::SetActionUpdate), S(&C::SetActionDelete), S(&C::GetFieldCount), S(&C::GetForeignKeyFieldInfo),
         S(&C::GetForeignKeyInfo), S(&C::GetDatabaseConnection), S(&C::GetTableSet), S(&C::GetTable)});
  }
}

// The 32 operations fill slots 2 to 33. Create, SetSort, GetFieldValue and SetFieldValue are
// overloaded and need their signatures written out. The window form of Create is in slot 2 and the
// form with a single int in slot 3, while the value accessors have the variant by name before the
// one by position.
TEST(EngineInterfaces, RecordsetSlotOrder) {
  using C = CQVRecordset;
  ExpectConsecutiveSlots("CQVRecordset", {S<C, void, CQVTable*, CQVFilterInfo*, long, int, const U16&>(&C::Create),
                                          S<C, void, CQVTable*, CQVFilterInfo*, int>(&C::Create),
                                          S(&C::GetAutoincrementValue),
                                          S(&C::GetRecordCount),
                                          S(&C::GetNextRecordset),
                                          S<C, int, const U16&, int>(&C::SetSort),
                                          S<C, int, int, int>(&C::SetSort),
                                          S(&C::GetFieldCount),
                                          S(&C::MoveOffset),
                                          S(&C::MoveNext),
                                          S(&C::MovePrev),
                                          S(&C::MoveFirst),
                                          S(&C::GetEOF),
                                          S(&C::Edit),
                                          S(&C::IsEditMode),
                                          S(&C::DeleteRecord),
                                          S(&C::AddNew),
                                          S(&C::AddBulk),
                                          S(&C::Update),
                                          S<C, CQVVariant*, const U16&>(&C::GetFieldValue),
                                          S<C, CQVVariant*, int>(&C::GetFieldValue),
                                          S<C, int, const U16&, CQVVariant*>(&C::SetFieldValue),
                                          S<C, int, int, CQVVariant*>(&C::SetFieldValue),
                                          S(&C::GetDatabaseConnection),
                                          S(&C::GetTableSet),
                                          S(&C::GetTable),
                                          S(&C::getDiffQuery),
                                          S(&C::SetEntries),
                                          S(&C::ClearEntries),
                                          S(&C::RefreshRecordset),
                                          S(&C::SetQuantizationParameters),
                                          S(&C::QueryReserved1)});
}

// Interfaces with few operations are checked together; the class name passed along tells in the
// failure message which one broke.
TEST(EngineInterfaces, SmallInterfacesSlotOrder) {
  {
    using C = CQVRecordsetQuery;
    ExpectConsecutiveSlots("CQVRecordsetQuery", {S(&C::GetRecordCount), S(&C::GetFieldCount), S(&C::GetFieldValue),
                                                 S(&C::MoveOffset), S(&C::MoveNext), S(&C::MovePrev), S(&C::MoveFirst),
                                                 S(&C::GetEOF), S(&C::GetDatabaseConnection)});
  }
  ExpectConsecutiveSlots("CQVCommand", {S(&CQVCommand::ExecuteSQL), S(&CQVCommand::GetDatabaseConnection)});
  ExpectConsecutiveSlots("CQVQuery", {S(&CQVQuery::GetQueryInfo), S(&CQVQuery::Write), S(&CQVQuery::SetDBConnection)});
  // Write is in slot 2 here but in slot 3 of CQVQuery, where GetQueryInfo precedes it.
  // SetDBConnection likewise moves from slot 4 to slot 3, so equal names do not make the two
  // interfaces interchangeable.
  ExpectConsecutiveSlots("CQVFunction", {S(&CQVFunction::Write), S(&CQVFunction::SetDBConnection)});
}

}  // namespace
