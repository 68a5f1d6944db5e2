/*
 * Keeps the owned column items of an index and resolves them against the owning table, which is
 * only borrowed. Items refer to columns by ID, so a search or comparison by name goes to the
 * table's column first and from there to the item carrying its ID. SetTableInfo therefore has to
 * come before UpdateFieldIDs, GetIndexFieldByName or a comparison that is meant to tell two
 * indexes apart.
 */
#include "core/index_info.h"

#include "core/source_fild_info.h"
#include "core/table_info.h"
#include "engine/mysql_exception.h"

CQVIndexInfo::CQVIndexInfo() = default;

CQVIndexInfo::CQVIndexInfo(const CQVIndexInfo& other) : CQVObjectInfo(other), table_(nullptr) {
  fields_.reserve(other.fields_.size());
  for (const auto& item : other.fields_) {
    CQVIndexFieldInfo* copy = item->Clone();
    if (!copy) qv::ThrowOutOfMemory();
    fields_.emplace_back(copy);
  }
}

CQVIndexInfo::~CQVIndexInfo() = default;

void CQVIndexInfo::SetSelected(int selected) {
  selected_ = selected;
  if (table_) table_->OnSelectionChanged(selected);
}

bool CQVIndexInfo::operator==(CQVObjectInfo& other) {
  auto* that = dynamic_cast<CQVIndexInfo*>(&other);
  if (!that) return false;
  CQVTableInfo* owner = GetTableInfo();
  if (!owner) return true;
  CQVTableInfo* otherOwner = that->GetTableInfo();

  // Every item of this index that stands for a column of its table needs its counterpart:
  // the other table's column of the same name, indexed by the other index with an equal item.
  for (const auto& item : fields_) {
    CQVSourceFildInfo* column = owner->GetFieldByID(item->GetFieldID());
    // An item whose ID names no column of the owner is passed over and cannot make the indexes
    // differ.
    if (!column) continue;
    if (!otherOwner) return false;
    CQVSourceFildInfo* otherColumn = otherOwner->GetFieldByName(column->GetName());
    if (!otherColumn) return false;
    CQVIndexFieldInfo* otherItem = that->GetIndexFieldByID(otherColumn->GetID());
    if (!otherItem || !(*item == *otherItem)) return false;
  }
  // Reached without an owner on the other side only when no item of this index stood for a column.
  if (!otherOwner) return true;
  // The reverse pass finds extra columns: {a} against {a, b} passes the loop above and fails here
  // at b.
  for (const auto& otherItem : that->fields_) {
    CQVSourceFildInfo* otherColumn = otherOwner->GetFieldByID(otherItem->GetFieldID());
    if (!otherColumn) continue;
    CQVSourceFildInfo* column = owner->GetFieldByName(otherColumn->GetName());
    if (!column) return false;
    CQVIndexFieldInfo* item = GetIndexFieldByID(column->GetID());
    if (!item || !(*item == *otherItem)) return false;
  }
  return true;
}

bool CQVIndexInfo::operator!=(CQVObjectInfo& other) { return !(*this == other); }

CQVTableInfo* CQVIndexInfo::GetTableInfo() { return table_; }
void CQVIndexInfo::SetTableInfo(CQVTableInfo* table) { table_ = table; }

void CQVIndexInfo::UpdateFieldIDs() {
  CQVTableInfo* owner = GetTableInfo();
  if (!owner) return;
  for (const auto& item : fields_) {
    CQVSourceFildInfo* column = owner->GetFieldByName(item->GetFieldName());
    // Items before the unknown name keep their new IDs, later ones their old IDs.
    if (!column) return;
    item->SetFieldID(column->GetID());
  }
}

CQVIndexFieldInfo* CQVIndexInfo::GetIndexField(int position) {
  if (position < 0 || position >= GetIndexFieldCount()) return nullptr;
  return fields_[static_cast<size_t>(position)].get();
}

CQVIndexFieldInfo* CQVIndexInfo::GetIndexFieldByName(const std::u16string& name) {
  CQVTableInfo* owner = GetTableInfo();
  if (!owner) return nullptr;
  CQVSourceFildInfo* column = owner->GetFieldByName(name);
  if (!column) return nullptr;
  return GetIndexFieldByID(column->GetID());
}

CQVIndexFieldInfo* CQVIndexInfo::GetIndexFieldByID(const std::u16string& id) {
  // An item may still have an empty ID, and an empty search must not hit it.
  if (id.empty()) return nullptr;
  for (const auto& item : fields_)
    if (item->GetFieldID() == id) return item.get();
  return nullptr;
}

void CQVIndexInfo::AddIndexField(CQVIndexFieldInfo* item) {
  qv::RequireArgument(item);
  fields_.emplace_back(item);
}

void CQVIndexInfo::RemoveIndexField(int position) {
  if (position < 0 || position >= GetIndexFieldCount()) throw CQVMySQLException(EngineErrors::InvalidArgument);
  // Later items move down one position; pointers to them stay valid because the list holds
  // pointers.
  fields_.erase(fields_.begin() + position);
}

void CQVIndexInfo::ClearIndexFields() { fields_.clear(); }
