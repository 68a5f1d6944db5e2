/*
 * Implements a table description that owns its fields, indexes and foreign keys plus an optional
 * filter, and ties its copy, sync, overwrite and modify switches to what is selected. Control runs
 * both ways: setters push a switch down to the parts, while a part's notice reaches
 * OnSelectionChanged, which derives switches back from the parts. The updating_ counter keeps the
 * first path from setting off the second. OnSelectionChanged and the structure and data setters
 * then tell the owning database, if there is one. Serialize and UnSerialize carry the state
 * through a settings store; parts read back need LinkParts before they know their table.
 */
#include "core/table_info.h"

#include <utility>

#include "core/clone_as.h"
#include "core/database_info.h"
#include "core/field_info.h"
#include "core/filter_info.h"
#include "core/foreign_key_info.h"
#include "base/format.h"
#include "core/index_info.h"
#include "core/section_scope.h"
#include "core/serializer.h"
#include "base/text.h"
#include "engine/mysql_exception.h"

namespace {

// The first match in list order wins, ignoring case; no match gives null.
template <typename Part>
Part* FindBySrcName(const std::vector<std::unique_ptr<Part>>& parts, const std::u16string& name) {
  for (const auto& p : parts)
    if (qv::EqualsNoCase(p->GetSrcName(), name)) return p.get();
  return nullptr;
}

template <typename Part>
bool AnySelected(const std::vector<std::unique_ptr<Part>>& parts) {
  for (const auto& p : parts)
    if (p->GetSelected()) return true;
  return false;
}

// Positions outside the list give null rather than throwing: with 3 parts, both -1 and 3 do.
template <typename Part>
Part* At(const std::vector<std::unique_ptr<Part>>& parts, int position) {
  if (position < 0 || position >= static_cast<int>(parts.size())) return nullptr;
  return parts[position].get();
}

// Takes a part out and hands its ownership to the caller, or returns null for a position out of
// range. Later parts move down by one: detaching position 1 of 3 leaves the former part 2 at
// position 1.
template <typename Part>
std::unique_ptr<Part> Detach(std::vector<std::unique_ptr<Part>>& parts, int position) {
  if (position < 0 || position >= static_cast<int>(parts.size())) return nullptr;
  std::unique_ptr<Part> part = std::move(parts[position]);
  parts.erase(parts.begin() + position);
  // The part may outlive the table from here on, so its link back is cleared.
  part->SetTableInfo(nullptr);
  return part;
}

// Writes a list as "<list>" with one child "<item>%d" per part, numbered from 1.
template <typename Part>
void SerializeList(CQVSerializer* serializer, const char16_t* list, const char16_t* item,
                   const std::vector<std::unique_ptr<Part>>& parts) {
  qv::SectionScope listScope(serializer, list, 1);
  int n = 0;
  for (const auto& p : parts) {
    // Parts of one type write the same key names, so they need a section apiece or they would
    // overwrite one another.
    qv::SectionScope itemScope(serializer, qv::Format(item, ++n), 1);
    p->Serialize(serializer);
    itemScope.Leave();
  }
  listScope.Leave();
}

// Reads one part per child section of "<list>", in order, each made by the factory.
template <typename Part, typename Make>
void UnSerializeList(CQVSerializer* serializer, CQVClassFactory* factory, const char16_t* list,
                     std::vector<std::unique_ptr<Part>>& parts, Make make) {
  qv::SectionScope listScope(serializer, list, 0);
  // The names are those of the current section, so the list has to be entered first. They are
  // fetched once, before the loop enters a child.
  for (const auto& name : serializer->GetSectionNames()) {
    // Owned from the start but added only after reading, so a part whose reading throws is deleted
    // and never enters the list.
    std::unique_ptr<Part> part(qv::RequireArgument(make()));
    qv::SectionScope itemScope(serializer, name, 0);
    part->UnSerialize(serializer, factory);
    itemScope.Leave();
    parts.push_back(std::move(part));
  }
  listScope.Leave();
}

constexpr char16_t kOptions[] = u"Options";

}  // namespace

