#include "core/database_info.h"

#include <utility>

#include "core/clone_as.h"
#include "core/format.h"
#include "core/query_info.h"
#include "core/section_scope.h"
#include "core/serializer.h"
#include "core/table_info.h"
#include "core/text.h"

namespace {

constexpr char16_t kOptions[] = u"Options";
constexpr char16_t kCommon[] = u"Common";

template <typename T, typename Get>
T* FindNoCase(const std::vector<std::unique_ptr<T>>& list, const std::u16string& text, Get get) {
  for (const auto& e : list)
    if (qv::EqualsNoCase(get(e.get()), text)) return e.get();
  return nullptr;
}

template <typename T>
T* At(const std::vector<std::unique_ptr<T>>& list, int position) {
  if (position < 0 || position >= static_cast<int>(list.size())) return nullptr;
  return list[position].get();
}

template <typename T>
std::unique_ptr<T> Detach(std::vector<std::unique_ptr<T>>& list, int position) {
  if (position < 0 || position >= static_cast<int>(list.size())) return nullptr;
  std::unique_ptr<T> e = std::move(list[position]);
  list.erase(list.begin() + position);
  return e;
}

// Sets a flag for the lifetime of a scope, so notices sent meanwhile are ignored.
class FlagScope {
 public:
  explicit FlagScope(int& flag) : flag_(flag) { flag_ = 1; }
  ~FlagScope() { flag_ = 0; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  int& flag_;
};

}  // namespace

CQVDatabaseInfo::CQVDatabaseInfo() : m_Properties(10) {}

CQVDatabaseInfo::CQVDatabaseInfo(const CQVDatabaseInfo& other, int selectedOnly)
    : CQVObjectInfo(other), m_Properties(10) {
  CopyJobOptions(other);
  m_GarbageSymbols = other.m_GarbageSymbols;
  m_GarbageReplace = other.m_GarbageReplace;
  for (const auto& t : other.m_Tables) {
    if (selectedOnly && !t->GetSelected()) continue;
    auto copy = qv::CloneAs(t.get(), selectedOnly);
    copy->SetDatabaseInfo(this);
    m_Tables.push_back(std::move(copy));
  }
  // Queries are copied through their own Clone; the query description links itself and its
  // sub-queries to a database.
  for (const auto& q : other.m_Queries) {
    if (selectedOnly && !q->GetSelected()) continue;
    m_Queries.push_back(qv::CloneAs(q.get(), selectedOnly));
  }
  for (const auto& [key, value] : other.m_Properties) m_Properties[key] = value;
}

CQVDatabaseInfo::~CQVDatabaseInfo() {
  // Tables deleted with the description must not send notices to it on the way out.
  m_Updating = 1;
}

void CQVDatabaseInfo::CopyJobOptions(const CQVDatabaseInfo& o) {
  m_OverwriteDatabase = o.m_OverwriteDatabase;
  m_OverwriteTables = o.m_OverwriteTables;
  m_AutoStructureUpdate = o.m_AutoStructureUpdate;
  m_HandleSelectedObjects = o.m_HandleSelectedObjects;
  m_CreateLogsEnabled = o.m_CreateLogsEnabled;
  m_CreateDiff = o.m_CreateDiff;
  m_CreateUndiff = o.m_CreateUndiff;
  m_BulkInsert = o.m_BulkInsert;
  m_Quant = o.m_Quant;
  m_HostValue = o.m_HostValue;
  m_ChunkTable = o.m_ChunkTable;
  m_CloseExistingConnections = o.m_CloseExistingConnections;
  m_CaseState = o.m_CaseState;
  m_HostText = o.m_HostText;
  m_Version = o.m_Version;
  m_MaxThreads = o.m_MaxThreads;
  m_MaxQuant = o.m_MaxQuant;
  m_ThreadsCount = o.m_ThreadsCount;
  m_ChunkSize = o.m_ChunkSize;
  m_WithTriggers = o.m_WithTriggers;
  m_WithBidirectional = o.m_WithBidirectional;
  m_UseHistoryCopyData = o.m_UseHistoryCopyData;
  m_UseTriggersOnlyMaster = o.m_UseTriggersOnlyMaster;
  m_BidirectionalSync = o.m_BidirectionalSync;
  m_CleanHistoryAfterUse = o.m_CleanHistoryAfterUse;
  m_ModifiedTriggers = o.m_ModifiedTriggers;
  m_SecondHostValue = o.m_SecondHostValue;
}

CQVObjectInfo* CQVDatabaseInfo::Clone(int selectedOnly) { return new CQVDatabaseInfo(*this, selectedOnly); }

bool CQVDatabaseInfo::operator==(CQVObjectInfo&) { return true; }
bool CQVDatabaseInfo::operator!=(CQVObjectInfo&) { return false; }

// --- tables and queries ----------------------------------------------------------------------

CQVTableInfo* CQVDatabaseInfo::GetTable(int position) const { return At(m_Tables, position); }

CQVTableInfo* CQVDatabaseInfo::AddTable(std::unique_ptr<CQVTableInfo> table) {
  CQVTableInfo* p = qv::RequireArgument(table.get());
  m_Tables.push_back(std::move(table));
  p->SetDatabaseInfo(this);
  return p;
}

std::unique_ptr<CQVTableInfo> CQVDatabaseInfo::DetachTable(int position) {
  auto table = Detach(m_Tables, position);
  if (table) table->SetDatabaseInfo(nullptr);
  return table;
}

void CQVDatabaseInfo::RemoveTable(int position) { DetachTable(position); }

void CQVDatabaseInfo::ClearTables() { m_Tables.clear(); }

void CQVDatabaseInfo::LinkTables() {
  for (const auto& t : m_Tables) {
    t->SetDatabaseInfo(this);
    t->LinkParts();
  }
}

CQVQueryInfo* CQVDatabaseInfo::GetQuery(int position) const { return At(m_Queries, position); }

CQVQueryInfo* CQVDatabaseInfo::AddQuery(std::unique_ptr<CQVQueryInfo> query) {
  CQVQueryInfo* p = qv::RequireArgument(query.get());
  m_Queries.push_back(std::move(query));
  return p;
}

std::unique_ptr<CQVQueryInfo> CQVDatabaseInfo::DetachQuery(int position) { return Detach(m_Queries, position); }

void CQVDatabaseInfo::RemoveQuery(int position) { DetachQuery(position); }

void CQVDatabaseInfo::ClearQueries() { m_Queries.clear(); }

CQVTableInfo* CQVDatabaseInfo::GetTableBySrcName(const std::u16string& name) const {
  return FindNoCase(m_Tables, name, [](CQVTableInfo* t) { return t->GetSrcName(); });
}

CQVTableInfo* CQVDatabaseInfo::GetTableByName(const std::u16string& name) const {
  return FindNoCase(m_Tables, name, [](CQVTableInfo* t) { return t->GetName(); });
}

CQVTableInfo* CQVDatabaseInfo::GetTableByID(const std::u16string& id) const {
  return FindNoCase(m_Tables, id, [](CQVTableInfo* t) { return t->GetID(); });
}

CQVQueryInfo* CQVDatabaseInfo::GetQueryBySrcName(const std::u16string& name) const {
  return FindNoCase(m_Queries, name, [](CQVQueryInfo* q) { return q->GetSrcName(); });
}

CQVQueryInfo* CQVDatabaseInfo::GetQueryByName(const std::u16string& name) const {
  return FindNoCase(m_Queries, name, [](CQVQueryInfo* q) { return q->GetName(); });
}

// --- selection -----------------------------------------------------------------------------

void CQVDatabaseInfo::SetSelected(int selected) {
  if (selected == GetSelected()) return;
  FlagScope updating(m_Updating);
  for (const auto& t : m_Tables) t->SetSelected(selected);
  CQVObjectInfo::SetSelected(selected);
}

void CQVDatabaseInfo::OnSelectionChanged() {
  if (m_Updating) return;
  int any = 0;
  for (const auto& t : m_Tables)
    if (t->GetSelected()) {
      any = 1;
      break;
    }
  CQVObjectInfo::SetSelected(any);
}

// --- engine properties -------------------------------------------------------------------------

bool CQVDatabaseInfo::GetIsEngineThreadSafe() { return false; }
int CQVDatabaseInfo::GetHaveBidirectional() { return 0; }
int CQVDatabaseInfo::GetHaveTriggers() { return 0; }

void CQVDatabaseInfo::UpdateAllIDs() {
  for (const auto& t : m_Tables) t->UpdateAllIDs();
}

std::vector<std::u16string>* CQVDatabaseInfo::GetSupportedTableTypes() { return nullptr; }
std::vector<std::u16string>* CQVDatabaseInfo::GetSupportedCharSets() { return nullptr; }
std::vector<std::u16string> CQVDatabaseInfo::GetSupportedCollations(const std::u16string&) { return {}; }
void CQVDatabaseInfo::ReservedSetter(int) {}
CQVDatabaseInfo* CQVDatabaseInfo::ConvertCustomStructure(CQVDatabaseInfo*) { return nullptr; }

// --- saved settings ------------------------------------------------------------------------

void CQVDatabaseInfo::ApplySettings(CQVDatabaseInfo* other, DBTypes kind) {
  qv::RequireArgument(other);
  CopyJobOptions(*other);

  for (const auto& q : m_Queries) {
    if (CQVQueryInfo* saved = other->GetQueryBySrcName(q->GetName())) {
      q->CopyFrom(saved);
    } else {
      q->SetSelected(0);
    }
  }

  if (!m_Tables.empty()) {
    // Tables the saved settings do not know copy what the saved selection copied.
    int anyCopyData = 0;
    int anyCopyStructure = 0;
    for (const auto& t : other->m_Tables) {
      if (!t->GetSelected()) continue;
      if (t->GetCopyData()) anyCopyData = 1;
      if (t->GetCopyStructure()) anyCopyStructure = 1;
    }
    for (const auto& t : m_Tables) {
      if (CQVTableInfo* saved = other->GetTableBySrcName(t->GetSrcName())) {
        t->Configure(saved, kind);
        continue;
      }
      t->SetSelected(m_AutoStructureUpdate);
      if (m_AutoStructureUpdate) {
        t->SetCopyData(anyCopyData);
        t->SetCopyStructure(anyCopyStructure);
        if (m_OverwriteTables && !t->GetOverwriteTable()) t->SetOverwriteTable(1);
      }
    }
  }

  for (const auto& [key, value] : other->m_Properties) m_Properties[key] = value;
}

void CQVDatabaseInfo::Serialize(CQVSerializer* serializer) {
  CQVObjectInfo::Serialize(serializer);

  qv::SectionScope options(serializer, kOptions, 0);
  serializer->WriteInt(u"OverwriteDatabase", m_OverwriteDatabase);
  serializer->WriteInt(u"CloseExistingConnections", m_CloseExistingConnections);
  serializer->WriteInt(u"OverwriteTables", m_OverwriteTables);
  serializer->WriteInt(u"AutoStructureUpdate", m_AutoStructureUpdate);
  serializer->WriteInt(u"CreateLogsEnabled", m_CreateLogsEnabled);
  serializer->WriteInt(u"CreateDiff", m_CreateDiff);
  serializer->WriteInt(u"CreateUndiff", m_CreateUndiff);
  serializer->WriteInt(u"BulkInsert", m_BulkInsert);
  serializer->WriteInt(u"Quant", m_Quant);
  serializer->WriteInt(u"CaseState", m_CaseState);
  serializer->WriteInt(u"MaxThreads", m_MaxThreads);
  serializer->WriteInt(u"MaxQuant", m_MaxQuant);
  serializer->WriteInt(u"UseHistoryCopyData", m_UseHistoryCopyData);
  serializer->WriteInt(u"UseTriggersOnlyMaster", m_UseTriggersOnlyMaster);
  serializer->WriteInt(u"BidirectionalSync", m_BidirectionalSync);
  serializer->WriteInt(u"CleanHistoryAfterUse", m_CleanHistoryAfterUse);
  serializer->WriteInt(u"ModifiedTriggers", m_ModifiedTriggers);
  serializer->WriteInt(u"WithTriggers", m_WithTriggers);
  serializer->WriteInt(u"WithBidirectional", m_WithBidirectional);
  serializer->WriteInt(u"HandleSelectedObjects", m_HandleSelectedObjects);
  serializer->WriteInt(u"ThreadsCount", m_ThreadsCount);
  serializer->WriteInt(u"ChunkTable", m_ChunkTable);
  serializer->WriteInt(u"ChunkSize", m_ChunkSize);
  options.Leave();

  qv::SectionScope common(serializer, kCommon, 0);
  serializer->WriteString(u"GarbageSymbols", m_GarbageSymbols, 0);
  serializer->WriteString(u"GarbageReplace", m_GarbageReplace, 0);
  serializer->WriteString(u"Version", m_Version, 0);
  serializer->WriteString(u"SchemaName", m_SchemaName, 0);
  common.Leave();

  qv::SectionScope queries(serializer, u"Queries", 1);
  int n = 0;
  for (const auto& q : m_Queries) {
    qv::SectionScope item(serializer, qv::Format(u"Query%d", ++n), 1);
    q->Serialize(serializer);
    item.Leave();
  }
  queries.Leave();

  qv::SectionScope tables(serializer, u"Tables", 1);
  n = 0;
  for (const auto& t : m_Tables) {
    qv::SectionScope item(serializer, qv::Format(u"Table%d", ++n), 1);
    t->Serialize(serializer);
    item.Leave();
  }
  tables.Leave();
}

void CQVDatabaseInfo::UnSerialize(CQVSerializer* serializer, CQVClassFactory* factory) {
  qv::RequireArgument(factory);
  CQVObjectInfo::UnSerialize(serializer, factory);

  qv::SectionScope options(serializer, kOptions, 0);
  m_OverwriteDatabase = serializer->ReadInt(u"OverwriteDatabase", 1);
  m_CloseExistingConnections = serializer->ReadInt(u"CloseExistingConnections", 0);
  m_OverwriteTables = serializer->ReadInt(u"OverwriteTables", 0);
  m_AutoStructureUpdate = serializer->ReadInt(u"AutoStructureUpdate", 1);
  m_CreateLogsEnabled = serializer->ReadInt(u"CreateLogsEnabled", 0);
  m_CreateDiff = serializer->ReadInt(u"CreateDiff", 0);
  m_CreateUndiff = serializer->ReadInt(u"CreateUndiff", 0);
  m_BulkInsert = serializer->ReadInt(u"BulkInsert", 0);
  m_Quant = serializer->ReadInt(u"Quant", 0);
  m_CaseState = static_cast<short>(serializer->ReadInt(u"CaseState", 0));
  m_MaxThreads = static_cast<unsigned char>(serializer->ReadInt(u"MaxThreads", 1));
  m_MaxQuant = serializer->ReadInt(u"MaxQuant", 1);
  m_UseHistoryCopyData = serializer->ReadInt(u"UseHistoryCopyData", 0);
  m_UseTriggersOnlyMaster = serializer->ReadInt(u"UseTriggersOnlyMaster", 0);
  m_BidirectionalSync = serializer->ReadInt(u"BidirectionalSync", 0);
  m_CleanHistoryAfterUse = serializer->ReadInt(u"CleanHistoryAfterUse", 0);
  m_ModifiedTriggers = serializer->ReadInt(u"ModifiedTriggers", 0);
  m_WithTriggers = serializer->ReadInt(u"WithTriggers", 0);
  m_WithBidirectional = serializer->ReadInt(u"WithBidirectional", 0);
  m_HandleSelectedObjects = serializer->ReadInt(u"HandleSelectedObjects", 0);
  m_ThreadsCount = serializer->ReadInt(u"ThreadsCount", 1);
  m_ChunkTable = serializer->ReadInt(u"ChunkTable", 1);
  m_ChunkSize = serializer->ReadInt(u"ChunkSize", 30000);
  options.Leave();

  qv::SectionScope common(serializer, kCommon, 0);
  m_GarbageSymbols = serializer->ReadString(u"GarbageSymbols", u"", 0);
  m_GarbageReplace = serializer->ReadString(u"GarbageReplace", u"", 0);
  m_Version = serializer->ReadString(u"Version", u"", 0);
  m_SchemaName = serializer->ReadString(u"SchemaName", u"", 0);
  common.Leave();

  // The lists are replaced; the elements they held are deleted.
  const int kind = GetDBType();
  m_Queries.clear();
  qv::SectionScope queries(serializer, u"Queries", 1);
  for (const auto& name : serializer->GetSectionNames()) {
    std::unique_ptr<CQVQueryInfo> query(qv::RequireArgument(factory->CreateQueryInfo(kind)));
    qv::SectionScope item(serializer, name, 0);
    query->UnSerialize(serializer, factory);
    item.Leave();
    m_Queries.push_back(std::move(query));
  }
  queries.Leave();

  // Tables read back are not linked to this description; the caller links them (LinkTables).
  m_Tables.clear();
  qv::SectionScope tables(serializer, u"Tables", 0);
  for (const auto& name : serializer->GetSectionNames()) {
    std::unique_ptr<CQVTableInfo> table(qv::RequireArgument(factory->CreateTableInfo(kind)));
    qv::SectionScope item(serializer, name, 0);
    table->UnSerialize(serializer, factory);
    item.Leave();
    m_Tables.push_back(std::move(table));
  }
  tables.Leave();
}
