// Abstract live index of a live table.
//
// Every operation is non-const and takes or returns plain pointers; results stay owned by
// the object that returns them unless said otherwise; the declaration order of the virtual
// operations is the host contract. core/database_connection.h states these conventions in full.
#pragma once

#include <string>

#include "base/qv_defs.h"

class CQVDatabaseConnection;
class CQVIndexFieldInfo;
class CQVIndexInfo;
class CQVTable;
class CQVTableSet;

class QV_EXPORT CQVIndex {
 public:
  virtual ~CQVIndex();

  virtual std::u16string GetIndexName() = 0;
  virtual int GetPrimaryKey() = 0;
  virtual int GetUnique() = 0;
  virtual int GetFieldCount() = 0;
  virtual CQVIndexFieldInfo* GetField(int position) = 0;
  virtual CQVIndexInfo* GetIndexInfo() = 0;
  virtual int SetIndexName(const std::u16string& name, int reread) = 0;
  virtual int SetPrimaryKey(int primaryKey, int reread) = 0;
  virtual int SetUnique(int unique, int reread) = 0;
  virtual CQVDatabaseConnection* GetDatabaseConnection() = 0;
  virtual CQVTableSet* GetTableSet() = 0;
  virtual CQVTable* GetTable() = 0;
};