// Raises the updating counter for the lifetime of a setter, so that the notices of the
// parts it changes are ignored.
class CQVTableInfo::UpdatingScope {
 public:
  // A counter rather than a flag, because setters nest: SetSelected raises it to 1,
  // SetCopyStructure to 2 and SetCopyIndexes to 3. Notices count again only when the outermost
  // scope has ended.
  explicit UpdatingScope(CQVTableInfo* table) : table_(table) { ++table_->updating_; }
  ~UpdatingScope() { --table_->updating_; }
  UpdatingScope(const UpdatingScope&) = delete;
  UpdatingScope& operator=(const UpdatingScope&) = delete;

 private:
  CQVTableInfo* table_;
};

CQVTableInfo::CQVTableInfo() = default;

// Clones the parts and links them to the new table; with selectedOnly non-zero, unselected parts
// are left out. The switches are copied as they are, without being recomputed for a reduced set of
// parts. The database link is not taken over, so the owner has to call SetDatabaseInfo.
CQVTableInfo::CQVTableInfo(const CQVTableInfo& other, int selectedOnly)
    : CQVSourceInfo(other),
      copyStructure_(other.copyStructure_),
      copyIndexes_(other.copyIndexes_),
      copyForeignKeys_(other.copyForeignKeys_),
      copyData_(other.copyData_),
      overwriteTable_(other.overwriteTable_),
      truncateTable_(other.truncateTable_),
      modifyFields_(other.modifyFields_),
      modifyIndexes_(other.modifyIndexes_),
      modifyForeignKeys_(other.modifyForeignKeys_),
      syncInsert_(other.syncInsert_),
      syncUpdate_(other.syncUpdate_),
      syncDrop_(other.syncDrop_) {
  for (const auto& f : other.fields_) {
    if (selectedOnly && !f->GetSelected()) continue;
    auto part = qv::CloneAs(f.get(), 0);
    part->SetTableInfo(this);
    fields_.push_back(std::move(part));
  }
  for (const auto& i : other.indexes_) {
    if (selectedOnly && !i->GetSelected()) continue;
    auto part = qv::CloneAs(i.get(), 0);
    part->SetTableInfo(this);
    indexes_.push_back(std::move(part));
  }
  for (const auto& k : other.foreignKeys_) {
    if (selectedOnly && !k->GetSelected()) continue;
    auto part = qv::CloneAs(k.get(), 0);
    part->SetTableInfo(this);
    foreignKeys_.push_back(std::move(part));
  }
  // Must follow the fields, because SetFilter drops conditions whose field this copy does not
  // have.
  SetFilter(other.filter_.get());
}

CQVTableInfo::~CQVTableInfo() {
  // Parts deleted with the table must not send notices to it on the way out.
  ++updating_;
}

CQVObjectInfo* CQVTableInfo::Clone(int selectedOnly) { return new CQVTableInfo(*this, selectedOnly); }

// Both operators ignore their argument: a table compares unequal even to itself, so they cannot
// serve to find or match one.
bool CQVTableInfo::operator==(CQVObjectInfo&) { return false; }
bool CQVTableInfo::operator!=(CQVObjectInfo&) { return true; }

// --- lookups ---------------------------------------------------------------------------

CQVSourceFildInfo* CQVTableInfo::GetFieldByID(const std::u16string& id) {
  for (const auto& f : fields_)
    if (qv::EqualsNoCase(f->GetID(), id)) return f.get();
  return nullptr;
}

CQVSourceFildInfo* CQVTableInfo::GetFieldByName(const std::u16string& name) {
  for (const auto& f : fields_)
    if (qv::EqualsNoCase(f->GetName(), name)) return f.get();
  return nullptr;
}

CQVSourceFildInfo* CQVTableInfo::GetFieldBySrcName(const std::u16string& name) { return FindBySrcName(fields_, name); }

