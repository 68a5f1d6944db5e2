// An index of a PostgreSQL table (primary key, unique or plain) as the generic description
// holds it; the MySQL index descriptions are built from it.
#pragma once

#include "core/index_info.h"

class CQVPostgresIndexInfo : public CQVIndexInfo {
 public:
  CQVPostgresIndexInfo() = default;
  CQVPostgresIndexInfo(const CQVPostgresIndexInfo&) = default;

  CQVObjectInfo* Clone(int selectedOnly) override;
  int GetPrimaryKey() override { return primaryKey_; }
  int GetUnique() override { return unique_; }
  void SetPrimaryKey(int primaryKey) override { primaryKey_ = primaryKey; }
  void SetUnique(int unique) override { unique_ = unique; }

 private:
  int primaryKey_ = 0;
  int unique_ = 0;
};
