// Engine-neutral description of a whole database for a transfer or a synchronisation: its
// tables and stored queries, and the options of the whole job (overwriting, logs of
// differences, bulk inserts, threads, chunking, change tracking, name cleaning).
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/enums.h"
#include "core/object_info.h"

class CQVTableInfo;
class CQVQueryInfo;

class QV_EXPORT CQVDatabaseInfo : public CQVObjectInfo {
 public:
  using PropertyMap = std::unordered_map<std::u16string, std::u16string>;
  using TextList = std::vector<std::u16string>;

  CQVDatabaseInfo();
  // With selectedOnly set only the selected tables and queries are copied.
  CQVDatabaseInfo(const CQVDatabaseInfo& other, int selectedOnly = 0);
  CQVDatabaseInfo& operator=(const CQVDatabaseInfo&) = delete;
  ~CQVDatabaseInfo() override;

  // Overrides of the description base.
  void SetSelected(int selected) override;
  void Serialize(CQVSerializer* serializer) override;
  void UnSerialize(CQVSerializer* serializer, CQVClassFactory* factory) override;
  CQVObjectInfo* Clone(int selectedOnly) override;
  bool operator==(CQVObjectInfo& other) override;
  bool operator!=(CQVObjectInfo& other) override;

  // The order of the virtual operations below is the host contract; do not reorder.
  // Notice from a table whose selection or options changed.
  virtual void OnSelectionChanged();
  virtual bool GetIsEngineThreadSafe();
  virtual int GetHaveBidirectional();
  virtual int GetHaveTriggers();
  virtual void UpdateAllIDs();
  // Lays saved settings (other) over this description, freshly read from a server.
  virtual void ApplySettings(CQVDatabaseInfo* other, DBTypes kind);
  // Lists owned by the description; the base has none.
  virtual std::vector<std::u16string>* GetSupportedTableTypes();
  virtual std::vector<std::u16string>* GetSupportedCharSets();
  virtual std::vector<std::u16string> GetSupportedCollations(const std::u16string& charSet);
  virtual void ReservedSetter(int value);
  // A new description of this engine built from one of another engine; the base makes none.
  virtual CQVDatabaseInfo* ConvertCustomStructure(CQVDatabaseInfo* other);

  // Tables, owned; each has this description as its database once added.
  int GetTableCount() const { return static_cast<int>(tables_.size()); }
  CQVTableInfo* GetTable(int position) const;
  // Takes ownership and links the table to this description.
  CQVTableInfo* AddTable(std::unique_ptr<CQVTableInfo> table);
  // Hands a table back to the caller, unlinked; null for a position out of range.
  std::unique_ptr<CQVTableInfo> DetachTable(int position);
  void RemoveTable(int position);
  void ClearTables();
  // Links every table and its parts to this description (tables read by UnSerialize have
  // no links).
  void LinkTables();

  // Stored queries, owned.
  int GetQueryCount() const { return static_cast<int>(queries_.size()); }
  CQVQueryInfo* GetQuery(int position) const;
  CQVQueryInfo* AddQuery(std::unique_ptr<CQVQueryInfo> query);
  std::unique_ptr<CQVQueryInfo> DetachQuery(int position);
  void RemoveQuery(int position);
  void ClearQueries();

  // First element whose name (case mode applied), source name or ID equals the text,
  // ignoring case; null when there is none.
  CQVTableInfo* GetTableBySrcName(const std::u16string& name) const;
  CQVTableInfo* GetTableByName(const std::u16string& name) const;
  CQVTableInfo* GetTableByID(const std::u16string& id) const;
  CQVQueryInfo* GetQueryBySrcName(const std::u16string& name) const;
  CQVQueryInfo* GetQueryByName(const std::u16string& name) const;

