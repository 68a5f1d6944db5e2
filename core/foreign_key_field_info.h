// One column pair of a foreign-key description: the column and the referenced column, each
// by ID and by name. Owned by its foreign-key description.
#pragma once

#include <string>

#include "core/enums.h"
#include "base/qv_defs.h"

class QV_EXPORT CQVForeignKeyFieldInfo {
 public:
  CQVForeignKeyFieldInfo();
  CQVForeignKeyFieldInfo(const CQVForeignKeyFieldInfo& other);
  CQVForeignKeyFieldInfo(const std::u16string& fieldId, const std::u16string& referencedFieldId);
  CQVForeignKeyFieldInfo& operator=(const CQVForeignKeyFieldInfo& other);

  virtual ~CQVForeignKeyFieldInfo();
  virtual CQVForeignKeyFieldInfo* Clone();
  virtual DBTypes GetDBType();
  // Equal when both column IDs and both referenced column IDs are equal (exact comparison).
  virtual bool operator==(CQVForeignKeyFieldInfo& other);
  virtual bool operator!=(CQVForeignKeyFieldInfo& other);

  const std::u16string& GetFieldID() const { return fieldId_; }
  void SetFieldID(const std::u16string& id) { fieldId_ = id; }
  const std::u16string& GetReferencedFieldID() const { return referencedFieldId_; }
  void SetReferencedFieldID(const std::u16string& id) { referencedFieldId_ = id; }
  const std::u16string& GetFieldName() const { return fieldName_; }
  void SetFieldName(const std::u16string& name) { fieldName_ = name; }
  const std::u16string& GetReferencedFieldName() const { return referencedFieldName_; }
  void SetReferencedFieldName(const std::u16string& name) { referencedFieldName_ = name; }

 protected:
  std::u16string fieldId_;
  std::u16string referencedFieldId_;
  std::u16string fieldName_;
  std::u16string referencedFieldName_;
};
