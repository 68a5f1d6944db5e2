// One part of a UNION query: the part's query description, owned, and whether it is joined
// to the parts before it with UNION ALL.
#pragma once

#include <memory>
#include <string>

#include "base/qv_defs.h"

class CQVQueryInfo;

class QV_EXPORT CQVQueryUnionInfo {
 public:
  CQVQueryUnionInfo();
  CQVQueryUnionInfo(std::unique_ptr<CQVQueryInfo> query, int all);
  // Deep: the part's query is copied through its Clone.
  CQVQueryUnionInfo(const CQVQueryUnionInfo& other);
  CQVQueryUnionInfo& operator=(const CQVQueryUnionInfo&) = delete;
  ~CQVQueryUnionInfo();

  CQVQueryInfo* GetQueryInfo() const { return query_.get(); }
  void SetQueryInfo(std::unique_ptr<CQVQueryInfo> query);
  // 1: the part is joined with UNION ALL.
  int GetAll() const { return all_; }
  void SetAll(int all) { all_ = all; }
  // Travels with the part; no code of this library reads it.
  const std::u16string& GetText() const { return text_; }
  void SetText(const std::u16string& text) { text_ = text; }

 private:
  std::unique_ptr<CQVQueryInfo> query_;
  int all_ = 0;
  std::u16string text_;
};