CQVIndexInfo* CQVTableInfo::GetIndexBySrcName(const std::u16string& name) const {
  return FindBySrcName(indexes_, name);
}

CQVForeignKeyInfo* CQVTableInfo::GetForeignKeyBySrcName(const std::u16string& name) const {
  return FindBySrcName(foreignKeys_, name);
}

CQVIndexInfo* CQVTableInfo::GetPrimaryKeyIndex() {
  for (const auto& i : indexes_)
    if (i->GetPrimaryKey()) return i.get();
  return nullptr;
}

CQVIndexInfo* CQVTableInfo::GetKeyIndex() {
  // The first unique index in list order, or null, is kept until the list changes. A null result
  // is cached as well, so code that alters indexes_ has to set keyIndexStale_.
  if (keyIndexStale_) {
    keyIndex_ = nullptr;
    for (const auto& i : indexes_)
      if (i->GetUnique()) {
        keyIndex_ = i.get();
        break;
      }
    keyIndexStale_ = 0;
  }
  return keyIndex_;
}

// Any role other than RoleSource gets the table's own name.
std::u16string CQVTableInfo::GetNameForRole(int role) { return role == RoleSource ? GetSrcName() : GetName(); }

void CQVTableInfo::UpdateAllIDs() {
  for (const auto& i : indexes_) i->UpdateFieldIDs();
  for (const auto& k : foreignKeys_) k->UpdateIDs();
}

// --- parts -----------------------------------------------------------------------------

CQVFieldInfo* CQVTableInfo::GetField(int position) const { return At(fields_, position); }
CQVIndexInfo* CQVTableInfo::GetIndex(int position) const { return At(indexes_, position); }
CQVForeignKeyInfo* CQVTableInfo::GetForeignKey(int position) const { return At(foreignKeys_, position); }

CQVFieldInfo* CQVTableInfo::AddField(std::unique_ptr<CQVFieldInfo> field) {
  return InsertField(GetFieldCount(), std::move(field));
}

// Position may equal the field count, which appends: with 3 fields, 0 to 3 are accepted and 4
// throws. The field is passed by value, so it is deleted when the call throws.
CQVFieldInfo* CQVTableInfo::InsertField(int position, std::unique_ptr<CQVFieldInfo> field) {
  qv::RequireArgument(field.get());
  if (position < 0 || position > GetFieldCount()) throw CQVMySQLException(EngineErrors::InvalidArgument);
  CQVFieldInfo* p = field.get();
  fields_.insert(fields_.begin() + position, std::move(field));
  p->SetTableInfo(this);
  return p;
}

CQVIndexInfo* CQVTableInfo::AddIndex(std::unique_ptr<CQVIndexInfo> index) {
  CQVIndexInfo* p = qv::RequireArgument(index.get());
  indexes_.push_back(std::move(index));
  // If no unique index was found before, this one may now be it, so the next GetKeyIndex searches
  // again.
  keyIndexStale_ = 1;
  p->SetTableInfo(this);
  return p;
}

CQVForeignKeyInfo* CQVTableInfo::AddForeignKey(std::unique_ptr<CQVForeignKeyInfo> foreignKey) {
  CQVForeignKeyInfo* p = qv::RequireArgument(foreignKey.get());
  foreignKeys_.push_back(std::move(foreignKey));
  p->SetTableInfo(this);
  return p;
}

std::unique_ptr<CQVFieldInfo> CQVTableInfo::DetachField(int position) { return Detach(fields_, position); }

std::unique_ptr<CQVIndexInfo> CQVTableInfo::DetachIndex(int position) {
  // The cached key index may be the one leaving, and would dangle once the caller deletes it.
  keyIndexStale_ = 1;
  return Detach(indexes_, position);
}

std::unique_ptr<CQVForeignKeyInfo> CQVTableInfo::DetachForeignKey(int position) {
  return Detach(foreignKeys_, position);
}

