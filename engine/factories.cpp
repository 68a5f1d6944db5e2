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
#include "core/field_type_mapping.h"
#include "core/recordset_query.h"
#include "mysql/database_connection.h"
#include "mysql/database_connection_info.h"
#include "mysql/field_type_mapping.h"
#include "mysql/recordset_query.h"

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

extern "C" QV_EXPORT HRESULT GetDBRecordQuery(CQVRecordsetQuery** slot) {
  return qv::CreateInSlot<CQVMySQLRecordsetQuery>(slot);
}
extern "C" QV_EXPORT HRESULT FreeDBRecordQuery(CQVRecordsetQuery** slot) {
  return qv::FreeInSlot(slot);
}

extern "C" QV_EXPORT HRESULT GetFieldTypeMapping(const char16_t* version, CQVFieldTypeMapping** slot) {
  return qv::CreateInSlot<CQVFieldTypeMappingMySQL>(slot, qv::FactoryText(version));
}
extern "C" QV_EXPORT HRESULT FreeFieldTypeMapping(CQVFieldTypeMapping** slot) {
  return qv::FreeInSlot(slot);
}