  const std::u16string& GetSchemaName() const { return schemaName_; }
  void SetSchemaName(const std::u16string& v) { schemaName_ = v; }
  int GetOverwriteDatabase() const { return overwriteDatabase_; }
  void SetOverwriteDatabase(int v) { overwriteDatabase_ = v; }
  int GetOverwriteTables() const { return overwriteTables_; }
  void SetOverwriteTables(int v) { overwriteTables_ = v; }
  int GetAutoStructureUpdate() const { return autoStructureUpdate_; }
  void SetAutoStructureUpdate(int v) { autoStructureUpdate_ = v; }
  int GetHandleSelectedObjects() const { return handleSelectedObjects_; }
  void SetHandleSelectedObjects(int v) { handleSelectedObjects_ = v; }
  int GetCreateLogsEnabled() const { return createLogsEnabled_; }
  void SetCreateLogsEnabled(int v) { createLogsEnabled_ = v; }
  int GetCreateDiff() const { return createDiff_; }
  void SetCreateDiff(int v) { createDiff_ = v; }
  int GetCreateUndiff() const { return createUndiff_; }
  void SetCreateUndiff(int v) { createUndiff_ = v; }
  int GetBulkInsert() const { return bulkInsert_; }
  void SetBulkInsert(int v) { bulkInsert_ = v; }
  int GetQuant() const { return quant_; }
  void SetQuant(int v) { quant_ = v; }
  int GetHostValue() const { return hostValue_; }
  void SetHostValue(int v) { hostValue_ = v; }
  int GetChunkTable() const { return chunkTable_; }
  void SetChunkTable(int v) { chunkTable_ = v; }
  int GetCloseExistingConnections() const { return closeExistingConnections_; }
  void SetCloseExistingConnections(int v) { closeExistingConnections_ = v; }
  short GetCaseState() const { return caseState_; }
  void SetCaseState(short v) { caseState_ = v; }
  const std::u16string& GetGarbageSymbols() const { return garbageSymbols_; }
  void SetGarbageSymbols(const std::u16string& v) { garbageSymbols_ = v; }
  const std::u16string& GetGarbageReplace() const { return garbageReplace_; }
  void SetGarbageReplace(const std::u16string& v) { garbageReplace_ = v; }
  const std::u16string& GetHostText() const { return hostText_; }
  void SetHostText(const std::u16string& v) { hostText_ = v; }
  const std::u16string& GetVersion() const { return version_; }
  void SetVersion(const std::u16string& v) { version_ = v; }
  unsigned char GetMaxThreads() const { return maxThreads_; }
  void SetMaxThreads(unsigned char v) { maxThreads_ = v; }
  int GetMaxQuant() const { return maxQuant_; }
  void SetMaxQuant(int v) { maxQuant_ = v; }
  int GetThreadsCount() const { return threadsCount_; }
  void SetThreadsCount(int v) { threadsCount_ = v; }
  int GetChunkSize() const { return chunkSize_; }
  void SetChunkSize(int v) { chunkSize_ = v; }
  int GetWithTriggers() const { return withTriggers_; }
  void SetWithTriggers(int v) { withTriggers_ = v; }
  int GetWithBidirectional() const { return withBidirectional_; }
  void SetWithBidirectional(int v) { withBidirectional_ = v; }
  int GetUseHistoryCopyData() const { return useHistoryCopyData_; }
  void SetUseHistoryCopyData(int v) { useHistoryCopyData_ = v; }
  int GetUseTriggersOnlyMaster() const { return useTriggersOnlyMaster_; }
  void SetUseTriggersOnlyMaster(int v) { useTriggersOnlyMaster_ = v; }
  int GetBidirectionalSync() const { return bidirectionalSync_; }
  void SetBidirectionalSync(int v) { bidirectionalSync_ = v; }
  int GetCleanHistoryAfterUse() const { return cleanHistoryAfterUse_; }
  void SetCleanHistoryAfterUse(int v) { cleanHistoryAfterUse_ = v; }
  int GetModifiedTriggers() const { return modifiedTriggers_; }
  void SetModifiedTriggers(int v) { modifiedTriggers_ = v; }
  int GetSecondHostValue() const { return secondHostValue_; }
  void SetSecondHostValue(int v) { secondHostValue_ = v; }

  // Host-owned values, copied but never stored.
  PropertyMap* GetProperties() { return &properties_; }
  TextList* GetTextList() { return &textList_; }

 private:
  // Copies every option, text and host value except SchemaName, GarbageSymbols and
  // GarbageReplace (the part that ApplySettings takes over).
  void CopyJobOptions(const CQVDatabaseInfo& other);

  std::u16string schemaName_;
  int updating_ = 0;
  int overwriteDatabase_ = 0;
  int overwriteTables_ = 0;
  int autoStructureUpdate_ = 0;
  int handleSelectedObjects_ = 0;
  int createLogsEnabled_ = 0;
  int createDiff_ = 0;
  int createUndiff_ = 0;
  int bulkInsert_ = 1;
  int quant_ = 0;
  int hostValue_ = 0;
  int chunkTable_ = 1;
  int closeExistingConnections_ = 0;
  short caseState_ = 0;
  std::u16string garbageSymbols_;
  std::u16string garbageReplace_;
  std::u16string hostText_;
  std::u16string version_;
  unsigned char maxThreads_ = 1;
  int maxQuant_ = 100;
  int threadsCount_ = 16;
  int chunkSize_ = 30000;
  int withTriggers_ = 0;
  int withBidirectional_ = 0;
  int useHistoryCopyData_ = 1;
  int useTriggersOnlyMaster_ = 0;
  int bidirectionalSync_ = 0;
  int cleanHistoryAfterUse_ = 1;
  int modifiedTriggers_ = 0;
  int secondHostValue_ = 0;
  std::vector<std::unique_ptr<CQVTableInfo>> tables_;
  std::vector<std::unique_ptr<CQVQueryInfo>> queries_;
  PropertyMap properties_;
  TextList textList_;
};
