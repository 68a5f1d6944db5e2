// Abstract set of the tables of the selected database: a cursor over the table names that
// also creates, renames, empties and drops tables.
//
// Every operation is non-const and takes or returns plain pointers; results stay owned by
// the object that returns them unless said otherwise; the declaration order of the virtual
// operations is the host contract. core/database_connection.h states these conventions in full.
#pragma once

#include <string>

#include "base/qv_defs.h"

class CQVDatabaseConnection;
class CQVTableInfo;

class QV_EXPORT CQVTableSet {
 public:
  virtual ~CQVTableSet();

  // Lists the tables of the connection's current database; the connection is borrowed.
  virtual void Create(CQVDatabaseConnection* connection) = 0;
  // Name of the table under the cursor.
  virtual std::u16string GetTableName() = 0;
  virtual int AddTableEx(CQVTableInfo* table, int reread) = 0;
  // Drops the table under the cursor.
  virtual int RemoveTable(int reread) = 0;
  virtual int RemoveTable(const std::u16string& name, int reread) = 0;
  // Removes every row of the table. Base: returns 1 without doing anything.
  virtual int TruncateTable(const std::u16string& name);
  // Renames the table under the cursor.
  virtual int RenameTable(const std::u16string& newName, int reread) = 0;
  virtual int RenameTable(const std::u16string& oldName, const std::u16string& newName, int reread) = 0;
  virtual int GetEOF() = 0;
  virtual int MoveFirst() = 0;
  virtual int MoveNext() = 0;
  virtual int MovePrev() = 0;
  virtual int MoveTo(const std::u16string& name) = 0;
  virtual CQVDatabaseConnection* GetDatabaseConnection() = 0;
  // A table name as the engine stores it. Base: the name unchanged.
  virtual std::u16string PrepareTableName(const std::u16string& name);
  // Base: empty text.
  virtual std::u16string GetReserved1();
};
