// The order of the descriptions' virtual operations is the host contract. These tests read
// the vtable offsets g++ encodes in pointers to virtual members (Itanium C++ ABI: the
// pointer holds 1 + the byte offset of the slot), so a reordered declaration fails here.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/database_connection_info.h"
#include "core/database_info.h"
#include "core/field_info.h"
#include "core/filter_info.h"
#include "core/filter_item_info.h"
#include "core/foreign_key_field_info.h"
#include "core/foreign_key_info.h"
#include "core/index_field_info.h"
#include "core/index_info.h"
#include "core/product_compatibility.h"
#include "core/source_fild_info.h"
#include "core/source_info.h"
#include "core/table_info.h"
#include "tests/support/vtable_slot.h"

namespace {

// A member that is not virtual has slot -1, which no expected slot is.
using qvtest::SlotOf;

// Compares a run of operations with consecutive slots: entry i has to stand at first + i, so with
// first = 52 the entry #3 must be in slot 55. The list is therefore written in the expected
// declaration order. An operation inserted in the middle pushes every later one up by a slot, and
// the lowest number reported shows where the order first differs. Only listed operations are
// compared, so a new one has to be entered in the list too.
void ExpectSlotsFrom(long first, const char* cls, const std::vector<long>& slots) {
  // EXPECT_EQ lets the loop go on after a mismatch, so one run shows all shifted entries of the
  // class. The index is cast because slots are signed: a non-virtual member answers -1.
  for (size_t i = 0; i < slots.size(); ++i)
    EXPECT_EQ(slots[i], first + static_cast<long>(i)) << cls << " operation #" << i;
}

// Slots 0 and 1 hold the destructor (complete and deleting); CQVObjectInfo's operations
// follow and take 50 slots, so the subclasses' own operations begin at 52.
constexpr long kFirstAfterObjectInfo = 52;

}  // namespace

// The root of most checks below: the 50 operations fill slots 2 to 51, and a shift here moves
// every description derived from this class.
TEST(DescriptionSlots, ObjectInfoOperations) {
  using C = CQVObjectInfo;
  // The getters and setters mostly come in pairs, but the order follows the contract and not that
  // pattern: CreateID stands after SetID, and GetDBType has no setter beside it. Both comparison
  // operators are virtual and take slots 48 and 49.
  ExpectSlotsFrom(2, "CQVObjectInfo",
                  {SlotOf(&C::GetSelected),
                   SlotOf(&C::SetSelected),
                   SlotOf(&C::GetLowerCase),
                   SlotOf(&C::SetLowerCase),
                   SlotOf(&C::GetID),
                   SlotOf(&C::SetID),
                   SlotOf(&C::CreateID),
                   SlotOf(&C::GetName),
                   SlotOf(&C::SetName),
                   SlotOf(&C::GetSrcName),
                   SlotOf(&C::SetSrcName),
                   SlotOf(&C::GetDBType),
                   SlotOf(&C::GetType),
                   SlotOf(&C::SetType),
                   SlotOf(&C::GetTypeName),
                   SlotOf(&C::SetTypeName),
                   SlotOf(&C::GetTypeMappedString),
                   SlotOf(&C::UpdateTypeMappedString),
                   SlotOf(&C::GetTypeMapped),
                   SlotOf(&C::SetTypeMapped),
                   SlotOf(&C::GetLength),
                   SlotOf(&C::SetLength),
                   SlotOf(&C::GetLengthMapped),
                   SlotOf(&C::SetLengthMapped),
                   SlotOf(&C::GetScale),
                   SlotOf(&C::SetScale),
                   SlotOf(&C::GetScaleMapped),
                   SlotOf(&C::SetScaleMapped),
                   SlotOf(&C::GetState),
                   SlotOf(&C::SetState),
                   SlotOf(&C::GetCorrect),
                   SlotOf(&C::SetCorrect),
                   SlotOf(&C::GetDbTypeSrcLast),
                   SlotOf(&C::SetDbTypeSrcLast),
                   SlotOf(&C::GetDbTypeSrcCur),
                   SlotOf(&C::SetDbTypeSrcCur),
                   SlotOf(&C::GetAutoIncrMapped),
                   SlotOf(&C::SetAutoIncrMapped),
                   SlotOf(&C::GetUnsignedMapped),
                   SlotOf(&C::SetUnsignedMapped),
                   SlotOf(&C::GetIndexOff),
                   SlotOf(&C::SetIndexOff),
                   SlotOf(&C::Serialize),
                   SlotOf(&C::UnSerialize),
                   SlotOf(&C::CopyFrom),
                   SlotOf(&C::Clone),
                   SlotOf(&C::operator==),
                   SlotOf(&C::operator!=),
                   SlotOf(&C::GetMaxNameLength),
                   SlotOf(&C::GetEnabled)});
  // Ties the constant to the real end of the base, 51 = 52 - 1. The field, index, foreign key and
  // source checks start counting at that constant, so an operation added to the base means
  // changing the list, the constant and this line together.
  EXPECT_EQ(SlotOf(&C::GetEnabled), kFirstAfterObjectInfo - 1);
}

