/*
 * Keeps the tables and queries of one database together with the options of a copy job, finds them
 * by name, and saves, loads and transfers them. The two lists own their elements; the Add methods
 * and the copy constructor give each element a link back to this description, and the Detach
 * methods clear it. Selection runs both ways: setting it here pushes it down to the tables, and a
 * notice from a table recomputes it here, with updating_ keeping the two from feeding each other.
 * After UnSerialize the caller must run LinkTables. ApplySettings lays a saved description over
 * the current one.
 */
#include "core/database_info.h"

#include <utility>

#include "core/clone_as.h"
#include "base/format.h"
#include "core/query_info.h"
#include "core/section_scope.h"
#include "core/serializer.h"
#include "core/table_info.h"
#include "base/text.h"
#include "engine/mysql_exception.h"

namespace {

constexpr char16_t kOptions[] = u"Options";
constexpr char16_t kCommon[] = u"Common";

// Scans in list order and returns the first match, or null. If the list holds "Users" and then
// "users", either spelling finds "Users". The list keeps ownership of the result.
template <typename T, typename Get>
T* FindNoCase(const std::vector<std::unique_ptr<T>>& list, const std::u16string& text, Get get) {
  for (const auto& e : list)
    if (qv::EqualsNoCase(get(e.get()), text)) return e.get();
  return nullptr;
}

template <typename T>
T* At(const std::vector<std::unique_ptr<T>>& list, int position) {
  // With three elements, positions 0 to 2 are valid, and -1 or 3 gives null. The negative case has
  // to be caught here because the index would otherwise turn into a huge unsigned number.
  if (position < 0 || position >= static_cast<int>(list.size())) return nullptr;
  return list[position].get();
}

template <typename T>
std::unique_ptr<T> Detach(std::vector<std::unique_ptr<T>>& list, int position) {
  if (position < 0 || position >= static_cast<int>(list.size())) return nullptr;
  // The element is moved out before its slot is erased, otherwise erase would delete it. Later
  // elements move down by one, so taking position 1 of three puts the former position 2 at 1; a
  // loop that removes several must allow for that.
  std::unique_ptr<T> e = std::move(list[position]);
  list.erase(list.begin() + position);
  return e;
}

// Sets a flag for the lifetime of a scope, so notices sent meanwhile are ignored.
class FlagScope {
 public:
  explicit FlagScope(int& flag) : flag_(flag) { flag_ = 1; }
  // Runs on every way out of the scope, exceptions included. It writes 0 rather than the earlier
  // value, so scopes over the same flag must not be nested.
  ~FlagScope() { flag_ = 0; }
  FlagScope(const FlagScope&) = delete;
  FlagScope& operator=(const FlagScope&) = delete;

 private:
  // Refers to the owner's flag, which must outlive the scope.
  int& flag_;
};

}  // namespace

CQVDatabaseInfo::CQVDatabaseInfo() : properties_(10) {}

CQVDatabaseInfo::CQVDatabaseInfo(const CQVDatabaseInfo& other, int selectedOnly)
    : CQVObjectInfo(other), properties_(10) {
  CopyJobOptions(other);
  garbageSymbols_ = other.garbageSymbols_;
  garbageReplace_ = other.garbageReplace_;
  for (const auto& t : other.tables_) {
    // Skipped tables leave no gap: if the first and third of three are selected, the copy holds
    // them at positions 0 and 1. Positions therefore need not match those in the source.
    if (selectedOnly && !t->GetSelected()) continue;
    auto copy = qv::CloneAs(t.get(), selectedOnly);
    // The back link must name the description that owns the copy, not the source.
    copy->SetDatabaseInfo(this);
    tables_.push_back(std::move(copy));
  }
  // Queries are copied through their own Clone; the query's database setter links it and its
  // nested queries to this description.
  for (const auto& q : other.queries_) {
    if (selectedOnly && !q->GetSelected()) continue;
    auto copy = qv::CloneAs(q.get(), selectedOnly);
    copy->SetDatabaseInfo(this);
    queries_.push_back(std::move(copy));
  }
  for (const auto& [key, value] : other.properties_) properties_[key] = value;
}

// The lists are destroyed after this body has run, so the flag set here makes OnSelectionChanged
// return at once while they go.
CQVDatabaseInfo::~CQVDatabaseInfo() {
  // Tables deleted with the description must not send notices to it on the way out.
  updating_ = 1;
}

