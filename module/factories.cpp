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
#include "core/function.h"
#include "core/query.h"
#include "core/query_info.h"
#include "core/recordset_query.h"
#include "mysql/database_connection.h"
#include "mysql/database_connection_info.h"
#include "mysql/function.h"
#include "mysql/query.h"
#include "mysql/query_info.h"
#include "core/field_type_mapping.h"
#include "mysql/field_type_mapping.h"
#include "mysql/recordset_query.h"
#include "core/database_info.h"
#include "core/filter_info.h"
#include "core/filter_item_info.h"
#include "mysql/database_info.h"
#include "mysql/filter_info.h"
#include "mysql/filter_item_info.h"
#include "mysql/field.h"
#include "mysql/field_info.h"
#include "mysql/foreign_key_field_info.h"
#include "mysql/foreign_key_info.h"
#include "mysql/index_field_info.h"
#include "mysql/index_info.h"
#include "mysql/table.h"
#include "mysql/table_info.h"
#include "mysql/table_set.h"
#include "core/recordset.h"
#include "mysql/recordset.h"
#include "dump/database_connection.h"
#include "dump/database_connection_info.h"
#include "dump/recordset.h"
#include "dump/table.h"
#include "dump/table_set.h"

// The template argument names the concrete MySQL class while the slot is typed as the core
// interface, so the choice of class is made here and a caller handles only CQVDatabaseConnection.
// The functions below keep this shape: constructor arguments come first, the slot last, and the
// HRESULT of the slot template is returned unchanged. With extern "C" the exported name carries no
// parameter types, so each factory needs a name of its own, and a host that looks one up by name
// must call it with exactly these parameters.
extern "C" QV_EXPORT HRESULT GetDBConnect(CQVDatabaseConnection** slot) {
  return qv::CreateInSlot<CQVMySQLDatabaseConnection>(slot);
}
// FreeInSlot deduces its type from the slot, which is the interface, so the concrete class is not
// named here. It takes the address of the caller's pointer variable, not the pointer itself.
extern "C" QV_EXPORT HRESULT FreeDBConnect(CQVDatabaseConnection** slot) { return qv::FreeInSlot(slot); }

extern "C" QV_EXPORT HRESULT GetDBConnectInfo(CQVDatabaseConnectionInfo** slot) {
  return qv::CreateInSlot<CQVMySQLDatabaseConnectionInfo>(slot);
}
extern "C" QV_EXPORT HRESULT FreeDBConnectInfo(CQVDatabaseConnectionInfo** slot) { return qv::FreeInSlot(slot); }

extern "C" QV_EXPORT HRESULT GetDBTableSet(CQVTableSet** slot) { return qv::CreateInSlot<CQVMySQLTableSet>(slot); }
extern "C" QV_EXPORT HRESULT FreeDBTableSet(CQVTableSet** slot) { return qv::FreeInSlot(slot); }

// A table info is a description: MySQLTrackedTableDescription fills one through SetName, AddField
// and AddIndex from a CQVMySQLTable, the kind of object GetDBTable makes. The two have unrelated
// slots here, so a description cannot be passed where a table is expected without a compile error.
extern "C" QV_EXPORT HRESULT GetDBTableInfo(CQVTableInfo** slot) { return qv::CreateInSlot<CQVMySQLTableInfo>(slot); }
extern "C" QV_EXPORT HRESULT FreeDBTableInfo(CQVTableInfo** slot) { return qv::FreeInSlot(slot); }

extern "C" QV_EXPORT HRESULT GetDBTable(CQVTable** slot) { return qv::CreateInSlot<CQVMySQLTable>(slot); }
extern "C" QV_EXPORT HRESULT FreeDBTable(CQVTable** slot) { return qv::FreeInSlot(slot); }

extern "C" QV_EXPORT HRESULT GetDBField(CQVField** slot) { return qv::CreateInSlot<CQVMySQLField>(slot); }
extern "C" QV_EXPORT HRESULT FreeDBField(CQVField** slot) { return qv::FreeInSlot(slot); }

// A table's field hands out its description through GetFieldInfo. MySQLTrackedTableDescription
// clones that description before adding it to another table info instead of sharing the pointer.
extern "C" QV_EXPORT HRESULT GetDBFieldInfo(CQVFieldInfo** slot) { return qv::CreateInSlot<CQVMySQLFieldInfo>(slot); }
extern "C" QV_EXPORT HRESULT FreeDBFieldInfo(CQVFieldInfo** slot) { return qv::FreeInSlot(slot); }

