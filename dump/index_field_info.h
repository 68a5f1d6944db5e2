// One column of a dump index description: sort order, NULL mark and prefix length.
#pragma once

#include "mysql/index_field_info.h"

class QV_EXPORT CQVMySQLDumpIndexFieldInfo : public CQVMySQLIndexFieldInfo {
 public:
  CQVMySQLDumpIndexFieldInfo();
  CQVMySQLDumpIndexFieldInfo(const std::u16string& fieldId, int order, int nullable, int subPart);
  explicit CQVMySQLDumpIndexFieldInfo(const CQVMySQLIndexFieldInfo& other);
  CQVMySQLDumpIndexFieldInfo(const CQVMySQLDumpIndexFieldInfo& other);
  ~CQVMySQLDumpIndexFieldInfo() override;

  CQVIndexFieldInfo* Clone() override;
  DBTypes GetDBType() override;
  // Equal to another dump index column with the same order, NULL mark and prefix length.
  bool operator==(CQVIndexFieldInfo& other) override;
  bool operator!=(CQVIndexFieldInfo& other) override;
};