// Shared by the copy constructor and ApplySettings. An option that is also to survive saving must
// be added to Serialize and UnSerialize too; hostValue_, hostText_ and secondHostValue_ are copied
// here but not saved.
void CQVDatabaseInfo::CopyJobOptions(const CQVDatabaseInfo& o) {
  overwriteDatabase_ = o.overwriteDatabase_;
  overwriteTables_ = o.overwriteTables_;
  autoStructureUpdate_ = o.autoStructureUpdate_;
  handleSelectedObjects_ = o.handleSelectedObjects_;
  createLogsEnabled_ = o.createLogsEnabled_;
  createDiff_ = o.createDiff_;
  createUndiff_ = o.createUndiff_;
  bulkInsert_ = o.bulkInsert_;
  quant_ = o.quant_;
  hostValue_ = o.hostValue_;
  chunkTable_ = o.chunkTable_;
  closeExistingConnections_ = o.closeExistingConnections_;
  caseState_ = o.caseState_;
  hostText_ = o.hostText_;
  version_ = o.version_;
  maxThreads_ = o.maxThreads_;
  maxQuant_ = o.maxQuant_;
  threadsCount_ = o.threadsCount_;
  chunkSize_ = o.chunkSize_;
  withTriggers_ = o.withTriggers_;
  withBidirectional_ = o.withBidirectional_;
  useHistoryCopyData_ = o.useHistoryCopyData_;
  useTriggersOnlyMaster_ = o.useTriggersOnlyMaster_;
  bidirectionalSync_ = o.bidirectionalSync_;
  cleanHistoryAfterUse_ = o.cleanHistoryAfterUse_;
  modifiedTriggers_ = o.modifiedTriggers_;
  secondHostValue_ = o.secondHostValue_;
}

CQVObjectInfo* CQVDatabaseInfo::Clone(int selectedOnly) { return new CQVDatabaseInfo(*this, selectedOnly); }

bool CQVDatabaseInfo::operator==(CQVObjectInfo&) { return true; }
bool CQVDatabaseInfo::operator!=(CQVObjectInfo&) { return false; }

// --- tables and queries ----------------------------------------------------------------------

CQVTableInfo* CQVDatabaseInfo::GetTable(int position) const { return At(tables_, position); }

CQVTableInfo* CQVDatabaseInfo::AddTable(std::unique_ptr<CQVTableInfo> table) {
  // The check comes first so that null never enters the list, and the plain pointer is taken
  // before the move empties the argument.
  CQVTableInfo* p = qv::RequireArgument(table.get());
  tables_.push_back(std::move(table));
  p->SetDatabaseInfo(this);
  return p;
}

std::unique_ptr<CQVTableInfo> CQVDatabaseInfo::DetachTable(int position) {
  auto table = Detach(tables_, position);
  // The caller may keep the table longer than this description lives, so the link is cleared. A
  // bad position gives null and changes nothing.
  if (table) table->SetDatabaseInfo(nullptr);
  return table;
}

// The returned pointer is dropped, which deletes the table after its link has been cleared; a bad
// position does nothing.
void CQVDatabaseInfo::RemoveTable(int position) { DetachTable(position); }

void CQVDatabaseInfo::ClearTables() { tables_.clear(); }

// Completes what UnSerialize leaves open: each table gets its link to this description and then
// links its own parts.
void CQVDatabaseInfo::LinkTables() {
  for (const auto& t : tables_) {
    t->SetDatabaseInfo(this);
    t->LinkParts();
  }
}

CQVQueryInfo* CQVDatabaseInfo::GetQuery(int position) const { return At(queries_, position); }

CQVQueryInfo* CQVDatabaseInfo::AddQuery(std::unique_ptr<CQVQueryInfo> query) {
  CQVQueryInfo* p = qv::RequireArgument(query.get());
  queries_.push_back(std::move(query));
  p->SetDatabaseInfo(this);
  return p;
}

std::unique_ptr<CQVQueryInfo> CQVDatabaseInfo::DetachQuery(int position) {
  auto query = Detach(queries_, position);
  if (query) query->SetDatabaseInfo(nullptr);
  return query;
}

void CQVDatabaseInfo::RemoveQuery(int position) { DetachQuery(position); }

void CQVDatabaseInfo::ClearQueries() { queries_.clear(); }