extern "C" QV_EXPORT HRESULT GetDBIndexInfo(CQVIndexInfo** slot) { return qv::CreateInSlot<CQVMySQLIndexInfo>(slot); }
extern "C" QV_EXPORT HRESULT FreeDBIndexInfo(CQVIndexInfo** slot) { return qv::FreeInSlot(slot); }

// Index columns have no free function: the index that takes one owns it.
extern "C" QV_EXPORT HRESULT GetDBIndexFieldInfo(const char16_t* fieldId, int order, int nullable, long subPart,
                                                 CQVIndexFieldInfo** slot) {
  // The host passes subPart as long, which is 64 bits wide on 64-bit Linux, and the class is given
  // an int. The value therefore has to fit in an int: 2147483647 is the largest that arrives
  // unchanged.
  return qv::CreateInSlot<CQVMySQLIndexFieldInfo>(slot, qv::FactoryText(fieldId), order, nullable,
                                                  static_cast<int>(subPart));
}

extern "C" QV_EXPORT HRESULT GetDBForeignKeyInfo(CQVForeignKeyInfo** slot) {
  return qv::CreateInSlot<CQVMySQLForeignKeyInfo>(slot);
}
extern "C" QV_EXPORT HRESULT FreeDBForeignKeyInfo(CQVForeignKeyInfo** slot) { return qv::FreeInSlot(slot); }

extern "C" QV_EXPORT HRESULT GetDBForeignKeyFieldInfo(const char16_t* fieldId, const char16_t* referencedFieldId,
                                                      CQVForeignKeyFieldInfo** slot) {
  // Both texts have the same type, so swapping them would still compile and would turn the
  // reference around: the field's own ID goes first, the ID of the field it refers to second.
  return qv::CreateInSlot<CQVMySQLForeignKeyFieldInfo>(slot, qv::FactoryText(fieldId),
                                                       qv::FactoryText(referencedFieldId));
}
extern "C" QV_EXPORT HRESULT FreeDBForeignKeyFieldInfo(CQVForeignKeyFieldInfo** slot) { return qv::FreeInSlot(slot); }

// The slot takes a CQVRecordsetQuery, not the CQVRecordset of the similarly named GetDBRecordSet.
// No connection or statement is passed here; the engine's own code, as in MySQLServerCorrectedNow,
// gives both to Create before it reads GetEOF or a field value.
extern "C" QV_EXPORT HRESULT GetDBRecordQuery(CQVRecordsetQuery** slot) {
  return qv::CreateInSlot<CQVMySQLRecordsetQuery>(slot);
}
extern "C" QV_EXPORT HRESULT FreeDBRecordQuery(CQVRecordsetQuery** slot) { return qv::FreeInSlot(slot); }

extern "C" QV_EXPORT HRESULT GetDBQueryInfo(CQVQueryInfo** slot) { return qv::CreateInSlot<CQVMySQLQueryInfo>(slot); }
extern "C" QV_EXPORT HRESULT FreeDBQueryInfo(CQVQueryInfo** slot) { return qv::FreeInSlot(slot); }

// The query info is asked for as the MySQL class, not as the interface. GetDBQueryInfo fills a
// CQVQueryInfo slot, so a caller has to cast that pointer down to CQVMySQLQueryInfo before passing
// it here, and only an object of that class may be cast so.
extern "C" QV_EXPORT HRESULT GetDBQuery(CQVMySQLQueryInfo* query, CQVQuery** slot) {
  return qv::CreateInSlot<CQVMySQLQuery>(slot, query);
}
extern "C" QV_EXPORT HRESULT FreeDBQuery(CQVQuery** slot) { return qv::FreeInSlot(slot); }

extern "C" QV_EXPORT HRESULT GetDBFunction(CQVFunction** slot) { return qv::CreateInSlot<CQVMySQLFunction>(slot); }
extern "C" QV_EXPORT HRESULT FreeDBFunction(CQVFunction** slot) { return qv::FreeInSlot(slot); }
// The version is text, not a number, and reaches the constructor through FactoryText like the ID
// arguments above.
extern "C" QV_EXPORT HRESULT GetFieldTypeMapping(const char16_t* version, CQVFieldTypeMapping** slot) {
  return qv::CreateInSlot<CQVFieldTypeMappingMySQL>(slot, qv::FactoryText(version));
}
extern "C" QV_EXPORT HRESULT FreeFieldTypeMapping(CQVFieldTypeMapping** slot) { return qv::FreeInSlot(slot); }

