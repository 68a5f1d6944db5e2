// Abstract live column of a live table.
//
// Every operation is non-const and takes or returns plain pointers; results stay owned by
// the object that returns them unless said otherwise; the declaration order of the virtual
// operations is the host contract. core/database_connection.h states these conventions in full.
#pragma once

#include <string>

#include "base/qv_defs.h"

class CQVDatabaseConnection;
class CQVFieldInfo;
class CQVTable;
class CQVTableSet;
class CQVVariant;

class QV_EXPORT CQVField {
 public:
  virtual ~CQVField();

  virtual void Create(CQVTable* table, const std::u16string& name) = 0;
  virtual std::u16string GetFieldName() = 0;
  virtual std::u16string GetSQLType() = 0;
  virtual long GetSQLLength() = 0;
  virtual long GetSQLScale() = 0;
  // The column default; owned by the column.
  virtual CQVVariant* GetDefault() = 0;
  virtual int GetNullable() = 0;
  virtual int GetAutoIncrement() = 0;
  virtual int GetUnsigned() = 0;
  // Base: empty text (the engine has no column collations).
  virtual std::u16string GetFieldCollation();
  virtual CQVFieldInfo* GetFieldInfo() = 0;
  virtual int SetFieldName(const std::u16string& name, int reread) = 0;
  virtual int SetDefault(CQVVariant* value, int reread) = 0;
  virtual int SetSQLType(const std::u16string& type, long length, long scale, int reread) = 0;
  virtual int SetSQLLength(long length, long scale, int reread) = 0;
  virtual int SetNullable(int nullable, int reread) = 0;
  // Base: returns 1 without changing anything.
  virtual int SetFieldCollation(const std::u16string& name, int reread);
  virtual int SetFieldInfo(CQVFieldInfo* field, int reread) = 0;
  virtual CQVDatabaseConnection* GetDatabaseConnection() = 0;
  virtual CQVTableSet* GetTableSet() = 0;
  virtual CQVTable* GetTable() = 0;
};
