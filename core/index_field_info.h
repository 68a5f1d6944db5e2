// One column of an index description: the column's name and the ID of the table column.
//
// Items are owned by their index description and deleted with it; there is no other way
// to free them. The destructor is virtual and comes last in the virtual table, after the
// operations of the host contract, so engine items are destroyed completely.
#pragma once

#include <string>

#include "core/enums.h"
#include "base/qv_defs.h"

class QV_EXPORT CQVIndexFieldInfo {
 public:
  CQVIndexFieldInfo();
  // The ID of the indexed table column; the name stays empty.
  explicit CQVIndexFieldInfo(const std::u16string& fieldId);
  CQVIndexFieldInfo(const CQVIndexFieldInfo& other);
  CQVIndexFieldInfo& operator=(const CQVIndexFieldInfo& other);

  virtual std::u16string GetFieldName();
  virtual CQVIndexFieldInfo* Clone();
  virtual DBTypes GetDBType();
  // The base item carries nothing beyond the column it stands for, which the index
  // comparison has already matched: items of the same kind are equal.
  virtual bool operator==(CQVIndexFieldInfo& other);
  virtual bool operator!=(CQVIndexFieldInfo& other);
  virtual ~CQVIndexFieldInfo();

  const std::u16string& GetFieldID() const { return fieldId_; }
  void SetFieldID(const std::u16string& fieldId) { fieldId_ = fieldId; }
  void SetFieldName(const std::u16string& fieldName) { fieldName_ = fieldName; }

 protected:
  std::u16string fieldName_;
  std::u16string fieldId_;
};