// The returned unique pointer is discarded, which deletes the part at once; a position out of
// range does nothing.
void CQVTableInfo::RemoveField(int position) { DetachField(position); }
void CQVTableInfo::RemoveIndex(int position) { DetachIndex(position); }
void CQVTableInfo::RemoveForeignKey(int position) { DetachForeignKey(position); }

// Completes UnSerialize, which puts parts into the lists without linking them. Running it again
// just sets the same links.
void CQVTableInfo::LinkParts() {
  for (const auto& f : fields_) f->SetTableInfo(this);
  for (const auto& i : indexes_) i->SetTableInfo(this);
  for (const auto& k : foreignKeys_) k->SetTableInfo(this);
}

// Deletes the parts but leaves the switches and the filter alone; UnSerialize therefore resets the
// filter itself. The scope keeps notices from the dying parts from recomputing the switches.
void CQVTableInfo::ClearAll() {
  UpdatingScope updating(this);
  foreignKeys_.clear();
  indexes_.clear();
  fields_.clear();
  keyIndex_ = nullptr;
  keyIndexStale_ = 1;
}

// --- options ---------------------------------------------------------------------------

int CQVTableInfo::GetCopyStructure() { return copyStructure_; }
int CQVTableInfo::GetCopyIndexes() { return copyIndexes_; }
int CQVTableInfo::GetCopyForeignKeys() { return copyForeignKeys_; }
int CQVTableInfo::GetCopyData() { return copyData_; }
int CQVTableInfo::GetSyncInsert() { return syncInsert_; }
int CQVTableInfo::GetSyncUpdate() { return syncUpdate_; }
int CQVTableInfo::GetSyncDrop() { return syncDrop_; }
int CQVTableInfo::GetOverwriteTable() { return overwriteTable_; }
int CQVTableInfo::GetTruncateTable() { return truncateTable_; }
int CQVTableInfo::GetModifyFields() { return modifyFields_; }
int CQVTableInfo::GetModifyIndexes() { return modifyIndexes_; }
int CQVTableInfo::GetModifyForeignKeys() { return modifyForeignKeys_; }
CQVDatabaseInfo* CQVTableInfo::GetDatabaseInfo() { return database_; }
void CQVTableInfo::SetDatabaseInfo(CQVDatabaseInfo* database) { database_ = database; }

// Not held back by updating_, so nested setters may notify the database several times during one
// outer call.
void CQVTableInfo::TellDatabase() {
  if (database_) database_->OnSelectionChanged();
}

// Gives 0 for a table without a database, which leaves its overwrite switch free.
int CQVTableInfo::DatabaseOverwrites() const { return database_ && database_->GetOverwriteDatabase(); }

// Changes just the table's own flag. Calling SetSelected here instead would cascade into the copy
// switches.
void CQVTableInfo::SetOwnSelected(int selected) { CQVObjectInfo::SetSelected(selected); }

// Switches structure and data together. For SetSelected(0) with both on, SetCopyStructure(0) first
// puts the own flag back to 1 because data is still on, then SetCopyData(0) brings it to 0 and
// deselects the fields. The closing notice is sent when both switches are settled.
void CQVTableInfo::SetSelected(int v) {
  if (v == GetSelected()) return;
  UpdatingScope updating(this);
  SetOwnSelected(v);
  SetCopyStructure(v);
  SetCopyData(v);
  TellDatabase();
}