extern "C" QV_EXPORT HRESULT GetDBDatabaseInfo(CQVDatabaseInfo** slot) {
  return qv::CreateInSlot<CQVMySQLDatabaseInfo>(slot);
}
extern "C" QV_EXPORT HRESULT FreeDBDatabaseInfo(CQVDatabaseInfo** slot) { return qv::FreeInSlot(slot); }

extern "C" QV_EXPORT HRESULT GetDBFilterInfo(CQVFilterInfo** slot) {
  return qv::CreateInSlot<CQVMySQLFilterInfo>(slot);
}
extern "C" QV_EXPORT HRESULT FreeDBFilterInfo(CQVFilterInfo** slot) { return qv::FreeInSlot(slot); }

extern "C" QV_EXPORT HRESULT GetDBFilterItemInfo(CQVFilterItemInfo** slot) {
  return qv::CreateInSlot<CQVMySQLFilterItemInfo>(slot);
}
extern "C" QV_EXPORT HRESULT FreeDBFilterItemInfo(CQVFilterItemInfo** slot) { return qv::FreeInSlot(slot); }

extern "C" QV_EXPORT HRESULT GetDBRecordSet(CQVRecordset** slot) { return qv::CreateInSlot<CQVMySQLRecordset>(slot); }

extern "C" QV_EXPORT HRESULT FreeDBRecordSet(CQVRecordset** slot) { return qv::FreeInSlot(slot); }

// The dump writer's objects: the same interfaces, writing one SQL script instead of talking
// to a server. A dump connection is made with Create(settings) from GetDumpConnectInfo's
// settings (output file, line feed, comments, quoting through the file-writer accessors);
// its table set, tables and row cursors then write into that file.
extern "C" QV_EXPORT HRESULT GetDumpConnect(CQVDatabaseConnection** slot) {
  // The slot type is the same as in GetDBConnect, so code written against CQVDatabaseConnection
  // can be handed either connection, and the pointer's type does not tell which one it holds.
  return qv::CreateInSlot<CQVMySQLDumpDatabaseConnection>(slot);
}
// This makes the same call on the same slot type as FreeDBConnect; the separate name keeps the
// dump functions in pairs. A change to how connections are freed belongs in FreeInSlot, where it
// reaches both.
extern "C" QV_EXPORT HRESULT FreeDumpConnect(CQVDatabaseConnection** slot) { return qv::FreeInSlot(slot); }

extern "C" QV_EXPORT HRESULT GetDumpConnectInfo(CQVDatabaseConnectionInfo** slot) {
  // These settings share the CQVDatabaseConnectionInfo slot type with those of GetDBConnectInfo,
  // so the compiler does not notice when the server's settings are used for a dump connection; the
  // caller has to keep the two kinds apart.
  return qv::CreateInSlot<CQVMySQLDumpDatabaseConnectionInfo>(slot);
}
extern "C" QV_EXPORT HRESULT FreeDumpConnectInfo(CQVDatabaseConnectionInfo** slot) { return qv::FreeInSlot(slot); }

extern "C" QV_EXPORT HRESULT GetDumpTableSet(CQVTableSet** slot) {
  return qv::CreateInSlot<CQVMySQLDumpTableSet>(slot);
}
extern "C" QV_EXPORT HRESULT FreeDumpTableSet(CQVTableSet** slot) { return qv::FreeInSlot(slot); }

extern "C" QV_EXPORT HRESULT GetDumpTable(CQVTable** slot) { return qv::CreateInSlot<CQVMySQLDumpTable>(slot); }
extern "C" QV_EXPORT HRESULT FreeDumpTable(CQVTable** slot) { return qv::FreeInSlot(slot); }

extern "C" QV_EXPORT HRESULT GetDumpRecordSet(CQVRecordset** slot) {
  // As with the table set and the table above, only the template argument differs from the server
  // factory: GetDBRecordSet fills the same slot type with CQVMySQLRecordset.
  return qv::CreateInSlot<CQVMySQLDumpRecordset>(slot);
}
extern "C" QV_EXPORT HRESULT FreeDumpRecordSet(CQVRecordset** slot) { return qv::FreeInSlot(slot); }
