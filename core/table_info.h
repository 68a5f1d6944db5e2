// Engine-neutral description of one table: its columns, indexes and foreign keys, an
// optional row filter, and the transfer options chosen for it (what to create, copy,
// overwrite, alter and synchronise). The options are kept consistent with each other and
// with the selection of the table's parts.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/enums.h"
#include "core/source_info.h"

class CQVDatabaseInfo;
class CQVFieldInfo;
class CQVIndexInfo;
class CQVForeignKeyInfo;
class CQVFilterInfo;
class CQVSourceFildInfo;

class QV_EXPORT CQVTableInfo : public CQVSourceInfo {
 public:
  CQVTableInfo();
  // With selectedOnly set only the selected columns, indexes and foreign keys are copied.
  // The copy keeps the ID, has no database and takes the source's filter through SetFilter.
  CQVTableInfo(const CQVTableInfo& other, int selectedOnly = 0);
  CQVTableInfo& operator=(const CQVTableInfo&) = delete;
  ~CQVTableInfo() override;

  // Overrides of the description base.
  void SetSelected(int selected) override;
  void Serialize(CQVSerializer* serializer) override;
  void UnSerialize(CQVSerializer* serializer, CQVClassFactory* factory) override;
  CQVObjectInfo* Clone(int selectedOnly) override;
  bool operator==(CQVObjectInfo& other) override;
  bool operator!=(CQVObjectInfo& other) override;
  CQVSourceFildInfo* GetFieldByID(const std::u16string& id) override;
  CQVSourceFildInfo* GetFieldByName(const std::u16string& name) override;
  CQVSourceFildInfo* GetFieldBySrcName(const std::u16string& name) override;
  QVTypeErrors GetCorrectAll(int requireAllFields) override;

  // The order of the virtual operations below is the host contract; do not reorder.
  // Notice from a column, index or foreign key whose selection changed.
  virtual void OnSelectionChanged(int selected);
  virtual CQVIndexInfo* GetPrimaryKeyIndex();
  virtual int GetCopyStructure();
  virtual int GetCopyIndexes();
  virtual int GetCopyForeignKeys();
  virtual int GetCopyData();
  virtual int GetSyncInsert();
  virtual int GetSyncUpdate();
  virtual int GetSyncDrop();
  virtual int GetOverwriteTable();
  virtual int GetTruncateTable();
  virtual int GetModifyFields();
  virtual int GetModifyIndexes();
  virtual int GetModifyForeignKeys();
  virtual CQVDatabaseInfo* GetDatabaseInfo();
  virtual void SetCopyStructure(int v);
  virtual void SetCopyIndexes(int v);
  virtual void SetCopyForeignKeys(int v);
  virtual void SetCopyData(int v);
  virtual void SetSyncInsert(int v);
  virtual void SetSyncUpdate(int v);
  virtual void SetSyncDrop(int v);
  virtual void SetOverwriteTable(int v);
  virtual void SetTruncateTable(int v);
  virtual void SetModifyFields(int v);
  virtual void SetModifyIndexes(int v);
  virtual void SetModifyForeignKeys(int v);
  virtual void SetDatabaseInfo(CQVDatabaseInfo* database);
  // Lays saved settings (other) over this table, freshly read from a server.
  virtual void Configure(CQVTableInfo* other, DBTypes kind);
  virtual std::u16string GetTableType();
  virtual std::u16string GetCharSet();
  virtual std::u16string GetExtraOption();
  virtual void SetExtraOption(const std::u16string& option);
  virtual void SetTableType(const std::u16string& type);
  virtual void SetCharSet(const std::u16string& charSet);
  virtual void SetCollation(const std::u16string& collation);
  virtual std::u16string GetCollation();
  // Builds this table from a table of another engine; the base does nothing.
  virtual void ConvertCustomStructure(CQVTableInfo* other);

  // The row filter, owned; null when there is none.
  CQVFilterInfo* GetFilter() const { return filter_.get(); }
  // Keeps a copy of the filter without the conditions on columns this table does not have;
  // a copy left without conditions and without SQL text is dropped. Null clears the filter.
  void SetFilter(const CQVFilterInfo* filter);
  // First unique index (cached), or null.
  CQVIndexInfo* GetKeyIndex();
  void UpdateAllIDs();
  CQVIndexInfo* GetIndexBySrcName(const std::u16string& name) const;
  CQVForeignKeyInfo* GetForeignKeyBySrcName(const std::u16string& name) const;
  // The name under which a connection addresses the table: SrcName for the source side
  // (RoleSource), Name for any other role.
  std::u16string GetNameForRole(int role);

  // Columns, indexes and foreign keys, owned, in table order. Adding takes ownership and
  // makes this table the part's owner; detaching hands the part back without an owner.
  int GetFieldCount() const { return static_cast<int>(fields_.size()); }
  CQVFieldInfo* GetField(int position) const;
  CQVFieldInfo* AddField(std::unique_ptr<CQVFieldInfo> field);
  CQVFieldInfo* InsertField(int position, std::unique_ptr<CQVFieldInfo> field);
  std::unique_ptr<CQVFieldInfo> DetachField(int position);
  void RemoveField(int position);

  int GetIndexCount() const { return static_cast<int>(indexes_.size()); }
  CQVIndexInfo* GetIndex(int position) const;
  CQVIndexInfo* AddIndex(std::unique_ptr<CQVIndexInfo> index);
  std::unique_ptr<CQVIndexInfo> DetachIndex(int position);
  void RemoveIndex(int position);

  int GetForeignKeyCount() const { return static_cast<int>(foreignKeys_.size()); }
  CQVForeignKeyInfo* GetForeignKey(int position) const;
  CQVForeignKeyInfo* AddForeignKey(std::unique_ptr<CQVForeignKeyInfo> foreignKey);
  std::unique_ptr<CQVForeignKeyInfo> DetachForeignKey(int position);
  void RemoveForeignKey(int position);

  // Deletes every column, index and foreign key.
  void ClearAll();
  // Makes this table the owner of every part (parts read by UnSerialize have none).
  void LinkParts();

  // Carried for the description's users; the description itself never takes it.
  std::recursive_mutex& GetLock() { return lock_; }

 private:
  class UpdatingScope;
  void TellDatabase();
  int DatabaseOverwrites() const;
  void SetOwnSelected(int selected);

  int updating_ = 0;
  CQVIndexInfo* keyIndex_ = nullptr;
  int keyIndexStale_ = 1;
  CQVDatabaseInfo* database_ = nullptr;
  std::unique_ptr<CQVFilterInfo> filter_;
  int copyStructure_ = 1;
  int copyIndexes_ = 1;
  int copyForeignKeys_ = 1;
  int copyData_ = 1;
  int overwriteTable_ = 0;
  int truncateTable_ = 0;
  int modifyFields_ = 0;
  int modifyIndexes_ = 0;
  int modifyForeignKeys_ = 0;
  int syncInsert_ = 1;
  int syncUpdate_ = 1;
  int syncDrop_ = 1;
  std::recursive_mutex lock_;
  std::vector<std::unique_ptr<CQVFieldInfo>> fields_;
  std::vector<std::unique_ptr<CQVIndexInfo>> indexes_;
  std::vector<std::unique_ptr<CQVForeignKeyInfo>> foreignKeys_;
};