// Switches structure copying and everything that depends on it. The new value is stored first
// because SetCopyIndexes, SetCopyForeignKeys and SetOverwriteTable refuse to turn on while
// copyStructure_ is 0.
void CQVTableInfo::SetCopyStructure(int v) {
  if (v == copyStructure_) return;
  UpdatingScope updating(this);
  copyStructure_ = v;
  SetOwnSelected(copyStructure_ || copyData_);
  // Fields serve both structure and data, so they follow this switch only while data is off. With
  // data on, turning structure off leaves the fields selected.
  if (!copyData_)
    for (const auto& f : fields_) f->SetSelected(v);
  SetCopyIndexes(v);
  SetCopyForeignKeys(v);
  if (v) {
    if (DatabaseOverwrites()) SetOverwriteTable(1);
  } else {
    // Under an overwriting database data cannot stay on without structure. The calls do not loop,
    // since SetCopyData(0) never calls back into this setter.
    if (copyData_ && DatabaseOverwrites()) SetCopyData(0);
    // Assigned directly, because SetOverwriteTable(0) is refused while the database overwrites.
    // The modify switches for indexes and foreign keys were handled by the two calls above.
    overwriteTable_ = 0;
    truncateTable_ = 0;
    modifyFields_ = 0;
  }
  TellDatabase();
}

// Turning on is silently ignored without structure copying; turning off also clears
// modifyIndexes_, which depends on this switch.
void CQVTableInfo::SetCopyIndexes(int v) {
  if (v == copyIndexes_) return;
  if (v && !copyStructure_) return;
  UpdatingScope updating(this);
  copyIndexes_ = v;
  for (const auto& i : indexes_) i->SetSelected(v);
  if (!v) modifyIndexes_ = 0;
}

// Follows the same rule as SetCopyIndexes: it needs copyStructure_ to turn on, and turning off
// takes modifyForeignKeys_ with it.
void CQVTableInfo::SetCopyForeignKeys(int v) {
  if (v == copyForeignKeys_) return;
  if (v && !copyStructure_) return;
  UpdatingScope updating(this);
  copyForeignKeys_ = v;
  for (const auto& k : foreignKeys_) k->SetSelected(v);
  if (!v) modifyForeignKeys_ = 0;
}

// Counterpart of SetCopyStructure for the rows. The table's own flag stays 1 as long as either
// switch is on.
void CQVTableInfo::SetCopyData(int v) {
  if (v == copyData_) return;
  UpdatingScope updating(this);
  copyData_ = v;
  SetOwnSelected(copyData_ || copyStructure_);
  // With structure on, the fields already follow that switch and must keep their selection.
  if (!copyStructure_)
    for (const auto& f : fields_) f->SetSelected(v);
  if (!v) {
    // The sync switches act on data, so they fall with it; turning data on again does not bring
    // them back.
    syncInsert_ = 0;
    syncUpdate_ = 0;
    syncDrop_ = 0;
  } else if (!copyStructure_ && DatabaseOverwrites()) {
    // An overwriting database needs the structure as well. copyData_ is already 1 here, so
    // SetCopyStructure leaves the fields alone; they were selected just above.
    SetCopyStructure(1);
  }
  TellDatabase();
}

void CQVTableInfo::SetSyncInsert(int v) { syncInsert_ = v; }
void CQVTableInfo::SetSyncUpdate(int v) { syncUpdate_ = v; }
void CQVTableInfo::SetSyncDrop(int v) { syncDrop_ = v; }

// Overwriting excludes truncating, modifying and syncing, so turning it on clears those switches;
// turning it off does not restore them.
void CQVTableInfo::SetOverwriteTable(int v) {
  if (v == overwriteTable_) return;
  if (v && !copyStructure_) return;
  // While the database overwrites, a table cannot opt out on its own.
  if (!v && DatabaseOverwrites()) return;
  UpdatingScope updating(this);
  overwriteTable_ = v;
  if (v) {
    truncateTable_ = 0;
    modifyFields_ = 0;
    modifyIndexes_ = 0;
    modifyForeignKeys_ = 0;
    syncInsert_ = 0;
    syncUpdate_ = 0;
    syncDrop_ = 0;
  }
}

void CQVTableInfo::SetTruncateTable(int v) { truncateTable_ = v; }

// Turning on needs structure copying and no overwrite: with overwriteTable_ 1, SetModifyFields(1)
// leaves the switch at 0. Turning off is accepted in any state.
void CQVTableInfo::SetModifyFields(int v) {
  if (v == modifyFields_) return;
  if (v && (overwriteTable_ || !copyStructure_)) return;
  modifyFields_ = v;
}