CQVTableInfo* CQVDatabaseInfo::GetTableBySrcName(const std::u16string& name) const {
  return FindNoCase(tables_, name, [](CQVTableInfo* t) { return t->GetSrcName(); });
}

CQVTableInfo* CQVDatabaseInfo::GetTableByName(const std::u16string& name) const {
  return FindNoCase(tables_, name, [](CQVTableInfo* t) { return t->GetName(); });
}

CQVTableInfo* CQVDatabaseInfo::GetTableByID(const std::u16string& id) const {
  return FindNoCase(tables_, id, [](CQVTableInfo* t) { return t->GetID(); });
}

CQVQueryInfo* CQVDatabaseInfo::GetQueryBySrcName(const std::u16string& name) const {
  return FindNoCase(queries_, name, [](CQVQueryInfo* q) { return q->GetSrcName(); });
}

CQVQueryInfo* CQVDatabaseInfo::GetQueryByName(const std::u16string& name) const {
  return FindNoCase(queries_, name, [](CQVQueryInfo* q) { return q->GetName(); });
}

// --- selection -----------------------------------------------------------------------------

void CQVDatabaseInfo::SetSelected(int selected) {
  // An unchanged value ends here and leaves the tables as they are.
  if (selected == GetSelected()) return;
  // Keeps notices sent during the loop from recomputing the own flag out of a half-changed list.
  FlagScope updating(updating_);
  for (const auto& t : tables_) t->SetSelected(selected);
  // The own flag is stored through the base class, since this override would walk the tables
  // again.
  CQVObjectInfo::SetSelected(selected);
}

void CQVDatabaseInfo::OnSelectionChanged() {
  if (updating_) return;
  // One selected table is enough: flags 0, 0, 1 give 1, while all zeros or an empty list give 0.
  // Queries do not count.
  int any = 0;
  for (const auto& t : tables_)
    if (t->GetSelected()) {
      any = 1;
      break;
    }
  // Calling the virtual setter instead would push the result down and select tables the user left
  // out.
  CQVObjectInfo::SetSelected(any);
}

// --- engine properties -------------------------------------------------------------------------

bool CQVDatabaseInfo::GetIsEngineThreadSafe() { return false; }
int CQVDatabaseInfo::GetHaveBidirectional() { return 0; }
int CQVDatabaseInfo::GetHaveTriggers() { return 0; }

void CQVDatabaseInfo::UpdateAllIDs() {
  for (const auto& t : tables_) t->UpdateAllIDs();
}

// Null here means no list at all, unlike the empty vector of GetSupportedCollations, so callers
// must test the pointer.
std::vector<std::u16string>* CQVDatabaseInfo::GetSupportedTableTypes() { return nullptr; }
std::vector<std::u16string>* CQVDatabaseInfo::GetSupportedCharSets() { return nullptr; }
std::vector<std::u16string> CQVDatabaseInfo::GetSupportedCollations(const std::u16string&) { return {}; }
void CQVDatabaseInfo::ReservedSetter(int) {}
CQVDatabaseInfo* CQVDatabaseInfo::ConvertCustomStructure(CQVDatabaseInfo*) { return nullptr; }

// --- saved settings ------------------------------------------------------------------------

void CQVDatabaseInfo::ApplySettings(CQVDatabaseInfo* other, DBTypes kind) {
  qv::RequireArgument(other);
  // The options come first because autoStructureUpdate_ and overwriteTables_, tested further down,
  // must already hold the saved values.
  CopyJobOptions(*other);

  for (const auto& q : queries_) {
    // Queries are matched by their current name against the saved source names; the tables below
    // compare source name with source name.
    if (CQVQueryInfo* saved = other->GetQueryBySrcName(q->GetName())) {
      q->CopyFrom(saved);
    } else {
      q->SetSelected(0);
    }
  }

  if (!tables_.empty()) {
    // Tables the saved settings do not know copy what the saved selection copied.
    int anyCopyData = 0;
    int anyCopyStructure = 0;
    for (const auto& t : other->tables_) {
      // Only selected saved tables count. If A is selected and copies data, and B is not selected
      // but copies structure, the result is anyCopyData 1 and anyCopyStructure 0.
      if (!t->GetSelected()) continue;
      if (t->GetCopyData()) anyCopyData = 1;
      if (t->GetCopyStructure()) anyCopyStructure = 1;
    }
    for (const auto& t : tables_) {
      if (CQVTableInfo* saved = other->GetTableBySrcName(t->GetSrcName())) {
        t->Configure(saved, kind);
        continue;
      }
      // A table unknown to the saved settings joins the job only when autoStructureUpdate_ is on;
      // otherwise it is deselected and keeps its own copy flags.
      t->SetSelected(autoStructureUpdate_);
      if (autoStructureUpdate_) {
        t->SetCopyData(anyCopyData);
        t->SetCopyStructure(anyCopyStructure);
        // Overwriting is only ever switched on here; a table that already overwrites keeps its
        // setting even when overwriteTables_ is off.
        if (overwriteTables_ && !t->GetOverwriteTable()) t->SetOverwriteTable(1);
      }
    }
  }

  // The properties are merged: a key on both sides takes the saved value, and a key known only
  // here stays.
  for (const auto& [key, value] : other->properties_) properties_[key] = value;
}

