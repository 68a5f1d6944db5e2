// An index of a SQLite table (primary key, unique or plain) as the generic description holds
// it; the MySQL index descriptions are built from it.
#pragma once

#include <set>
#include <string>

#include "core/index_info.h"

class CQVSqliteIndexInfo : public CQVIndexInfo {
 public:
  CQVSqliteIndexInfo() = default;
  CQVSqliteIndexInfo(const CQVSqliteIndexInfo&) = default;

  CQVObjectInfo* Clone(int selectedOnly) override;
  int GetPrimaryKey() override { return primaryKey_; }
  int GetUnique() override { return unique_; }
  void SetPrimaryKey(int primaryKey) override { primaryKey_ = primaryKey; }
  void SetUnique(int unique) override { unique_ = unique; }
  // Columns (by ID) the index sorts in descending order.
  void SetDescending(const std::u16string& columnId, bool descending) {
    if (descending)
      descending_.insert(columnId);
    else
      descending_.erase(columnId);
  }
  bool IsDescending(const std::u16string& columnId) const { return descending_.count(columnId) > 0; }

 private:
  int primaryKey_ = 0;
  int unique_ = 0;
  std::set<std::u16string> descending_;
};
