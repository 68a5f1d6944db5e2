#include "core/table_info.h"

#include <utility>

#include "core/clone_as.h"
#include "core/database_info.h"
#include "core/field_info.h"
#include "core/filter_info.h"
#include "core/foreign_key_info.h"
#include "core/format.h"
#include "core/index_info.h"
#include "core/section_scope.h"
#include "core/serializer.h"
#include "core/text.h"
#include "engine/mysql_exception.h"

namespace {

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

template <typename Part>
Part* At(const std::vector<std::unique_ptr<Part>>& parts, int position) {
  if (position < 0 || position >= static_cast<int>(parts.size())) return nullptr;
  return parts[position].get();
}

template <typename Part>
std::unique_ptr<Part> Detach(std::vector<std::unique_ptr<Part>>& parts, int position) {
  if (position < 0 || position >= static_cast<int>(parts.size())) return nullptr;
  std::unique_ptr<Part> part = std::move(parts[position]);
  parts.erase(parts.begin() + position);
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
  for (const auto& name : serializer->GetSectionNames()) {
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
  explicit UpdatingScope(CQVTableInfo* table) : table_(table) { ++table_->m_Updating; }
  ~UpdatingScope() { --table_->m_Updating; }
  UpdatingScope(const UpdatingScope&) = delete;
  UpdatingScope& operator=(const UpdatingScope&) = delete;

 private:
  CQVTableInfo* table_;
};

CQVTableInfo::CQVTableInfo() = default;

CQVTableInfo::CQVTableInfo(const CQVTableInfo& other, int selectedOnly)
    : CQVSourceInfo(other),
      m_CopyStructure(other.m_CopyStructure),
      m_CopyIndexes(other.m_CopyIndexes),
      m_CopyForeignKeys(other.m_CopyForeignKeys),
      m_CopyData(other.m_CopyData),
      m_OverwriteTable(other.m_OverwriteTable),
      m_TruncateTable(other.m_TruncateTable),
      m_ModifyFields(other.m_ModifyFields),
      m_ModifyIndexes(other.m_ModifyIndexes),
      m_ModifyForeignKeys(other.m_ModifyForeignKeys),
      m_SyncInsert(other.m_SyncInsert),
      m_SyncUpdate(other.m_SyncUpdate),
      m_SyncDrop(other.m_SyncDrop) {
  for (const auto& f : other.m_Fields) {
    if (selectedOnly && !f->GetSelected()) continue;
    auto part = qv::CloneAs(f.get(), 0);
    part->SetTableInfo(this);
    m_Fields.push_back(std::move(part));
  }
  for (const auto& i : other.m_Indexes) {
    if (selectedOnly && !i->GetSelected()) continue;
    auto part = qv::CloneAs(i.get(), 0);
    part->SetTableInfo(this);
    m_Indexes.push_back(std::move(part));
  }
  for (const auto& k : other.m_ForeignKeys) {
    if (selectedOnly && !k->GetSelected()) continue;
    auto part = qv::CloneAs(k.get(), 0);
    part->SetTableInfo(this);
    m_ForeignKeys.push_back(std::move(part));
  }
  SetFilter(other.m_Filter.get());
}

CQVTableInfo::~CQVTableInfo() {
  // Parts deleted with the table must not send notices to it on the way out.
  ++m_Updating;
}

CQVObjectInfo* CQVTableInfo::Clone(int selectedOnly) { return new CQVTableInfo(*this, selectedOnly); }

bool CQVTableInfo::operator==(CQVObjectInfo&) { return false; }
bool CQVTableInfo::operator!=(CQVObjectInfo&) { return true; }

// --- lookups ---------------------------------------------------------------------------

CQVSourceFildInfo* CQVTableInfo::GetFieldByID(const std::u16string& id) {
  for (const auto& f : m_Fields)
    if (qv::EqualsNoCase(f->GetID(), id)) return f.get();
  return nullptr;
}

CQVSourceFildInfo* CQVTableInfo::GetFieldByName(const std::u16string& name) {
  for (const auto& f : m_Fields)
    if (qv::EqualsNoCase(f->GetName(), name)) return f.get();
  return nullptr;
}

CQVSourceFildInfo* CQVTableInfo::GetFieldBySrcName(const std::u16string& name) {
  return FindBySrcName(m_Fields, name);
}

CQVIndexInfo* CQVTableInfo::GetIndexBySrcName(const std::u16string& name) const {
  return FindBySrcName(m_Indexes, name);
}

CQVForeignKeyInfo* CQVTableInfo::GetForeignKeyBySrcName(const std::u16string& name) const {
  return FindBySrcName(m_ForeignKeys, name);
}

CQVIndexInfo* CQVTableInfo::GetPrimaryKeyIndex() {
  for (const auto& i : m_Indexes)
    if (i->GetPrimaryKey()) return i.get();
  return nullptr;
}

CQVIndexInfo* CQVTableInfo::GetKeyIndex() {
  if (m_KeyIndexStale) {
    m_KeyIndex = nullptr;
    for (const auto& i : m_Indexes)
      if (i->GetUnique()) {
        m_KeyIndex = i.get();
        break;
      }
    m_KeyIndexStale = 0;
  }
  return m_KeyIndex;
}

std::u16string CQVTableInfo::GetNameForRole(int role) {
  return role == RoleSource ? GetSrcName() : GetName();
}

void CQVTableInfo::UpdateAllIDs() {
  for (const auto& i : m_Indexes) i->UpdateFieldIDs();
  for (const auto& k : m_ForeignKeys) k->UpdateIDs();
}

// --- parts -----------------------------------------------------------------------------

CQVFieldInfo* CQVTableInfo::GetField(int position) const { return At(m_Fields, position); }
CQVIndexInfo* CQVTableInfo::GetIndex(int position) const { return At(m_Indexes, position); }
CQVForeignKeyInfo* CQVTableInfo::GetForeignKey(int position) const { return At(m_ForeignKeys, position); }

CQVFieldInfo* CQVTableInfo::AddField(std::unique_ptr<CQVFieldInfo> field) {
  return InsertField(GetFieldCount(), std::move(field));
}

CQVFieldInfo* CQVTableInfo::InsertField(int position, std::unique_ptr<CQVFieldInfo> field) {
  qv::RequireArgument(field.get());
  if (position < 0 || position > GetFieldCount()) throw CQVMySQLException(7);  // Invalid argument
  CQVFieldInfo* p = field.get();
  m_Fields.insert(m_Fields.begin() + position, std::move(field));
  p->SetTableInfo(this);
  return p;
}

CQVIndexInfo* CQVTableInfo::AddIndex(std::unique_ptr<CQVIndexInfo> index) {
  CQVIndexInfo* p = qv::RequireArgument(index.get());
  m_Indexes.push_back(std::move(index));
  m_KeyIndexStale = 1;
  p->SetTableInfo(this);
  return p;
}

CQVForeignKeyInfo* CQVTableInfo::AddForeignKey(std::unique_ptr<CQVForeignKeyInfo> foreignKey) {
  CQVForeignKeyInfo* p = qv::RequireArgument(foreignKey.get());
  m_ForeignKeys.push_back(std::move(foreignKey));
  p->SetTableInfo(this);
  return p;
}

std::unique_ptr<CQVFieldInfo> CQVTableInfo::DetachField(int position) { return Detach(m_Fields, position); }

std::unique_ptr<CQVIndexInfo> CQVTableInfo::DetachIndex(int position) {
  m_KeyIndexStale = 1;
  return Detach(m_Indexes, position);
}

std::unique_ptr<CQVForeignKeyInfo> CQVTableInfo::DetachForeignKey(int position) {
  return Detach(m_ForeignKeys, position);
}

void CQVTableInfo::RemoveField(int position) { DetachField(position); }
void CQVTableInfo::RemoveIndex(int position) { DetachIndex(position); }
void CQVTableInfo::RemoveForeignKey(int position) { DetachForeignKey(position); }

void CQVTableInfo::LinkParts() {
  for (const auto& f : m_Fields) f->SetTableInfo(this);
  for (const auto& i : m_Indexes) i->SetTableInfo(this);
  for (const auto& k : m_ForeignKeys) k->SetTableInfo(this);
}

void CQVTableInfo::ClearAll() {
  UpdatingScope updating(this);
  m_ForeignKeys.clear();
  m_Indexes.clear();
  m_Fields.clear();
  m_KeyIndex = nullptr;
  m_KeyIndexStale = 1;
}

// --- options ---------------------------------------------------------------------------

int CQVTableInfo::GetCopyStructure() { return m_CopyStructure; }
int CQVTableInfo::GetCopyIndexes() { return m_CopyIndexes; }
int CQVTableInfo::GetCopyForeignKeys() { return m_CopyForeignKeys; }
int CQVTableInfo::GetCopyData() { return m_CopyData; }
int CQVTableInfo::GetSyncInsert() { return m_SyncInsert; }
int CQVTableInfo::GetSyncUpdate() { return m_SyncUpdate; }
int CQVTableInfo::GetSyncDrop() { return m_SyncDrop; }
int CQVTableInfo::GetOverwriteTable() { return m_OverwriteTable; }
int CQVTableInfo::GetTruncateTable() { return m_TruncateTable; }
int CQVTableInfo::GetModifyFields() { return m_ModifyFields; }
int CQVTableInfo::GetModifyIndexes() { return m_ModifyIndexes; }
int CQVTableInfo::GetModifyForeignKeys() { return m_ModifyForeignKeys; }
CQVDatabaseInfo* CQVTableInfo::GetDatabaseInfo() { return m_Database; }
void CQVTableInfo::SetDatabaseInfo(CQVDatabaseInfo* database) { m_Database = database; }

void CQVTableInfo::TellDatabase() {
  if (m_Database) m_Database->OnSelectionChanged();
}

int CQVTableInfo::DatabaseOverwrites() const { return m_Database && m_Database->GetOverwriteDatabase(); }

void CQVTableInfo::SetOwnSelected(int selected) { CQVObjectInfo::SetSelected(selected); }

void CQVTableInfo::SetSelected(int v) {
  if (v == GetSelected()) return;
  UpdatingScope updating(this);
  SetOwnSelected(v);
  SetCopyStructure(v);
  SetCopyData(v);
  TellDatabase();
}

void CQVTableInfo::SetCopyStructure(int v) {
  if (v == m_CopyStructure) return;
  UpdatingScope updating(this);
  m_CopyStructure = v;
  SetOwnSelected(m_CopyStructure || m_CopyData);
  if (!m_CopyData)
    for (const auto& f : m_Fields) f->SetSelected(v);
  SetCopyIndexes(v);
  SetCopyForeignKeys(v);
  if (v) {
    if (DatabaseOverwrites()) SetOverwriteTable(1);
  } else {
    if (m_CopyData && DatabaseOverwrites()) SetCopyData(0);
    m_OverwriteTable = 0;
    m_TruncateTable = 0;
    m_ModifyFields = 0;
  }
  TellDatabase();
}

void CQVTableInfo::SetCopyIndexes(int v) {
  if (v == m_CopyIndexes) return;
  if (v && !m_CopyStructure) return;
  UpdatingScope updating(this);
  m_CopyIndexes = v;
  for (const auto& i : m_Indexes) i->SetSelected(v);
  if (!v) m_ModifyIndexes = 0;
}

void CQVTableInfo::SetCopyForeignKeys(int v) {
  if (v == m_CopyForeignKeys) return;
  if (v && !m_CopyStructure) return;
  UpdatingScope updating(this);
  m_CopyForeignKeys = v;
  for (const auto& k : m_ForeignKeys) k->SetSelected(v);
  if (!v) m_ModifyForeignKeys = 0;
}

void CQVTableInfo::SetCopyData(int v) {
  if (v == m_CopyData) return;
  UpdatingScope updating(this);
  m_CopyData = v;
  SetOwnSelected(m_CopyData || m_CopyStructure);
  if (!m_CopyStructure)
    for (const auto& f : m_Fields) f->SetSelected(v);
  if (!v) {
    m_SyncInsert = 0;
    m_SyncUpdate = 0;
    m_SyncDrop = 0;
  } else if (!m_CopyStructure && DatabaseOverwrites()) {
    SetCopyStructure(1);
  }
  TellDatabase();
}

void CQVTableInfo::SetSyncInsert(int v) { m_SyncInsert = v; }
void CQVTableInfo::SetSyncUpdate(int v) { m_SyncUpdate = v; }
void CQVTableInfo::SetSyncDrop(int v) { m_SyncDrop = v; }

void CQVTableInfo::SetOverwriteTable(int v) {
  if (v == m_OverwriteTable) return;
  if (v && !m_CopyStructure) return;
  if (!v && DatabaseOverwrites()) return;
  UpdatingScope updating(this);
  m_OverwriteTable = v;
  if (v) {
    m_TruncateTable = 0;
    m_ModifyFields = 0;
    m_ModifyIndexes = 0;
    m_ModifyForeignKeys = 0;
    m_SyncInsert = 0;
    m_SyncUpdate = 0;
    m_SyncDrop = 0;
  }
}

void CQVTableInfo::SetTruncateTable(int v) { m_TruncateTable = v; }

void CQVTableInfo::SetModifyFields(int v) {
  if (v == m_ModifyFields) return;
  if (v && (m_OverwriteTable || !m_CopyStructure)) return;
  m_ModifyFields = v;
}

void CQVTableInfo::SetModifyIndexes(int v) {
  if (v == m_ModifyIndexes) return;
  if (v && (m_OverwriteTable || !m_CopyIndexes)) return;
  m_ModifyIndexes = v;
}

void CQVTableInfo::SetModifyForeignKeys(int v) {
  if (v == m_ModifyForeignKeys) return;
  if (v && (m_OverwriteTable || !m_CopyForeignKeys)) return;
  m_ModifyForeignKeys = v;
}

void CQVTableInfo::OnSelectionChanged(int) {
  if (m_Updating) return;
  const bool anyField = AnySelected(m_Fields);
  const bool anyIndex = AnySelected(m_Indexes);
  const bool anyForeignKey = AnySelected(m_ForeignKeys);
  const bool any = anyField || anyIndex || anyForeignKey;
  SetOwnSelected(any);
  if (!any) {
    m_CopyStructure = 0;
    m_CopyData = 0;
  } else if (!m_CopyStructure && !m_CopyData) {
    m_CopyStructure = 1;
    m_CopyData = 1;
  }
  if (!anyField) {
    m_CopyData = 0;
    m_ModifyFields = 0;
  }
  m_CopyIndexes = anyIndex;
  m_CopyForeignKeys = anyForeignKey;
  if (!anyIndex) m_ModifyIndexes = 0;
  if (!anyForeignKey) m_ModifyForeignKeys = 0;
  TellDatabase();
}

// --- engine text properties --------------------------------------------------------------

std::u16string CQVTableInfo::GetTableType() { return {}; }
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
  if (QVTypeErrors r = GetCorrect(); r != ErrNone) return r;
  for (const auto& f : m_Fields) {
    if (QVTypeErrors r = f->GetCorrect(); r != ErrNone) return r;
    if (requireAllFields && !f->GetSelected()) return ErrObjectSkipped;
  }
  for (const auto& i : m_Indexes) {
    if (!i->GetSelected()) continue;
    if (QVTypeErrors r = i->GetCorrect(); r != ErrNone) return r;
  }
  for (const auto& k : m_ForeignKeys) {
    if (!k->GetSelected()) continue;
    if (QVTypeErrors r = k->GetCorrect(); r != ErrNone) return r;
  }
  return ErrNone;
}

// --- saved settings ------------------------------------------------------------------------

void CQVTableInfo::Configure(CQVTableInfo* other, DBTypes kind) {
  qv::RequireArgument(other);
  CopyFrom(other);
  m_CopyStructure = other->GetCopyStructure();
  m_CopyIndexes = other->GetCopyIndexes();
  m_CopyForeignKeys = other->GetCopyForeignKeys();
  m_CopyData = other->GetCopyData();
  m_SyncInsert = other->GetSyncInsert();
  m_SyncUpdate = other->GetSyncUpdate();
  m_SyncDrop = other->GetSyncDrop();
  m_OverwriteTable = other->GetOverwriteTable();
  m_TruncateTable = other->GetTruncateTable();
  m_ModifyFields = other->GetModifyFields();
  m_ModifyIndexes = other->GetModifyIndexes();
  m_ModifyForeignKeys = other->GetModifyForeignKeys();

  // Parts the saved settings do not know follow the database's AutoStructureUpdate option.
  auto configure = [this](CQVObjectInfo* part, CQVObjectInfo* saved) {
    if (saved) {
      part->CopyFrom(saved);
    } else if (m_Database) {
      part->SetSelected(m_Database->GetAutoStructureUpdate());
    }
  };
  for (const auto& f : m_Fields) configure(f.get(), other->GetFieldBySrcName(f->GetSrcName()));
  for (const auto& i : m_Indexes) configure(i.get(), other->GetIndexBySrcName(i->GetSrcName()));
  for (const auto& k : m_ForeignKeys) configure(k.get(), other->GetForeignKeyBySrcName(k->GetSrcName()));

  CQVFilterInfo* filter = other->GetFilter();
  if (filter && filter->GetDBType() == kind) {
    SetFilter(filter);
  } else {
    m_Filter.reset();
  }
}

void CQVTableInfo::SetFilter(const CQVFilterInfo* filter) {
  // The copy is made before the current filter goes, so a table's own filter can be set again.
  std::unique_ptr<CQVFilterInfo> copy(filter ? qv::RequireArgument(filter->Clone()) : nullptr);
  if (copy) {
    for (int i = copy->GetConditionCount() - 1; i >= 0; --i)
      if (!GetFieldBySrcName(copy->GetCondition(i)->GetFieldID())) copy->RemoveCondition(i);
    if (copy->GetConditionCount() == 0 && copy->GetSQLQuery().empty()) copy.reset();
  }
  m_Filter = std::move(copy);
}

void CQVTableInfo::Serialize(CQVSerializer* serializer) {
  CQVSourceInfo::Serialize(serializer);
  qv::SectionScope options(serializer, kOptions, 0);
  serializer->WriteInt(u"CopyStructure", m_CopyStructure);
  serializer->WriteInt(u"CopyIndexes", m_CopyIndexes);
  serializer->WriteInt(u"CopyForeignKeys", m_CopyForeignKeys);
  serializer->WriteInt(u"CopyData", m_CopyData);
  serializer->WriteInt(u"OverwriteTable", m_OverwriteTable);
  serializer->WriteInt(u"TruncateTable", m_TruncateTable);
  serializer->WriteInt(u"ModifyFields", m_ModifyFields);
  serializer->WriteInt(u"ModifyIndexes", m_ModifyIndexes);
  serializer->WriteInt(u"ModifyForeignKeys", m_ModifyForeignKeys);
  serializer->WriteInt(u"SyncInsert", m_SyncInsert);
  serializer->WriteInt(u"SyncUpdate", m_SyncUpdate);
  serializer->WriteInt(u"SyncDrop", m_SyncDrop);
  options.Leave();

  SerializeList(serializer, u"Fields", u"Field%d", m_Fields);
  SerializeList(serializer, u"Indexes", u"Index%d", m_Indexes);
  SerializeList(serializer, u"ForeignKeys", u"ForeignKey%d", m_ForeignKeys);

  if (m_Filter) {
    qv::SectionScope filter(serializer, u"Filter", 1);
    serializer->WriteInt(u"DBType", m_Filter->GetDBType());
    m_Filter->Serialize(serializer);
    filter.Leave();
  } else if (serializer->HasSection(u"Filter")) {
    serializer->RemoveSection(u"Filter");
  }
}

void CQVTableInfo::UnSerialize(CQVSerializer* serializer, CQVClassFactory* factory) {
  qv::RequireArgument(factory);
  CQVSourceInfo::UnSerialize(serializer, factory);
  ClearAll();
  m_Filter.reset();

  qv::SectionScope options(serializer, kOptions, 0);
  m_CopyStructure = serializer->ReadInt(u"CopyStructure", 1);
  m_CopyIndexes = serializer->ReadInt(u"CopyIndexes", 1);
  m_CopyForeignKeys = serializer->ReadInt(u"CopyForeignKeys", 1);
  m_CopyData = serializer->ReadInt(u"CopyData", 1);
  m_OverwriteTable = serializer->ReadInt(u"OverwriteTable", 0);
  m_TruncateTable = serializer->ReadInt(u"TruncateTable", 0);
  m_ModifyFields = serializer->ReadInt(u"ModifyFields", 0);
  m_ModifyIndexes = serializer->ReadInt(u"ModifyIndexes", 0);
  m_ModifyForeignKeys = serializer->ReadInt(u"ModifyForeignKeys", 0);
  m_SyncInsert = serializer->ReadInt(u"SyncInsert", 1);
  m_SyncUpdate = serializer->ReadInt(u"SyncUpdate", 1);
  m_SyncDrop = serializer->ReadInt(u"SyncDrop", 1);
  options.Leave();

  // Parts read back have no owner yet; whoever needs the links sets them (LinkParts).
  const int kind = GetDBType();
  UnSerializeList(serializer, factory, u"Fields", m_Fields,
                  [&] { return factory->CreateFieldInfo(kind); });
  UnSerializeList(serializer, factory, u"Indexes", m_Indexes,
                  [&] { return factory->CreateIndexInfo(kind); });
  if (serializer->HasSection(u"ForeignKeys"))
    UnSerializeList(serializer, factory, u"ForeignKeys", m_ForeignKeys,
                    [&] { return factory->CreateForeignKeyInfo(kind); });
  m_KeyIndexStale = 1;

  if (serializer->HasSection(u"Filter")) {
    qv::SectionScope section(serializer, u"Filter", 0);
    std::unique_ptr<CQVFilterInfo> filter(qv::RequireArgument(factory->CreateFilterInfo(serializer->ReadInt(u"DBType", 0))));
    filter->UnSerialize(serializer, factory);
    section.Leave();
    m_Filter = std::move(filter);
  }
}