// Depends on copyIndexes_ rather than copyStructure_, which SetCopyIndexes requires in turn.
void CQVTableInfo::SetModifyIndexes(int v) {
  if (v == modifyIndexes_) return;
  if (v && (overwriteTable_ || !copyIndexes_)) return;
  modifyIndexes_ = v;
}

void CQVTableInfo::SetModifyForeignKeys(int v) {
  if (v == modifyForeignKeys_) return;
  if (v && (overwriteTable_ || !copyForeignKeys_)) return;
  modifyForeignKeys_ = v;
}

// Derives the switches from the parts after one of them changed. The argument is ignored, as the
// result rests on the parts and the current switches. With everything off and one index then
// selected, structure and data first become 1, data drops to 0 for lack of a field, and
// copyIndexes_ ends as 1 with copyForeignKeys_ 0.
void CQVTableInfo::OnSelectionChanged(int) {
  // A setter is changing the parts itself; recomputing halfway through its loop would overwrite
  // the switches it has just set.
  if (updating_) return;
  const bool anyField = AnySelected(fields_);
  const bool anyIndex = AnySelected(indexes_);
  const bool anyForeignKey = AnySelected(foreignKeys_);
  const bool any = anyField || anyIndex || anyForeignKey;
  SetOwnSelected(any);
  if (!any) {
    copyStructure_ = 0;
    copyData_ = 0;
  } else if (!copyStructure_ && !copyData_) {
    copyStructure_ = 1;
    copyData_ = 1;
  }
  // Has to come after the branch above, which may have turned data on although no field is
  // selected.
  if (!anyField) {
    copyData_ = 0;
    modifyFields_ = 0;
  }
  // Assigned directly, since SetCopyIndexes would select or deselect all indexes and lose the
  // individual choice just made.
  copyIndexes_ = anyIndex;
  copyForeignKeys_ = anyForeignKey;
  if (!anyIndex) modifyIndexes_ = 0;
  if (!anyForeignKey) modifyForeignKeys_ = 0;
  TellDatabase();
}

// --- engine text properties --------------------------------------------------------------

std::u16string CQVTableInfo::GetTableType() { return {}; }
// The base stores none of these texts: getters return an empty string and setters drop their
// argument.
std::u16string CQVTableInfo::GetCharSet() { return {}; }
std::u16string CQVTableInfo::GetExtraOption() { return {}; }
void CQVTableInfo::SetExtraOption(const std::u16string&) {}
void CQVTableInfo::SetTableType(const std::u16string&) {}
void CQVTableInfo::SetCharSet(const std::u16string&) {}
void CQVTableInfo::SetCollation(const std::u16string&) {}
std::u16string CQVTableInfo::GetCollation() { return {}; }
void CQVTableInfo::ConvertCustomStructure(CQVTableInfo*) {}

// --- validation ----------------------------------------------------------------------------

QVTypeErrors CQVTableInfo::GetCorrectAll(int requireAllFields) {
  // The first error found is returned, in the order table, fields, indexes, foreign keys.
  if (QVTypeErrors r = GetCorrect(); r != ErrNone) return r;
  for (const auto& f : fields_) {
    if (QVTypeErrors r = f->GetCorrect(); r != ErrNone) return r;
    // Checked field by field, so an unselected valid field yields ErrObjectSkipped before a later
    // invalid one is looked at. Fields are validated even when unselected, unlike indexes and
    // foreign keys.
    if (requireAllFields && !f->GetSelected()) return ErrObjectSkipped;
  }
  for (const auto& i : indexes_) {
    if (!i->GetSelected()) continue;
    if (QVTypeErrors r = i->GetCorrect(); r != ErrNone) return r;
  }
  for (const auto& k : foreignKeys_) {
    if (!k->GetSelected()) continue;
    if (QVTypeErrors r = k->GetCorrect(); r != ErrNone) return r;
  }
  return ErrNone;
}

