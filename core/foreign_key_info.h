// Engine-neutral description of a foreign key: the referenced table (by name and ID) and the
// owned list of column pairs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/foreign_key_field_info.h"
#include "core/object_info.h"

class CQVTableInfo;

class QV_EXPORT CQVForeignKeyInfo : public CQVObjectInfo {
 public:
  CQVForeignKeyInfo();
  // Copies the base values (the ID included), the referenced table's name and ID and a
  // Clone of every pair, in order; the copy has no owning table.
  CQVForeignKeyInfo(const CQVForeignKeyInfo& other);
  CQVForeignKeyInfo& operator=(const CQVForeignKeyInfo& other) = delete;
  ~CQVForeignKeyInfo() override;

  // Two foreign keys are never equal unless an engine says otherwise.
  bool operator==(CQVObjectInfo& other) override;
  bool operator!=(CQVObjectInfo& other) override;

  virtual CQVTableInfo* GetTableInfo();
  virtual void SetTableInfo(CQVTableInfo* table);
  // Looks up the referenced table by name in the owner's database description and takes its
  // ID; then fills each pair's column ID and referenced column ID from the columns named by
  // the pair. Stops at the first name not found; does nothing without owner or database.
  virtual void UpdateIDs();
  virtual std::u16string GetReferencedTableID();
  virtual void SetReferencedTableName(const std::u16string& name);
  virtual void SetReferencedTableID(const std::u16string& id);
  // The pair at a 0-based position, or null.
  virtual CQVForeignKeyFieldInfo* GetForeignKeyField(int position);
  // The pair for the owner's column of that name; null without owner or column.
  virtual CQVForeignKeyFieldInfo* GetForeignKeyFieldByName(const std::u16string& name);
  // The pair whose column ID equals the ID exactly; null for an empty ID.
  virtual CQVForeignKeyFieldInfo* GetForeignKeyFieldByID(const std::u16string& id);
  virtual ForeignActions GetActionUpdate() = 0;
  virtual ForeignActions GetActionDelete() = 0;
  virtual void SetActionUpdate(ForeignActions action) = 0;
  virtual void SetActionDelete(ForeignActions action) = 0;

  // Plain operations.
  const std::u16string& GetReferencedTableName() const { return referencedTableName_; }
  int GetForeignKeyFieldCount() const { return static_cast<int>(fields_.size()); }
  // Appends a pair; the key takes ownership. A null pair is refused.
  void AddForeignKeyField(CQVForeignKeyFieldInfo* pair);
  // Deletes the pair at a 0-based position; a position out of range is refused.
  void RemoveForeignKeyField(int position);
  void ClearForeignKeyFields();
  // True when selected tables of the owner's database reference each other in a circle
  // through this key: following selected foreign keys from the referenced table leads back
  // to the owner. A key on its own table is no cycle. False without owner or database.
  bool HasReferenceCycle();

 protected:
  CQVTableInfo* table_ = nullptr;  // not owned
  std::u16string referencedTableName_;
  std::u16string referencedTableId_;
  std::vector<std::unique_ptr<CQVForeignKeyFieldInfo>> fields_;
};
