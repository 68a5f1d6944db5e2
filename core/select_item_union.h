// A union member of a parsed query tree (kind 8): a node that owns the query description of
// the member SELECT.
#pragma once

#include <memory>

#include "core/select_item.h"

class CQVQueryInfo;

class QV_EXPORT SelectItemUnion : public SelectItem {
 public:
  // Kind 8, no query.
  SelectItemUnion();
  // Deep: the query is copied through its Clone.
  SelectItemUnion(const SelectItemUnion& other);
  SelectItemUnion& operator=(const SelectItemUnion& other);
  ~SelectItemUnion() override;

  SelectItem* Clone() override;

  CQVQueryInfo* GetQueryInfo() const { return query_.get(); }
  // Takes ownership; the previous query is deleted.
  void SetQueryInfo(std::unique_ptr<CQVQueryInfo> query);

 private:
  std::unique_ptr<CQVQueryInfo> query_;
};
