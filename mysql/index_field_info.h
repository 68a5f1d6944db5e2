// One column of a MySQL index description: sort order, whether the column accepts NULL, and
// the length of an index prefix.
#pragma once

#include <string>

#include "core/index_field_info.h"

class QV_EXPORT CQVMySQLIndexFieldInfo : public CQVIndexFieldInfo {
 public:
  CQVMySQLIndexFieldInfo();
  // The text is the ID of the indexed table column; the column name stays empty.
  CQVMySQLIndexFieldInfo(const std::u16string& fieldId, int order, int nullable, int subPart);
  CQVMySQLIndexFieldInfo(const CQVMySQLIndexFieldInfo& other);
  CQVMySQLIndexFieldInfo& operator=(const CQVMySQLIndexFieldInfo& other);
  ~CQVMySQLIndexFieldInfo() override;

  CQVIndexFieldInfo* Clone() override;
  DBTypes GetDBType() override;
  // Equal when order, NULLable and sub-part are equal; the column name is not compared. An
  // item of another class is never equal.
  bool operator==(CQVIndexFieldInfo& other) override;
  bool operator!=(CQVIndexFieldInfo& other) override;

  // Non-zero: ascending (" ASC"); zero: descending (" DESC").
  int GetOrder() const { return order_; }
  void SetOrder(int order) { order_ = order; }
  int GetNULLable() const { return nullable_; }
  void SetNULLable(int nullable) { nullable_ = nullable; }
  // Length of the index prefix; 0 for the whole column.
  int GetSubPart() const { return subPart_; }
  void SetSubPart(int subPart) { subPart_ = subPart; }

 protected:
  int order_ = 1;
  int nullable_ = 0;
  int subPart_ = 0;
};