// Covers the layer between the object base and the concrete kinds. The source base adds four
// operations in slots 52 to 55, and the overrides looked at here must not add slots of their own.
TEST(DescriptionSlots, IntermediateBasesAppendOnlyTheSourceLookups) {
  using S = CQVSourceInfo;
  ExpectSlotsFrom(
      kFirstAfterObjectInfo, "CQVSourceInfo",
      {SlotOf(&S::GetFieldByID), SlotOf(&S::GetFieldByName), SlotOf(&S::GetFieldBySrcName), SlotOf(&S::GetCorrectAll)});
  // Overrides keep the base's slots.
  EXPECT_EQ(SlotOf(&CQVFieldInfo::SetSelected), SlotOf(&CQVObjectInfo::SetSelected));
  // A pointer to a virtual member holds the slot's offset and not the address of a body, so an
  // override yields the same number as the operation it replaces. A function with another
  // parameter list would hide the base operation instead, and its number would differ.
  EXPECT_EQ(SlotOf(&CQVIndexInfo::SetSelected), SlotOf(&CQVObjectInfo::SetSelected));
  // This holds only while the index compares against a CQVObjectInfo reference. An operator taking
  // a CQVIndexInfo reference would be a separate function, and a comparison through the base would
  // not reach it.
  EXPECT_EQ(SlotOf(&CQVIndexInfo::operator==), SlotOf(&CQVObjectInfo::operator==));
  // Callers that hold a column as a plain object description reach the column's own text building
  // through this shared slot.
  EXPECT_EQ(SlotOf(&CQVFieldInfo::UpdateTypeMappedString), SlotOf(&CQVObjectInfo::UpdateTypeMappedString));
  // GetEnabled is the last operation of the base, in slot 51, directly before the place where a
  // subclass starts to append.
  EXPECT_EQ(SlotOf(&CQVSourceFildInfo::GetEnabled), SlotOf(&CQVObjectInfo::GetEnabled));
}

// The column's own operations fill slots 52 to 80. SetDefault is overloaded, so its bare address
// names two functions; the two member pointer types pick one each, and the casts in the list would
// stop compiling if a signature changed.
TEST(DescriptionSlots, FieldInfoOperations) {
  using C = CQVFieldInfo;
  using SetDefaultText = void (C::*)(const std::u16string&, const std::u16string&);
  using SetDefaultValue = void (C::*)(CQVVariant*, const std::u16string&);
  // The text form of SetDefault must stay declared before the value form: they are entries #22 and
  // #23, so slots 74 and 75. Swapping the two declarations changes no call in the sources but
  // sends a host call to the wrong one, with a string reference where a pointer is expected.
  ExpectSlotsFrom(kFirstAfterObjectInfo, "CQVFieldInfo",
                  {SlotOf(&C::GetTableInfo),
                   SlotOf(&C::SetTableInfo),
                   SlotOf(&C::HaveLength),
                   SlotOf(&C::NeedLength),
                   SlotOf(&C::HaveScale),
                   SlotOf(&C::HaveDefault),
                   SlotOf(&C::GetSQLTypeString),
                   SlotOf(&C::GetSrcTypeString),
                   SlotOf(&C::SetSrcTypeString),
                   SlotOf(&C::GetDataType),
                   SlotOf(&C::GetDataTypeCategories),
                   SlotOf(&C::GetSQLType),
                   SlotOf(&C::GetSQLLength),
                   SlotOf(&C::GetSQLScale),
                   SlotOf(&C::GetDefault),
                   SlotOf(&C::GetNULLable),
                   SlotOf(&C::GetUnsigned),
                   SlotOf(&C::GetAutoIncrement),
                   SlotOf(&C::GetFieldCollation),
                   SlotOf(&C::SetSQLType),
                   SlotOf(&C::SetSQLLength),
                   SlotOf(&C::SetSQLScale),
                   SlotOf(SetDefaultText(&C::SetDefault)),
                   SlotOf(SetDefaultValue(&C::SetDefault)),
                   SlotOf(&C::SetNULLable),
                   SlotOf(&C::SetUnsigned),
                   SlotOf(&C::SetAutoIncrement),
                   SlotOf(&C::SetFieldCollation),
                   SlotOf(&C::ConvertCustomStructure)});
}

