// Abstract live connection of an engine, as the host drives it.
//
// Conventions shared by every engine interface in core/ (database_connection.h, table_set.h,
// table.h, field.h, index.h, foreign_key.h, recordset.h, recordset_query.h, command.h, query.h,
// function.h):
// - The order of the virtual operations is the host contract: with g++ the vtable follows
//   declaration order. Never reorder, insert or remove a virtual operation.
// - Every operation is non-const, getters included: live engines run statements, move
//   cursors and re-read their state behind most of them, so const would not hold.
// - Descriptions, values and engine objects are passed and returned as plain pointers;
//   unless an operation says "new" (the caller owns the result), results stay owned by the
//   object that returns them.
// - Text arguments are const std::u16string&, text results std::u16string by value.
// - An int result is a success flag (non-zero on success) unless a count or flag is named.
//   Failures throw CQVMySQLException (caught by hosts as CQVException).
// - A trailing int `reread`: the change is always made; when non-zero the live object
//   afterwards reads its state back from the server.
// - Operations named ...Reserved... belong to the host; the engine gives them no meaning and
//   nothing in the engine calls them. They keep their slots and their base behaviour.
#pragma once

#include <string>

#include "core/enums.h"
#include "base/qv_defs.h"

class CQVDatabaseConnectionInfo;
class CQVDatabaseInfo;
class CQVFieldInfo;
class CQVFilterInfo;
class CQVIndexFieldInfo;
class CQVIndexInfo;
class CQVTableInfo;

class QV_EXPORT CQVDatabaseConnection {
 public:
  virtual ~CQVDatabaseConnection();

  // Rows of the table the description names (its source name for RoleSource, else its
  // name), restricted by the filter when one is given (may be null). Base: 0.
  virtual long GetRecordsCountTable(CQVTableInfo* table, DBRoles role, CQVFilterInfo* filter);
  // The characters object names may not contain.
  virtual std::u16string GetSpecialSymbols() = 0;
  virtual void SelectDB(const std::u16string& name) = 0;
  virtual void NewDB(const std::u16string& name) = 0;
  // Base: does nothing.
  virtual void SetReserved1(const std::u16string& text);
  virtual void DeleteDB(const std::u16string& name, int flag) = 0;
  // Base: does nothing.
  virtual void SetReserved2(const std::u16string& text);
  // Non-zero when the database exists.
  virtual int ExistDB(const std::u16string& name) = 0;
  // Base: returns 1.
  virtual int ApplyReserved1(const std::u16string& text);
  // Description of the current database; owned by the connection until the next call.
  virtual CQVDatabaseInfo* GetDatabaseInfo(int withViews, int namesOnly) = 0;
  // The settings the connection uses; owned by the connection.
  virtual CQVDatabaseConnectionInfo* GetDatabaseConnectionInfo() = 0;
  virtual std::u16string GetConnectionString() = 0;
  // Base: empty text.
  virtual std::u16string GetReserved1();
  // Base: returns 1.
  virtual int ApplyReserved2(const std::u16string& text);

  // Descriptions of the change-tracking table and its parts; each result is new and owned
  // by the caller. Base: null (the engine does not track changes).
  virtual CQVTableInfo* CreateHistoryStoreTableInfo();
  virtual CQVFieldInfo* CreateRecordStateFieldInfo();
  virtual CQVFieldInfo* CreateTimeMarkFieldInfo();
  virtual CQVFieldInfo* CreateTableNameFieldInfo();
  virtual CQVFieldInfo* CreatePrimaryKeySrcDataFieldInfo();
  virtual CQVFieldInfo* CreatePrimaryKeyDestDataFieldInfo();
  virtual CQVIndexInfo* CreatePrimaryKeyIndexInfo();
  virtual CQVIndexFieldInfo* CreateIndexFieldInfo();

  // Connects with the given settings (the engine's own settings class).
  virtual void Create(CQVDatabaseConnectionInfo* settings) = 0;
};
