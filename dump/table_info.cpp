/*
 * Makes the dump's kind of table description out of a MySQL one: the base class copies the values
 * and parts, then ConvertParts swaps the parts for dump parts at the same positions. The setters
 * keep the two copy options consistent.
 */
#include "dump/table_info.h"

#include <memory>

#include "dump/field_info.h"
#include "dump/foreign_key_info.h"
#include "dump/index_info.h"

namespace {

constexpr char16_t kSection[] = u"MySQLDump";

}  // namespace

CQVMySQLDumpTableInfo::CQVMySQLDumpTableInfo() { sectionName_ = kSection; }

CQVMySQLDumpTableInfo::CQVMySQLDumpTableInfo(const CQVMySQLTableInfo& other, int selectedOnly)
    : CQVMySQLTableInfo(other, selectedOnly) {
  // Set after the base class is constructed, so it replaces whatever section name the base left.
  sectionName_ = kSection;
  ConvertParts();
}

CQVMySQLDumpTableInfo::CQVMySQLDumpTableInfo(const CQVMySQLDumpTableInfo& other, int selectedOnly)
    : CQVMySQLTableInfo(other, selectedOnly) {
  sectionName_ = kSection;
  // Needed for a dump source too, in case the base copy made MySQL parts; parts already of dump
  // kind are passed over.
  ConvertParts();
}

CQVMySQLDumpTableInfo::~CQVMySQLDumpTableInfo() = default;

// Parts of MySQL kind are replaced, in place, by dump parts with the same values and IDs.
void CQVMySQLDumpTableInfo::ConvertParts() {
  for (int i = 0; i < GetFieldCount(); ++i) {
    auto* column = dynamic_cast<CQVMySQLFieldInfo*>(GetField(i));
    if (!column || column->GetDBType() == DBTypeMySQLDump) continue;
    // Built before RemoveField, because the new column is copied from the one about to be removed.
    auto dump = std::make_unique<CQVMySQLDumpFieldInfo>(*column);
    RemoveField(i);
    InsertField(i, std::move(dump))->SetTableInfo(this);
  }
  for (int i = 0; i < GetIndexCount(); ++i) {
    auto* index = dynamic_cast<CQVMySQLIndexInfo*>(GetIndex(i));
    if (!index || index->GetDBType() == DBTypeMySQLDump) continue;
    auto dump = std::make_unique<CQVMySQLDumpIndexInfo>(*index);
    dump->SetTableInfo(this);
    DetachIndex(i);
    // The new index is added at the end, so the later ones are taken out and put back behind it.
    // With A, B, C and i = 1, C is set aside, the new B added and C added again.
    std::vector<std::unique_ptr<CQVIndexInfo>> after;
    while (GetIndexCount() > i) after.push_back(DetachIndex(i));
    AddIndex(std::move(dump));
    for (auto& rest : after) AddIndex(std::move(rest));
  }
  for (int i = 0; i < GetForeignKeyCount(); ++i) {
    auto* key = dynamic_cast<CQVMySQLForeignKeyInfo*>(GetForeignKey(i));
    if (!key || key->GetDBType() == DBTypeMySQLDump) continue;
    auto dump = std::make_unique<CQVMySQLDumpForeignKeyInfo>(*key);
    dump->SetTableInfo(this);
    DetachForeignKey(i);
    // Same reordering as for the indexes.
    std::vector<std::unique_ptr<CQVForeignKeyInfo>> after;
    while (GetForeignKeyCount() > i) after.push_back(DetachForeignKey(i));
    AddForeignKey(std::move(dump));
    for (auto& rest : after) AddForeignKey(std::move(rest));
  }
}

DBTypes CQVMySQLDumpTableInfo::GetDBType() { return DBTypeMySQLDump; }

CQVObjectInfo* CQVMySQLDumpTableInfo::Clone(int selectedOnly) { return new CQVMySQLDumpTableInfo(*this, selectedOnly); }

void CQVMySQLDumpTableInfo::SetCopyStructure(int v) {
  CQVMySQLTableInfo::SetCopyStructure(v);
  // Turning the structure on again does not bring the data back: from 1 and 1, a call with 0 gives
  // 0 and 0, and a call with 1 then gives 1 and 0.
  if (!v) CQVMySQLTableInfo::SetCopyData(0);
}

void CQVMySQLDumpTableInfo::SetCopyData(int v) {
  CQVMySQLTableInfo::SetCopyData(v);
  if (v) CQVMySQLTableInfo::SetCopyStructure(1);
}