// Section and key names must stay in step with UnSerialize. Each section is left before the next
// is entered, which keeps Options, Common, Queries and Tables side by side instead of nested.
void CQVDatabaseInfo::Serialize(CQVSerializer* serializer) {
  CQVObjectInfo::Serialize(serializer);

  qv::SectionScope options(serializer, kOptions, 0);
  serializer->WriteInt(u"OverwriteDatabase", overwriteDatabase_);
  serializer->WriteInt(u"CloseExistingConnections", closeExistingConnections_);
  serializer->WriteInt(u"OverwriteTables", overwriteTables_);
  serializer->WriteInt(u"AutoStructureUpdate", autoStructureUpdate_);
  serializer->WriteInt(u"CreateLogsEnabled", createLogsEnabled_);
  serializer->WriteInt(u"CreateDiff", createDiff_);
  serializer->WriteInt(u"CreateUndiff", createUndiff_);
  serializer->WriteInt(u"BulkInsert", bulkInsert_);
  serializer->WriteInt(u"Quant", quant_);
  serializer->WriteInt(u"CaseState", caseState_);
  serializer->WriteInt(u"MaxThreads", maxThreads_);
  serializer->WriteInt(u"MaxQuant", maxQuant_);
  serializer->WriteInt(u"UseHistoryCopyData", useHistoryCopyData_);
  serializer->WriteInt(u"UseTriggersOnlyMaster", useTriggersOnlyMaster_);
  serializer->WriteInt(u"BidirectionalSync", bidirectionalSync_);
  serializer->WriteInt(u"CleanHistoryAfterUse", cleanHistoryAfterUse_);
  serializer->WriteInt(u"ModifiedTriggers", modifiedTriggers_);
  serializer->WriteInt(u"WithTriggers", withTriggers_);
  serializer->WriteInt(u"WithBidirectional", withBidirectional_);
  serializer->WriteInt(u"HandleSelectedObjects", handleSelectedObjects_);
  serializer->WriteInt(u"ThreadsCount", threadsCount_);
  serializer->WriteInt(u"ChunkTable", chunkTable_);
  serializer->WriteInt(u"ChunkSize", chunkSize_);
  options.Leave();

  qv::SectionScope common(serializer, kCommon, 0);
  serializer->WriteString(u"GarbageSymbols", garbageSymbols_, 0);
  serializer->WriteString(u"GarbageReplace", garbageReplace_, 0);
  serializer->WriteString(u"Version", version_, 0);
  serializer->WriteString(u"SchemaName", schemaName_, 0);
  common.Leave();

  qv::SectionScope queries(serializer, u"Queries", 1);
  int n = 0;
  for (const auto& q : queries_) {
    // The counter rises before it is formatted, so two queries go to Query1 and Query2. The
    // numbers only keep the sections apart; reading goes by whatever section names it finds.
    qv::SectionScope item(serializer, qv::Format(u"Query%d", ++n), 1);
    q->Serialize(serializer);
    item.Leave();
  }
  queries.Leave();

  qv::SectionScope tables(serializer, u"Tables", 1);
  // Restarts the count, so the first table is Table1 however many queries came before.
  n = 0;
  for (const auto& t : tables_) {
    qv::SectionScope item(serializer, qv::Format(u"Table%d", ++n), 1);
    t->Serialize(serializer);
    item.Leave();
  }
  tables.Leave();
}