// Both classes append directly to the object base, so both count from 52 and the same slot means
// different things in each: slot 58 is GetPrimaryKey for an index and GetForeignKeyField for a
// foreign key.
TEST(DescriptionSlots, IndexAndForeignKeyOperations) {
  using I = CQVIndexInfo;
  // Ten operations, slots 52 to 61. The two flag getters come before the two setters, so they are
  // not interleaved as in the object base.
  ExpectSlotsFrom(kFirstAfterObjectInfo, "CQVIndexInfo",
                  {SlotOf(&I::GetTableInfo), SlotOf(&I::SetTableInfo), SlotOf(&I::UpdateFieldIDs),
                   SlotOf(&I::GetIndexField), SlotOf(&I::GetIndexFieldByName), SlotOf(&I::GetIndexFieldByID),
                   SlotOf(&I::GetPrimaryKey), SlotOf(&I::GetUnique), SlotOf(&I::SetPrimaryKey), SlotOf(&I::SetUnique)});
  using K = CQVForeignKeyInfo;
  // Thirteen operations, slots 52 to 64. The setter for the referenced table's name stands between
  // the getter and the setter of its ID, which is easy to tidy up by mistake.
  ExpectSlotsFrom(
      kFirstAfterObjectInfo, "CQVForeignKeyInfo",
      {SlotOf(&K::GetTableInfo), SlotOf(&K::SetTableInfo), SlotOf(&K::UpdateIDs), SlotOf(&K::GetReferencedTableID),
       SlotOf(&K::SetReferencedTableName), SlotOf(&K::SetReferencedTableID), SlotOf(&K::GetForeignKeyField),
       SlotOf(&K::GetForeignKeyFieldByName), SlotOf(&K::GetForeignKeyFieldByID), SlotOf(&K::GetActionUpdate),
       SlotOf(&K::GetActionDelete), SlotOf(&K::SetActionUpdate), SlotOf(&K::SetActionDelete)});
}

// These classes do not build on the object base, so their slots count from the start of their own
// tables. Where the destructor is declared decides the first number: it takes two slots, and
// moving it to the top of a class would push every operation up by two.
TEST(DescriptionSlots, ItemAndFilterOperations) {
  // The contract's operations come first; where it lists no destructor, the virtual
  // destructor follows them.
  using IF = CQVIndexFieldInfo;
  // Five operations in slots 0 to 4; GetFieldName holds slot 0 because no destructor precedes it.
  ExpectSlotsFrom(0, "CQVIndexFieldInfo",
                  {SlotOf(&IF::GetFieldName), SlotOf(&IF::Clone), SlotOf(&IF::GetDBType), SlotOf(&IF::operator==),
                   SlotOf(&IF::operator!=)});
  using KF = CQVForeignKeyFieldInfo;
  // Unlike the index item, this class has its destructor in front, so Clone is in slot 2 and the
  // comparison operators are in 4 and 5.
  ExpectSlotsFrom(2, "CQVForeignKeyFieldInfo",
                  {SlotOf(&KF::Clone), SlotOf(&KF::GetDBType), SlotOf(&KF::operator==), SlotOf(&KF::operator!=)});
  using F = CQVFilterInfo;
  // GetDBType comes first here, which puts BuildQuery in slot 1.
  ExpectSlotsFrom(0, "CQVFilterInfo",
                  {SlotOf(&F::GetDBType), SlotOf(&F::BuildQuery), SlotOf(&F::Serialize), SlotOf(&F::UnSerialize),
                   SlotOf(&F::Clone)});
  using FI = CQVFilterItemInfo;
  // The item list has no GetDBType, so BuildQuery is in slot 0 and each shared operation sits one
  // slot lower than in the filter.
  ExpectSlotsFrom(0, "CQVFilterItemInfo",
                  {SlotOf(&FI::BuildQuery), SlotOf(&FI::Serialize), SlotOf(&FI::UnSerialize), SlotOf(&FI::Clone)});
}

