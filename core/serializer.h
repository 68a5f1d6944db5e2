// The host's settings store and class factory, as the descriptions use them.
//
// A settings store is a tree of named sections holding named integer and string values,
// with a current section. Descriptions write themselves with Serialize and read themselves
// back with UnSerialize; enter and leave are strictly paired. The engine only calls these
// interfaces; settings/ provides the implementation a Linux host uses.
#pragma once

#include <string>
#include <vector>

#include "base/qv_defs.h"

class CQVTableInfo;
class CQVQueryInfo;
class CQVFieldInfo;
class CQVIndexInfo;
class CQVForeignKeyInfo;
class CQVFilterInfo;
class CQVFilterItemInfo;

class QV_EXPORT CQVSerializer {
 public:
  // Child sections of the current section, in creation order.
  virtual std::vector<std::u16string> GetSectionNames() = 0;
  virtual int HasSection(const std::u16string& name) = 0;
  // Makes the child current; with create 1 it is made when missing.
  virtual void EnterSection(const std::u16string& name, int create) = 0;
  virtual void LeaveSection() = 0;
  virtual void RemoveSection(const std::u16string& name) = 0;
  virtual int ReadInt(const std::u16string& name, int defaultValue) = 0;
  // Encoded values (passwords, line-feed characters) are never stored as plain text.
  virtual std::u16string ReadString(const std::u16string& name, const std::u16string& defaultValue, int encoded) = 0;
  virtual void WriteInt(const std::u16string& name, int value) = 0;
  virtual void WriteString(const std::u16string& name, const std::u16string& value, int encoded) = 0;
  virtual ~CQVSerializer() = default;
};

// Makes new empty descriptions of a database kind (DBTypes); the caller owns them.
class QV_EXPORT CQVClassFactory {
 public:
  virtual CQVTableInfo* CreateTableInfo(int dbType) = 0;
  virtual CQVQueryInfo* CreateQueryInfo(int dbType) = 0;
  virtual CQVFieldInfo* CreateFieldInfo(int dbType) = 0;
  virtual CQVIndexInfo* CreateIndexInfo(int dbType) = 0;
  virtual CQVForeignKeyInfo* CreateForeignKeyInfo(int dbType) = 0;
  virtual CQVFilterInfo* CreateFilterInfo(int dbType) = 0;
  virtual CQVFilterItemInfo* CreateFilterItemInfo(int dbType) = 0;
  virtual ~CQVClassFactory() = default;
};