void CQVDatabaseInfo::UnSerialize(CQVSerializer* serializer, CQVClassFactory* factory) {
  // Checked before anything is read, so a null factory leaves the description unchanged.
  qv::RequireArgument(factory);
  CQVObjectInfo::UnSerialize(serializer, factory);

  qv::SectionScope options(serializer, kOptions, 0);
  // The second argument of each read is the value used when the entry is absent, so settings saved
  // without a newer option still load.
  overwriteDatabase_ = serializer->ReadInt(u"OverwriteDatabase", 1);
  closeExistingConnections_ = serializer->ReadInt(u"CloseExistingConnections", 0);
  overwriteTables_ = serializer->ReadInt(u"OverwriteTables", 0);
  autoStructureUpdate_ = serializer->ReadInt(u"AutoStructureUpdate", 1);
  createLogsEnabled_ = serializer->ReadInt(u"CreateLogsEnabled", 0);
  createDiff_ = serializer->ReadInt(u"CreateDiff", 0);
  createUndiff_ = serializer->ReadInt(u"CreateUndiff", 0);
  bulkInsert_ = serializer->ReadInt(u"BulkInsert", 0);
  quant_ = serializer->ReadInt(u"Quant", 0);
  caseState_ = static_cast<short>(serializer->ReadInt(u"CaseState", 0));
  // The cast keeps one byte, so the saved number has to lie between 0 and 255; 300 would become
  // 44.
  maxThreads_ = static_cast<unsigned char>(serializer->ReadInt(u"MaxThreads", 1));
  maxQuant_ = serializer->ReadInt(u"MaxQuant", 1);
  useHistoryCopyData_ = serializer->ReadInt(u"UseHistoryCopyData", 0);
  useTriggersOnlyMaster_ = serializer->ReadInt(u"UseTriggersOnlyMaster", 0);
  bidirectionalSync_ = serializer->ReadInt(u"BidirectionalSync", 0);
  cleanHistoryAfterUse_ = serializer->ReadInt(u"CleanHistoryAfterUse", 0);
  modifiedTriggers_ = serializer->ReadInt(u"ModifiedTriggers", 0);
  withTriggers_ = serializer->ReadInt(u"WithTriggers", 0);
  withBidirectional_ = serializer->ReadInt(u"WithBidirectional", 0);
  handleSelectedObjects_ = serializer->ReadInt(u"HandleSelectedObjects", 0);
  threadsCount_ = serializer->ReadInt(u"ThreadsCount", 1);
  chunkTable_ = serializer->ReadInt(u"ChunkTable", 1);
  chunkSize_ = serializer->ReadInt(u"ChunkSize", 30000);
  options.Leave();

  qv::SectionScope common(serializer, kCommon, 0);
  garbageSymbols_ = serializer->ReadString(u"GarbageSymbols", u"", 0);
  garbageReplace_ = serializer->ReadString(u"GarbageReplace", u"", 0);
  version_ = serializer->ReadString(u"Version", u"", 0);
  schemaName_ = serializer->ReadString(u"SchemaName", u"", 0);
  common.Leave();

  // The lists are replaced; the elements they held are deleted.
  const int kind = GetDBType();
  // Emptied before reading starts: if a later read throws, the old queries are gone and the list
  // holds those read completely so far.
  queries_.clear();
  qv::SectionScope queries(serializer, u"Queries", 1);
  // The names are asked for while the Queries section is entered, so the loop has to stay between
  // entering and leaving it.
  for (const auto& name : serializer->GetSectionNames()) {
    // The factory picks the class for this engine's type. The unique_ptr takes the object at once,
    // so it is deleted if reading it throws.
    std::unique_ptr<CQVQueryInfo> query(qv::RequireArgument(factory->CreateQueryInfo(kind)));
    qv::SectionScope item(serializer, name, 0);
    query->UnSerialize(serializer, factory);
    item.Leave();
    queries_.push_back(std::move(query));
  }
  queries.Leave();

  // Tables read back are not linked to this description; the caller links them (LinkTables).
  tables_.clear();
  qv::SectionScope tables(serializer, u"Tables", 0);
  for (const auto& name : serializer->GetSectionNames()) {
    std::unique_ptr<CQVTableInfo> table(qv::RequireArgument(factory->CreateTableInfo(kind)));
    qv::SectionScope item(serializer, name, 0);
    table->UnSerialize(serializer, factory);
    item.Leave();
    // Added only after it has been read in full, so a table whose reading fails never appears in
    // the list.
    tables_.push_back(std::move(table));
  }
  tables.Leave();
}