// Checks the connection's table in three stretches: the common operations in slots 2 to 29, a
// block of 23 places for other engines in 30 to 52, and the remaining operations in 53 to 67. The
// virtual assignment operator takes a place as well, slot 13. The Reserved operations count like
// the others, since removing one would pull everything behind it down by a slot.
TEST(DescriptionSlots, ConnectionInfo) {
  using C = CQVDatabaseConnectionInfo;
  // Slots 0 and 1 are the destructor's.
  ExpectSlotsFrom(2, "CQVDatabaseConnectionInfo",
                  {SlotOf(&C::ReservedAction),
                   SlotOf(&C::SetConnectionFlag),
                   SlotOf(&C::GetConnectionFlag),
                   SlotOf(&C::GetTriggersVersion),
                   SlotOf(&C::GetDBType),
                   SlotOf(&C::IsFileWriter),
                   SlotOf(&C::GetDatabaseNameShort),
                   SlotOf(&C::GetDatabaseConnectionInfo),
                   SlotOf(&C::Clone),
                   SlotOf(&C::Serialize),
                   SlotOf(&C::UnSerialize),
                   SlotOf(&C::operator=),
                   SlotOf(&C::ReservedIntQuery),
                   SlotOf(&C::ReservedIntSetter),
                   SlotOf(&C::GetCharSet),
                   SlotOf(&C::GetHostName),
                   SlotOf(&C::GetHostPort),
                   SlotOf(&C::SetCharSet),
                   SlotOf(&C::SetHostName),
                   SlotOf(&C::SetHostPort),
                   SlotOf(&C::GetUseSSH),
                   SlotOf(&C::SetUseSSH),
                   SlotOf(&C::SetSSHInfo),
                   SlotOf(&C::GetSSHInfoForAll),
                   SlotOf(&C::GetUseSSL),
                   SlotOf(&C::SetUseSSL),
                   SlotOf(&C::SetSSLInfo),
                   SlotOf(&C::GetSSLInfoForAll)});
  // The first slot behind the block: GetSSLInfoForAll is in 29, so 29 + 1 + 23 gives 53.
  const long afterOtherEngines = SlotOf(&C::GetSSLInfoForAll) + 1 + 23;
  // The block has to start right behind the SSL operations, in slot 30.
  EXPECT_EQ(SlotOf(&C::OtherEngineSlot01), SlotOf(&C::GetSSLInfoForAll) + 1);
  // With the first place in 30 and the last in 52, exactly 21 slots lie between them. Pinning both
  // ends fixes the size of the block without listing each place.
  EXPECT_EQ(SlotOf(&C::OtherEngineSlot23), afterOtherEngines - 1);
  // Because the start is computed from the block's size, a place added or dropped there makes
  // these fifteen entries fail together, all by the same distance.
  ExpectSlotsFrom(afterOtherEngines, "CQVDatabaseConnectionInfo",
                  {SlotOf(&C::GetHaveBidirectional), SlotOf(&C::GetHaveTriggers), SlotOf(&C::ReservedSetter),
                   SlotOf(&C::ReservedBoolQuery), SlotOf(&C::GetOutputFileName), SlotOf(&C::GetInsertComments),
                   SlotOf(&C::GetLineFeedChars), SlotOf(&C::GetVersionNew), SlotOf(&C::SetOutputFileName),
                   SlotOf(&C::SetInsertComments), SlotOf(&C::SetLineFeedChars), SlotOf(&C::SetVersionNew),
                   SlotOf(&C::ReservedPointerQuery), SlotOf(&C::ReservedPointerSetter), SlotOf(&C::SaveErrQuery)});
}