// --- saved settings ------------------------------------------------------------------------

void CQVTableInfo::Configure(CQVTableInfo* other, DBTypes kind) {
  qv::RequireArgument(other);
  CopyFrom(other);
  // Copied straight into the members, because the setters would refuse or cascade depending on
  // call order; SetCopyIndexes(1), for instance, does nothing while copyStructure_ is 0.
  copyStructure_ = other->GetCopyStructure();
  copyIndexes_ = other->GetCopyIndexes();
  copyForeignKeys_ = other->GetCopyForeignKeys();
  copyData_ = other->GetCopyData();
  syncInsert_ = other->GetSyncInsert();
  syncUpdate_ = other->GetSyncUpdate();
  syncDrop_ = other->GetSyncDrop();
  overwriteTable_ = other->GetOverwriteTable();
  truncateTable_ = other->GetTruncateTable();
  modifyFields_ = other->GetModifyFields();
  modifyIndexes_ = other->GetModifyIndexes();
  modifyForeignKeys_ = other->GetModifyForeignKeys();

  // Parts the saved settings do not know follow the database's AutoStructureUpdate option.
  auto configure = [this](CQVObjectInfo* part, CQVObjectInfo* saved) {
    if (saved) {
      part->CopyFrom(saved);
    } else if (database_) {
      part->SetSelected(database_->GetAutoStructureUpdate());
    }
  };
  // The loops run over this table's parts, matched by source name, so saved parts that no longer
  // exist here are ignored. A part with neither a saved match nor a database keeps its selection.
  for (const auto& f : fields_) configure(f.get(), other->GetFieldBySrcName(f->GetSrcName()));
  for (const auto& i : indexes_) configure(i.get(), other->GetIndexBySrcName(i->GetSrcName()));
  for (const auto& k : foreignKeys_) configure(k.get(), other->GetForeignKeyBySrcName(k->GetSrcName()));

  CQVFilterInfo* filter = other->GetFilter();
  // A filter saved for another database kind is not carried over; the table then ends up with
  // none.
  if (filter && filter->GetDBType() == kind) {
    SetFilter(filter);
  } else {
    filter_.reset();
  }
}

void CQVTableInfo::SetFilter(const CQVFilterInfo* filter) {
  // The copy is made before the current filter goes, so a table's own filter can be set again.
  std::unique_ptr<CQVFilterInfo> copy(filter ? qv::RequireArgument(filter->Clone()) : nullptr);
  if (copy) {
    // Walks backwards, so removing a condition does not shift those still to be visited. The
    // condition's field ID is looked up as a source name.
    for (int i = copy->GetConditionCount() - 1; i >= 0; --i)
      if (!GetFieldBySrcName(copy->GetCondition(i)->GetFieldID())) copy->RemoveCondition(i);
    // A filter with neither conditions nor query text would select nothing in particular, so it is
    // stored as null.
    if (copy->GetConditionCount() == 0 && copy->GetSQLQuery().empty()) copy.reset();
  }
  filter_ = std::move(copy);
}

