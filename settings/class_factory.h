// The class factory a Linux host hands to the descriptions: new empty descriptions of a
// database kind (DBTypes), owned by the caller, which then reads them with UnSerialize.
//
// Each Create... operation looks the kind up in its own list in class_factory.cpp; giving a
// kind a description class is one line in that list ({DBTypeMySQL, New<CQVMySQLTableInfo>}).
// The MySQL engine (1) and the dump writer (3) get their entries as their description classes
// join the tree. A kind without an entry, and any unknown DBTypes value, gives null; nothing
// here throws except when memory is exhausted.
#pragma once

#include "base/qv_defs.h"
#include "core/serializer.h"

class QV_EXPORT CQVMySQLClassFactory : public CQVClassFactory {
 public:
  CQVMySQLClassFactory();
  ~CQVMySQLClassFactory() override;

  CQVTableInfo* CreateTableInfo(int dbType) override;
  CQVQueryInfo* CreateQueryInfo(int dbType) override;
  CQVFieldInfo* CreateFieldInfo(int dbType) override;
  CQVIndexInfo* CreateIndexInfo(int dbType) override;
  CQVForeignKeyInfo* CreateForeignKeyInfo(int dbType) override;
  CQVFilterInfo* CreateFilterInfo(int dbType) override;
  CQVFilterItemInfo* CreateFilterItemInfo(int dbType) override;
};