// A table goes through the source base, so its own 38 operations begin at 56 and not at 52. Adding
// to the source base therefore moves all of them.
TEST(DescriptionSlots, TableInfoAppendsAfterTheSourceBase) {
  using C = CQVTableInfo;
  // The getters from GetCopyStructure to GetDatabaseInfo and their setters form two runs in the
  // same order, 13 slots apart: GetCopyData is in 61 and SetCopyData in 74. A new option would
  // break both runs. Near the end SetCollation comes before GetCollation, against the usual order.
  ExpectSlotsFrom(SlotOf(&CQVSourceInfo::GetCorrectAll) + 1, "CQVTableInfo",
                  {SlotOf(&C::OnSelectionChanged),
                   SlotOf(&C::GetPrimaryKeyIndex),
                   SlotOf(&C::GetCopyStructure),
                   SlotOf(&C::GetCopyIndexes),
                   SlotOf(&C::GetCopyForeignKeys),
                   SlotOf(&C::GetCopyData),
                   SlotOf(&C::GetSyncInsert),
                   SlotOf(&C::GetSyncUpdate),
                   SlotOf(&C::GetSyncDrop),
                   SlotOf(&C::GetOverwriteTable),
                   SlotOf(&C::GetTruncateTable),
                   SlotOf(&C::GetModifyFields),
                   SlotOf(&C::GetModifyIndexes),
                   SlotOf(&C::GetModifyForeignKeys),
                   SlotOf(&C::GetDatabaseInfo),
                   SlotOf(&C::SetCopyStructure),
                   SlotOf(&C::SetCopyIndexes),
                   SlotOf(&C::SetCopyForeignKeys),
                   SlotOf(&C::SetCopyData),
                   SlotOf(&C::SetSyncInsert),
                   SlotOf(&C::SetSyncUpdate),
                   SlotOf(&C::SetSyncDrop),
                   SlotOf(&C::SetOverwriteTable),
                   SlotOf(&C::SetTruncateTable),
                   SlotOf(&C::SetModifyFields),
                   SlotOf(&C::SetModifyIndexes),
                   SlotOf(&C::SetModifyForeignKeys),
                   SlotOf(&C::SetDatabaseInfo),
                   SlotOf(&C::Configure),
                   SlotOf(&C::GetTableType),
                   SlotOf(&C::GetCharSet),
                   SlotOf(&C::GetExtraOption),
                   SlotOf(&C::SetExtraOption),
                   SlotOf(&C::SetTableType),
                   SlotOf(&C::SetCharSet),
                   SlotOf(&C::SetCollation),
                   SlotOf(&C::GetCollation),
                   SlotOf(&C::ConvertCustomStructure)});
  // Overrides take the base's slots rather than new ones.
  EXPECT_EQ(SlotOf(&C::SetSelected), SlotOf(&CQVObjectInfo::SetSelected));
  // The table answers the lookup in slot 52, so code that knows only the source base still reaches
  // the table's columns.
  EXPECT_EQ(SlotOf(&C::GetFieldByID), SlotOf(&CQVSourceInfo::GetFieldByID));
}

// The database description appends directly to the object base, without the source lookups. Its
// OnSelectionChanged is therefore in slot 52, while the table's operation of the same name is in
// 56.
TEST(DescriptionSlots, DatabaseInfoAppendsAfterTheObjectBase) {
  using C = CQVDatabaseInfo;
  // Eleven operations, slots 52 to 62. The start is read from GetEnabled, so it moves along if the
  // base grows before that operation.
  ExpectSlotsFrom(SlotOf(&CQVObjectInfo::GetEnabled) + 1, "CQVDatabaseInfo",
                  {SlotOf(&C::OnSelectionChanged), SlotOf(&C::GetIsEngineThreadSafe), SlotOf(&C::GetHaveBidirectional),
                   SlotOf(&C::GetHaveTriggers), SlotOf(&C::UpdateAllIDs), SlotOf(&C::ApplySettings),
                   SlotOf(&C::GetSupportedTableTypes), SlotOf(&C::GetSupportedCharSets),
                   SlotOf(&C::GetSupportedCollations), SlotOf(&C::ReservedSetter), SlotOf(&C::ConvertCustomStructure)});
}

// Here the two operations own the first slots. Declaring the virtual destructor ahead of them
// would turn 0 and 1 into 2 and 3.
TEST(DescriptionSlots, ProductCompatibilityFillsComeBeforeTheDestructor) {
  EXPECT_EQ(SlotOf(&CQVProductCompatibility::FillFirstKinds), 0);
  EXPECT_EQ(SlotOf(&CQVProductCompatibility::FillSecondKinds), 1);
}
