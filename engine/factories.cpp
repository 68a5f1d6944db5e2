// The exported factory and free functions, one pair per engine class, each a thin wrapper
// over the slot rules of engine/factory.h. A pair is added here, and declared in
// engine/QVCoreMySQL, once its class is complete; a factory for an unfinished class is never
// exported. The form of a pair:
//
//   extern "C" QV_EXPORT HRESULT GetDBConnect(CQVDatabaseConnection** slot) {
//     return qv::CreateInSlot<CQVMySQLDatabaseConnection>(slot);
//   }
//   extern "C" QV_EXPORT HRESULT FreeDBConnect(CQVDatabaseConnection** slot) {
//     return qv::FreeInSlot(slot);
//   }
//
// Factories with text arguments take const char16_t* and pass qv::FactoryText(arg) on.
#include "engine/QVCoreMySQL"
#include "engine/factory.h"
#include "core/database_connection.h"
#include "core/database_connection_info.h"
#include "core/recordset.h"
#include "core/recordset_query.h"
#include "mysql/database_connection.h"
#include "mysql/database_connection_info.h"
#include "mysql/recordset.h"
#include "mysql/recordset_query.h"
#include "core/database_info.h"
#include "core/filter_info.h"
#include "core/filter_item_info.h"
#include "mysql/database_info.h"
#include "mysql/filter_info.h"
#include "mysql/filter_item_info.h"

extern "C" QV_EXPORT HRESULT GetDBConnect(CQVDatabaseConnection** slot) {
  return qv::CreateInSlot<CQVMySQLDatabaseConnection>(slot);
}
extern "C" QV_EXPORT HRESULT FreeDBConnect(CQVDatabaseConnection** slot) {
  return qv::FreeInSlot(slot);
}

extern "C" QV_EXPORT HRESULT GetDBConnectInfo(CQVDatabaseConnectionInfo** slot) {
  return qv::CreateInSlot<CQVMySQLDatabaseConnectionInfo>(slot);
}
extern "C" QV_EXPORT HRESULT FreeDBConnectInfo(CQVDatabaseConnectionInfo** slot) {
  return qv::FreeInSlot(slot);
}

extern "C" QV_EXPORT HRESULT GetDBRecordSet(CQVRecordset** slot) {
  return qv::CreateInSlot<CQVMySQLRecordset>(slot);
}
extern "C" QV_EXPORT HRESULT FreeDBRecordSet(CQVRecordset** slot) {
  return qv::FreeInSlot(slot);
}

extern "C" QV_EXPORT HRESULT GetDBRecordQuery(CQVRecordsetQuery** slot) {
  return qv::CreateInSlot<CQVMySQLRecordsetQuery>(slot);
}
extern "C" QV_EXPORT HRESULT FreeDBRecordQuery(CQVRecordsetQuery** slot) {
  return qv::FreeInSlot(slot);
}

extern "C" QV_EXPORT HRESULT GetDBDatabaseInfo(CQVDatabaseInfo** slot) {
  return qv::CreateInSlot<CQVMySQLDatabaseInfo>(slot);
}
extern "C" QV_EXPORT HRESULT FreeDBDatabaseInfo(CQVDatabaseInfo** slot) {
  return qv::FreeInSlot(slot);
}

extern "C" QV_EXPORT HRESULT GetDBFilterInfo(CQVFilterInfo** slot) {
  return qv::CreateInSlot<CQVMySQLFilterInfo>(slot);
}
extern "C" QV_EXPORT HRESULT FreeDBFilterInfo(CQVFilterInfo** slot) {
  return qv::FreeInSlot(slot);
}

extern "C" QV_EXPORT HRESULT GetDBFilterItemInfo(CQVFilterItemInfo** slot) {
  return qv::CreateInSlot<CQVMySQLFilterItemInfo>(slot);
}
extern "C" QV_EXPORT HRESULT FreeDBFilterItemInfo(CQVFilterItemInfo** slot) {
  return qv::FreeInSlot(slot);
}
