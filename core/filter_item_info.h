// One condition of a row filter: a column (by source name), a comparison code, how it joins
// the conditions before it, and the value compared with.
//
// Comparison codes: 0 equal, 1 not equal, 2 less, 3 less or equal, 4 greater, 5 greater or
// equal. With a NULL value engines test IS NULL for 0 and IS NOT NULL for any other code.
// The destructor is virtual and comes last in the virtual table, after the operations of
// the host contract, so engine conditions are destroyed completely through this base.
#pragma once

#include <string>

#include "base/qv_defs.h"
#include "core/variant.h"

class CQVSerializer;

class QV_EXPORT CQVFilterItemInfo {
 public:
  // No column, code 0, joined with AND, a NULL value.
  CQVFilterItemInfo();
  // Copies every member, the value's auxiliary block included.
  CQVFilterItemInfo(const CQVFilterItemInfo& other);
  CQVFilterItemInfo& operator=(const CQVFilterItemInfo& other);

  // The engine's text of this condition.
  virtual std::u16string BuildQuery() = 0;
  // Writes "FieldID", "Condition", "ConditionAdd" and the section "Value".
  virtual void Serialize(CQVSerializer* serializer);
  virtual void UnSerialize(CQVSerializer* serializer);
  virtual CQVFilterItemInfo* Clone() const = 0;
  virtual ~CQVFilterItemInfo();

  // The source name of the column tested.
  const std::u16string& GetFieldID() const { return fieldId_; }
  void SetFieldID(const std::u16string& fieldId) { fieldId_ = fieldId; }
  int GetCondition() const { return condition_; }
  void SetCondition(int condition) { condition_ = condition; }
  // 0 joins with AND, anything else with OR.
  int GetConditionAdd() const { return conditionAdd_; }
  void SetConditionAdd(int conditionAdd) { conditionAdd_ = conditionAdd; }
  CQVVariant* GetValue() { return &value_; }
  const CQVVariant* GetValue() const { return &value_; }
  void SetValue(const CQVVariant& value) { value_ = value; }
  // A value of the host's own; copied, never stored.
  int GetHostValue() const { return hostValue_; }
  void SetHostValue(int hostValue) { hostValue_ = hostValue; }

 protected:
  std::u16string fieldId_;
  int condition_ = 0;
  int conditionAdd_ = 0;
  CQVVariant value_;
  int hostValue_ = 0;
};