void CQVTableInfo::Serialize(CQVSerializer* serializer) {
  CQVSourceInfo::Serialize(serializer);
  // Create is 0, so Options is entered but not made here; it has to exist once the base part has
  // been written.
  qv::SectionScope options(serializer, kOptions, 0);
  serializer->WriteInt(u"CopyStructure", copyStructure_);
  serializer->WriteInt(u"CopyIndexes", copyIndexes_);
  serializer->WriteInt(u"CopyForeignKeys", copyForeignKeys_);
  serializer->WriteInt(u"CopyData", copyData_);
  serializer->WriteInt(u"OverwriteTable", overwriteTable_);
  serializer->WriteInt(u"TruncateTable", truncateTable_);
  serializer->WriteInt(u"ModifyFields", modifyFields_);
  serializer->WriteInt(u"ModifyIndexes", modifyIndexes_);
  serializer->WriteInt(u"ModifyForeignKeys", modifyForeignKeys_);
  serializer->WriteInt(u"SyncInsert", syncInsert_);
  serializer->WriteInt(u"SyncUpdate", syncUpdate_);
  serializer->WriteInt(u"SyncDrop", syncDrop_);
  options.Leave();

  SerializeList(serializer, u"Fields", u"Field%d", fields_);
  SerializeList(serializer, u"Indexes", u"Index%d", indexes_);
  SerializeList(serializer, u"ForeignKeys", u"ForeignKey%d", foreignKeys_);

  if (filter_) {
    qv::SectionScope filter(serializer, u"Filter", 1);
    // Stored beside the filter because UnSerialize needs the kind to have the factory make the
    // right object before reading it.
    serializer->WriteInt(u"DBType", filter_->GetDBType());
    filter_->Serialize(serializer);
    filter.Leave();
  } else if (serializer->HasSection(u"Filter")) {
    // A section left from an earlier save would otherwise bring the removed filter back on the
    // next read.
    serializer->RemoveSection(u"Filter");
  }
}

void CQVTableInfo::UnSerialize(CQVSerializer* serializer, CQVClassFactory* factory) {
  qv::RequireArgument(factory);
  CQVSourceInfo::UnSerialize(serializer, factory);
  ClearAll();
  filter_.reset();

  qv::SectionScope options(serializer, kOptions, 0);
  // Values are stored without the setters' rules. Missing copy and sync keys default to 1, while
  // missing overwrite, truncate and modify keys default to 0.
  copyStructure_ = serializer->ReadInt(u"CopyStructure", 1);
  copyIndexes_ = serializer->ReadInt(u"CopyIndexes", 1);
  copyForeignKeys_ = serializer->ReadInt(u"CopyForeignKeys", 1);
  copyData_ = serializer->ReadInt(u"CopyData", 1);
  overwriteTable_ = serializer->ReadInt(u"OverwriteTable", 0);
  truncateTable_ = serializer->ReadInt(u"TruncateTable", 0);
  modifyFields_ = serializer->ReadInt(u"ModifyFields", 0);
  modifyIndexes_ = serializer->ReadInt(u"ModifyIndexes", 0);
  modifyForeignKeys_ = serializer->ReadInt(u"ModifyForeignKeys", 0);
  syncInsert_ = serializer->ReadInt(u"SyncInsert", 1);
  syncUpdate_ = serializer->ReadInt(u"SyncUpdate", 1);
  syncDrop_ = serializer->ReadInt(u"SyncDrop", 1);
  options.Leave();

  // Parts read back have no owner yet; whoever needs the links sets them (LinkParts).
  const int kind = GetDBType();
  UnSerializeList(serializer, factory, u"Fields", fields_, [&] { return factory->CreateFieldInfo(kind); });
  UnSerializeList(serializer, factory, u"Indexes", indexes_, [&] { return factory->CreateIndexInfo(kind); });
  // Foreign keys are optional in the settings, unlike Fields and Indexes, which are entered
  // without a check.
  if (serializer->HasSection(u"ForeignKeys"))
    UnSerializeList(serializer, factory, u"ForeignKeys", foreignKeys_,
                    [&] { return factory->CreateForeignKeyInfo(kind); });
  // The indexes went into the list without AddIndex, so the cache has to be marked here.
  keyIndexStale_ = 1;

  if (serializer->HasSection(u"Filter")) {
    qv::SectionScope section(serializer, u"Filter", 0);
    std::unique_ptr<CQVFilterInfo> filter(
        qv::RequireArgument(factory->CreateFilterInfo(serializer->ReadInt(u"DBType", 0))));
    filter->UnSerialize(serializer, factory);
    section.Leave();
    // Set only after a complete read, so a failure leaves the table without a filter. The
    // conditions are taken as read, without the pruning SetFilter does.
    filter_ = std::move(filter);
  }
}
