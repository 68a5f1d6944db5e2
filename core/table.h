// Abstract live table: its columns, indexes and foreign keys, the changes to them, and the
// change-tracking triggers.
//
// Every operation is non-const and takes or returns plain pointers; results stay owned by
// the object that returns them unless said otherwise; the declaration order of the virtual
// operations is the host contract. core/database_connection.h states these conventions in full.
#pragma once

#include <string>

#include "base/qv_defs.h"

class CQVDatabaseConnection;
class CQVField;
class CQVFieldInfo;
class CQVForeignKey;
class CQVForeignKeyInfo;
class CQVIndex;
class CQVIndexInfo;
class CQVTableInfo;
class CQVTableSet;

class QV_EXPORT CQVTable {
 public:
  virtual ~CQVTable();

  // Opens the table of the set; with skipReading non-zero only the name is kept and no
  // structure is read. The text argument is engine-specific.
  virtual void Create(CQVTableSet* tableSet, const std::u16string& name, const std::u16string& text,
                      int skipReading) = 0;
  // Positions by name; -1 when there is none.
  virtual int GetFieldIndexByName(const std::u16string& name) = 0;
  virtual int GetIndexIndexByName(const std::u16string& name) = 0;
  virtual int GetFieldCount() = 0;
  virtual int GetIndexCount() = 0;
  virtual int GetForeignKeyCount() = 0;
  virtual CQVField* GetField(int position) = 0;
  virtual CQVIndex* GetIndex(int position) = 0;
  virtual CQVForeignKey* GetForeignKey(int position) = 0;
  virtual std::u16string GetFieldName(int position) = 0;
  virtual std::u16string GetIndexName(int position) = 0;
  virtual std::u16string GetForeignKeyName(int position) = 0;
  virtual std::u16string GetTableName() = 0;
  virtual int SetTableName(const std::u16string& name) = 0;
  virtual int AddFieldEx(CQVFieldInfo* field, int reread) = 0;
  virtual int AddIndexEx(CQVIndexInfo* index, int reread) = 0;
  virtual int AddForeignKeyEx(CQVForeignKeyInfo* foreignKey, int reread) = 0;
  virtual int RemoveField(int position, int reread) = 0;
  virtual int RemoveField(const std::u16string& name, int reread) = 0;
  virtual int RemoveIndex(int position, int reread) = 0;
  virtual int RemoveIndex(const std::u16string& name, int reread) = 0;
  virtual int RemoveForeignKey(int position, int reread) = 0;
  virtual int RemoveForeignKey(const std::u16string& name, int reread) = 0;
  virtual int RenameField(int position, const std::u16string& newName, int reread) = 0;
  virtual int RenameField(const std::u16string& oldName, const std::u16string& newName, int reread) = 0;
  // Removes every row.
  virtual int ClearAll() = 0;
  virtual CQVTableInfo* GetTableInfo() = 0;
  virtual CQVDatabaseConnection* GetDatabaseConnection() = 0;
  virtual CQVTableSet* GetTableSet() = 0;

  // Change-tracking triggers. Base: no trigger exists and nothing is created or dropped.
  virtual int IsExistTrigger(const std::u16string& name);
  virtual void CreateInsertTrigger(const std::u16string& name, int dropFirst);
  virtual void CreateUpdateTrigger(const std::u16string& name, int dropFirst);
  virtual void CreateDeleteTrigger(const std::u16string& name, int dropFirst);
  virtual void DropTrigger(const std::u16string& name);
};
