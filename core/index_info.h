// Engine-neutral description of an index: its columns refer to the owning table's columns
// by ID. The index owns its column items and deletes them with itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/index_field_info.h"
#include "core/object_info.h"

class CQVTableInfo;

class QV_EXPORT CQVIndexInfo : public CQVObjectInfo {
 public:
  CQVIndexInfo();
  // Copies the base values (the ID included) and a Clone of every item, in order; the copy
  // has no owning table.
  CQVIndexInfo(const CQVIndexInfo& other);
  CQVIndexInfo& operator=(const CQVIndexInfo& other) = delete;
  ~CQVIndexInfo() override;

  // Stores the flag, then gives the owning table the selection notice.
  void SetSelected(int selected) override;
  // Compares the column sets of two indexes by column name (names, flags and order of the
  // columns are not compared). An index without an owning table counts as equal.
  bool operator==(CQVObjectInfo& other) override;
  bool operator!=(CQVObjectInfo& other) override;

  virtual CQVTableInfo* GetTableInfo();
  virtual void SetTableInfo(CQVTableInfo* table);
  // Copies into each item, in order, the ID of the owner's column named as the item; stops at
  // the first name the owner does not know. Does nothing without an owner.
  virtual void UpdateFieldIDs();
  // The item at a 0-based position, or null.
  virtual CQVIndexFieldInfo* GetIndexField(int position);
  // The item for the owner's column of that name; null without owner or column.
  virtual CQVIndexFieldInfo* GetIndexFieldByName(const std::u16string& name);
  // The item whose column ID equals the ID exactly; null for an empty ID.
  virtual CQVIndexFieldInfo* GetIndexFieldByID(const std::u16string& id);
  virtual int GetPrimaryKey() = 0;
  virtual int GetUnique() = 0;
  virtual void SetPrimaryKey(int primaryKey) = 0;
  virtual void SetUnique(int unique) = 0;

  // Plain list operations.
  int GetIndexFieldCount() const { return static_cast<int>(fields_.size()); }
  // Appends an item; the index takes ownership. A null item is refused.
  void AddIndexField(CQVIndexFieldInfo* item);
  // Deletes the item at a 0-based position; a position out of range is refused.
  void RemoveIndexField(int position);
  void ClearIndexFields();

 protected:
  CQVTableInfo* table_ = nullptr;  // not owned
  std::vector<std::unique_ptr<CQVIndexFieldInfo>> fields_;
};
