// A sub-query of a parsed query tree (kind 6): a node that owns the query description of the
// nested SELECT.
#pragma once

#include <memory>

#include "core/select_item.h"

class CQVQueryInfo;

class QV_EXPORT SelectItemSubQuery : public SelectItem {
 public:
  // Kind 6, no query.
  SelectItemSubQuery();
  // Deep: the query is copied through its Clone.
  SelectItemSubQuery(const SelectItemSubQuery& other);
  SelectItemSubQuery& operator=(const SelectItemSubQuery& other);
  ~SelectItemSubQuery() override;

  SelectItem* Clone() override;

  CQVQueryInfo* GetQueryInfo() const { return query_.get(); }
  // Takes ownership; the previous query is deleted.
  void SetQueryInfo(std::unique_ptr<CQVQueryInfo> query);

 private:
  std::unique_ptr<CQVQueryInfo> query_;
};
