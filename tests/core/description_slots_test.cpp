// The virtual operations of the descriptions keep the slot order of the host contract.
#include <gtest/gtest.h>

#include <vector>

#include "core/database_connection_info.h"
#include "core/database_info.h"
#include "core/product_compatibility.h"
#include "core/table_info.h"
#include "tests/core/vtable_slot.h"

namespace {

using qvtest::SlotOf;

void ExpectConsecutive(const char* cls, long first, const std::vector<long>& slots) {
  for (size_t i = 0; i < slots.size(); ++i)
    EXPECT_EQ(slots[i], first + static_cast<long>(i)) << cls << " operation #" << i;
}

TEST(DescriptionSlots, ConnectionInfo) {
  using C = CQVDatabaseConnectionInfo;
  // Slots 0 and 1 are the destructor's.
  ExpectConsecutive(
      "CQVDatabaseConnectionInfo", 2,
      {SlotOf(&C::ReservedAction), SlotOf(&C::SetConnectionFlag), SlotOf(&C::GetConnectionFlag),
       SlotOf(&C::GetTriggersVersion), SlotOf(&C::GetDBType), SlotOf(&C::IsFileWriter),
       SlotOf(&C::GetDatabaseNameShort), SlotOf(&C::GetDatabaseConnectionInfo), SlotOf(&C::Clone),
       SlotOf(&C::Serialize), SlotOf(&C::UnSerialize), SlotOf(&C::operator=), SlotOf(&C::ReservedIntQuery),
       SlotOf(&C::ReservedIntSetter), SlotOf(&C::GetCharSet), SlotOf(&C::GetHostName), SlotOf(&C::GetHostPort),
       SlotOf(&C::SetCharSet), SlotOf(&C::SetHostName), SlotOf(&C::SetHostPort), SlotOf(&C::GetUseSSH),
       SlotOf(&C::SetUseSSH), SlotOf(&C::SetSSHInfo), SlotOf(&C::GetSSHInfoForAll), SlotOf(&C::GetUseSSL),
       SlotOf(&C::SetUseSSL), SlotOf(&C::SetSSLInfo), SlotOf(&C::GetSSLInfoForAll)});
  const long afterOtherEngines = SlotOf(&C::GetSSLInfoForAll) + 1 + 23;
  EXPECT_EQ(SlotOf(&C::OtherEngineSlot01), SlotOf(&C::GetSSLInfoForAll) + 1);
  EXPECT_EQ(SlotOf(&C::OtherEngineSlot23), afterOtherEngines - 1);
  ExpectConsecutive(
      "CQVDatabaseConnectionInfo", afterOtherEngines,
      {SlotOf(&C::GetHaveBidirectional), SlotOf(&C::GetHaveTriggers), SlotOf(&C::ReservedSetter),
       SlotOf(&C::ReservedBoolQuery), SlotOf(&C::GetOutputFileName), SlotOf(&C::GetInsertComments),
       SlotOf(&C::GetLineFeedChars), SlotOf(&C::GetVersionNew), SlotOf(&C::SetOutputFileName),
       SlotOf(&C::SetInsertComments), SlotOf(&C::SetLineFeedChars), SlotOf(&C::SetVersionNew),
       SlotOf(&C::ReservedPointerQuery), SlotOf(&C::ReservedPointerSetter), SlotOf(&C::SaveErrQuery)});
}

TEST(DescriptionSlots, TableInfoAppendsAfterTheSourceBase) {
  using C = CQVTableInfo;
  ExpectConsecutive(
      "CQVTableInfo", SlotOf(&CQVSourceInfo::GetCorrectAll) + 1,
      {SlotOf(&C::OnSelectionChanged), SlotOf(&C::GetPrimaryKeyIndex), SlotOf(&C::GetCopyStructure),
       SlotOf(&C::GetCopyIndexes), SlotOf(&C::GetCopyForeignKeys), SlotOf(&C::GetCopyData),
       SlotOf(&C::GetSyncInsert), SlotOf(&C::GetSyncUpdate), SlotOf(&C::GetSyncDrop),
       SlotOf(&C::GetOverwriteTable), SlotOf(&C::GetTruncateTable), SlotOf(&C::GetModifyFields),
       SlotOf(&C::GetModifyIndexes), SlotOf(&C::GetModifyForeignKeys), SlotOf(&C::GetDatabaseInfo),
       SlotOf(&C::SetCopyStructure), SlotOf(&C::SetCopyIndexes), SlotOf(&C::SetCopyForeignKeys),
       SlotOf(&C::SetCopyData), SlotOf(&C::SetSyncInsert), SlotOf(&C::SetSyncUpdate), SlotOf(&C::SetSyncDrop),
       SlotOf(&C::SetOverwriteTable), SlotOf(&C::SetTruncateTable), SlotOf(&C::SetModifyFields),
       SlotOf(&C::SetModifyIndexes), SlotOf(&C::SetModifyForeignKeys), SlotOf(&C::SetDatabaseInfo),
       SlotOf(&C::Configure), SlotOf(&C::GetTableType), SlotOf(&C::GetCharSet), SlotOf(&C::GetExtraOption),
       SlotOf(&C::SetExtraOption), SlotOf(&C::SetTableType), SlotOf(&C::SetCharSet), SlotOf(&C::SetCollation),
       SlotOf(&C::GetCollation), SlotOf(&C::ConvertCustomStructure)});
  // Overrides take the base's slots rather than new ones.
  EXPECT_EQ(SlotOf(&C::SetSelected), SlotOf(&CQVObjectInfo::SetSelected));
  EXPECT_EQ(SlotOf(&C::GetFieldByID), SlotOf(&CQVSourceInfo::GetFieldByID));
}

TEST(DescriptionSlots, DatabaseInfoAppendsAfterTheObjectBase) {
  using C = CQVDatabaseInfo;
  ExpectConsecutive("CQVDatabaseInfo", SlotOf(&CQVObjectInfo::GetEnabled) + 1,
                    {SlotOf(&C::OnSelectionChanged), SlotOf(&C::GetIsEngineThreadSafe),
                     SlotOf(&C::GetHaveBidirectional), SlotOf(&C::GetHaveTriggers), SlotOf(&C::UpdateAllIDs),
                     SlotOf(&C::ApplySettings), SlotOf(&C::GetSupportedTableTypes),
                     SlotOf(&C::GetSupportedCharSets), SlotOf(&C::GetSupportedCollations),
                     SlotOf(&C::ReservedSetter), SlotOf(&C::ConvertCustomStructure)});
}

TEST(DescriptionSlots, ProductCompatibilityFillsComeBeforeTheDestructor) {
  EXPECT_EQ(SlotOf(&CQVProductCompatibility::FillFirstKinds), 0);
  EXPECT_EQ(SlotOf(&CQVProductCompatibility::FillSecondKinds), 1);
}

}  // namespace
