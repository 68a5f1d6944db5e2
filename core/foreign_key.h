// Abstract live foreign key of a live table.
//
// Every operation is non-const and takes or returns plain pointers; results stay owned by
// the object that returns them unless said otherwise; the declaration order of the virtual
// operations is the host contract. core/database_connection.h states these conventions in full.
#pragma once

#include <string>

#include "core/enums.h"
#include "base/qv_defs.h"

class CQVDatabaseConnection;
class CQVForeignKeyFieldInfo;
class CQVForeignKeyInfo;
class CQVTable;
class CQVTableSet;

class QV_EXPORT CQVForeignKey {
 public:
  virtual ~CQVForeignKey();

  virtual std::u16string GetForeignKeyName() = 0;
  virtual int SetForeignKeyName(const std::u16string& name, int reread) = 0;
  virtual ForeignActions GetActionUpdate() = 0;
  virtual ForeignActions GetActionDelete() = 0;
  virtual int SetActionUpdate(ForeignActions action, int reread) = 0;
  virtual int SetActionDelete(ForeignActions action, int reread) = 0;
  // Number of column pairs.
  virtual int GetFieldCount() = 0;
  virtual CQVForeignKeyFieldInfo* GetForeignKeyFieldInfo(int position) = 0;
  virtual CQVForeignKeyInfo* GetForeignKeyInfo() = 0;
  virtual CQVDatabaseConnection* GetDatabaseConnection() = 0;
  virtual CQVTableSet* GetTableSet() = 0;
  virtual CQVTable* GetTable() = 0;
};
