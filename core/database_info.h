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
  int GetTableCount() const { return static_cast<int>(m_Tables.size()); }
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
  int GetQueryCount() const { return static_cast<int>(m_Queries.size()); }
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

  const std::u16string& GetSchemaName() const { return m_SchemaName; }
  void SetSchemaName(const std::u16string& v) { m_SchemaName = v; }
  int GetOverwriteDatabase() const { return m_OverwriteDatabase; }
  void SetOverwriteDatabase(int v) { m_OverwriteDatabase = v; }
  int GetOverwriteTables() const { return m_OverwriteTables; }
  void SetOverwriteTables(int v) { m_OverwriteTables = v; }
  int GetAutoStructureUpdate() const { return m_AutoStructureUpdate; }
  void SetAutoStructureUpdate(int v) { m_AutoStructureUpdate = v; }
  int GetHandleSelectedObjects() const { return m_HandleSelectedObjects; }
  void SetHandleSelectedObjects(int v) { m_HandleSelectedObjects = v; }
  int GetCreateLogsEnabled() const { return m_CreateLogsEnabled; }
  void SetCreateLogsEnabled(int v) { m_CreateLogsEnabled = v; }
  int GetCreateDiff() const { return m_CreateDiff; }
  void SetCreateDiff(int v) { m_CreateDiff = v; }
  int GetCreateUndiff() const { return m_CreateUndiff; }
  void SetCreateUndiff(int v) { m_CreateUndiff = v; }
  int GetBulkInsert() const { return m_BulkInsert; }
  void SetBulkInsert(int v) { m_BulkInsert = v; }
  int GetQuant() const { return m_Quant; }
  void SetQuant(int v) { m_Quant = v; }
  int GetHostValue() const { return m_HostValue; }
  void SetHostValue(int v) { m_HostValue = v; }
  int GetChunkTable() const { return m_ChunkTable; }
  void SetChunkTable(int v) { m_ChunkTable = v; }
  int GetCloseExistingConnections() const { return m_CloseExistingConnections; }
  void SetCloseExistingConnections(int v) { m_CloseExistingConnections = v; }
  short GetCaseState() const { return m_CaseState; }
  void SetCaseState(short v) { m_CaseState = v; }
  const std::u16string& GetGarbageSymbols() const { return m_GarbageSymbols; }
  void SetGarbageSymbols(const std::u16string& v) { m_GarbageSymbols = v; }
  const std::u16string& GetGarbageReplace() const { return m_GarbageReplace; }
  void SetGarbageReplace(const std::u16string& v) { m_GarbageReplace = v; }
  const std::u16string& GetHostText() const { return m_HostText; }
  void SetHostText(const std::u16string& v) { m_HostText = v; }
  const std::u16string& GetVersion() const { return m_Version; }
  void SetVersion(const std::u16string& v) { m_Version = v; }
  unsigned char GetMaxThreads() const { return m_MaxThreads; }
  void SetMaxThreads(unsigned char v) { m_MaxThreads = v; }
  int GetMaxQuant() const { return m_MaxQuant; }
  void SetMaxQuant(int v) { m_MaxQuant = v; }
  int GetThreadsCount() const { return m_ThreadsCount; }
  void SetThreadsCount(int v) { m_ThreadsCount = v; }
  int GetChunkSize() const { return m_ChunkSize; }
  void SetChunkSize(int v) { m_ChunkSize = v; }
  int GetWithTriggers() const { return m_WithTriggers; }
  void SetWithTriggers(int v) { m_WithTriggers = v; }
  int GetWithBidirectional() const { return m_WithBidirectional; }
  void SetWithBidirectional(int v) { m_WithBidirectional = v; }
  int GetUseHistoryCopyData() const { return m_UseHistoryCopyData; }
  void SetUseHistoryCopyData(int v) { m_UseHistoryCopyData = v; }
  int GetUseTriggersOnlyMaster() const { return m_UseTriggersOnlyMaster; }
  void SetUseTriggersOnlyMaster(int v) { m_UseTriggersOnlyMaster = v; }
  int GetBidirectionalSync() const { return m_BidirectionalSync; }
  void SetBidirectionalSync(int v) { m_BidirectionalSync = v; }
  int GetCleanHistoryAfterUse() const { return m_CleanHistoryAfterUse; }
  void SetCleanHistoryAfterUse(int v) { m_CleanHistoryAfterUse = v; }
  int GetModifiedTriggers() const { return m_ModifiedTriggers; }
  void SetModifiedTriggers(int v) { m_ModifiedTriggers = v; }
  int GetSecondHostValue() const { return m_SecondHostValue; }
  void SetSecondHostValue(int v) { m_SecondHostValue = v; }

  // Host-owned values, copied but never stored.
  PropertyMap* GetProperties() { return &m_Properties; }
  TextList* GetTextList() { return &m_TextList; }

 private:
  // Copies every option, text and host value except SchemaName, GarbageSymbols and
  // GarbageReplace (the part that ApplySettings takes over).
  void CopyJobOptions(const CQVDatabaseInfo& other);

  std::u16string m_SchemaName;
  int m_Updating = 0;
  int m_OverwriteDatabase = 0;
  int m_OverwriteTables = 0;
  int m_AutoStructureUpdate = 0;
  int m_HandleSelectedObjects = 0;
  int m_CreateLogsEnabled = 0;
  int m_CreateDiff = 0;
  int m_CreateUndiff = 0;
  int m_BulkInsert = 1;
  int m_Quant = 0;
  int m_HostValue = 0;
  int m_ChunkTable = 1;
  int m_CloseExistingConnections = 0;
  short m_CaseState = 0;
  std::u16string m_GarbageSymbols;
  std::u16string m_GarbageReplace;
  std::u16string m_HostText;
  std::u16string m_Version;
  unsigned char m_MaxThreads = 1;
  int m_MaxQuant = 100;
  int m_ThreadsCount = 16;
  int m_ChunkSize = 30000;
  int m_WithTriggers = 0;
  int m_WithBidirectional = 0;
  int m_UseHistoryCopyData = 1;
  int m_UseTriggersOnlyMaster = 0;
  int m_BidirectionalSync = 0;
  int m_CleanHistoryAfterUse = 1;
  int m_ModifiedTriggers = 0;
  int m_SecondHostValue = 0;
  std::vector<std::unique_ptr<CQVTableInfo>> m_Tables;
  std::vector<std::unique_ptr<CQVQueryInfo>> m_Queries;
  PropertyMap m_Properties;
  TextList m_TextList;
};
