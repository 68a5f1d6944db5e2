// An index description of the dump writer. Its primary-key, unique and full-text flags and
// its packed text are the ones the index clause is built from (BuildQuery).
#pragma once

#include <string>

#include "mysql/index_info.h"

class QV_EXPORT CQVMySQLDumpIndexInfo : public CQVMySQLIndexInfo {
 public:
  CQVMySQLDumpIndexInfo();
  // Stores the name with blanks trimmed.
  CQVMySQLDumpIndexInfo(const std::u16string& name, int primaryKey, int unique, int fullText,
                        const std::u16string& packed);
  // Takes every value of a MySQL (or dump) index description; its columns become dump index
  // columns.
  explicit CQVMySQLDumpIndexInfo(const CQVMySQLIndexInfo& other);
  CQVMySQLDumpIndexInfo(const CQVMySQLDumpIndexInfo& other);
  ~CQVMySQLDumpIndexInfo() override;

  DBTypes GetDBType() override;
  // 7 for a name longer than 64 characters; 4 when a column of the owning table that the
  // index holds is not selected (columns the table does not describe are passed over); 3 when
  // the name holds a character of the database's GarbageSymbols; else 0.
  QVTypeErrors GetCorrect() override;
  CQVObjectInfo* Clone(int selectedOnly) override;
  // The base column-set comparison, the other side a dump index, and equal flags and packed text.
  bool operator==(CQVObjectInfo& other) override;
  bool operator!=(CQVObjectInfo& other) override;

 private:
  void ConvertColumns();
};
