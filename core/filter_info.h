// Row filter of a table: a list of simple conditions on columns, or a free SQL text used
// instead of them when UseSQLQuery is set. The filter owns its conditions.
//
// The destructor is virtual and comes last in the virtual table, after the operations of
// the host contract, so engine filters are destroyed completely through this base.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/enums.h"
#include "core/filter_item_info.h"
#include "base/qv_defs.h"

class CQVSerializer;
class CQVClassFactory;

class QV_EXPORT CQVFilterInfo {
 public:
  CQVFilterInfo();
  // Copies SQLQuery and UseSQLQuery and a Clone of every condition, in order.
  CQVFilterInfo(const CQVFilterInfo& other);
  CQVFilterInfo& operator=(const CQVFilterInfo& other) = delete;

  virtual DBTypes GetDBType() = 0;
  // The engine's condition text.
  virtual std::u16string BuildQuery() = 0;
  // Writes "SQLQuery", "UseSQLQuery" and one section "Condition%d" per condition, from 1.
  virtual void Serialize(CQVSerializer* serializer);
  // Replaces the conditions by those read: one per child section, in order, each made by the
  // factory for this filter's kind.
  virtual void UnSerialize(CQVSerializer* serializer, CQVClassFactory* factory);
  virtual CQVFilterInfo* Clone() const = 0;
  virtual ~CQVFilterInfo();

  // Plain operations.
  const std::u16string& GetSQLQuery() const { return sqlQuery_; }
  void SetSQLQuery(const std::u16string& sqlQuery) { sqlQuery_ = sqlQuery; }
  int GetUseSQLQuery() const { return useSqlQuery_; }
  void SetUseSQLQuery(int useSqlQuery) { useSqlQuery_ = useSqlQuery; }
  int GetConditionCount() const { return static_cast<int>(conditions_.size()); }
  // The condition at a 0-based position, or null.
  CQVFilterItemInfo* GetCondition(int position);
  // Appends a condition; the filter takes ownership. A null condition is refused.
  void AddCondition(CQVFilterItemInfo* condition);
  // Deletes the condition at a 0-based position; a position out of range is refused.
  void RemoveCondition(int position);
  void ClearConditions();

 protected:
  // The conditions' BuildQuery texts in list order, each after the first preceded by " OR "
  // when its ConditionAdd is set and by " AND " otherwise. No parentheses are added.
  std::u16string JoinConditions();

  std::vector<std::unique_ptr<CQVFilterItemInfo>> conditions_;
  std::u16string sqlQuery_;
  int useSqlQuery_ = 0;
};
