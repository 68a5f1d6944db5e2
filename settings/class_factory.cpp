/*
 * Creates empty description objects from a numeric database kind. Each Create method hands Make a
 * short list that pairs kinds with instances of New, and Make runs the one whose kind matches. The
 * lists are written out at each call and nothing made here is kept, so a new object belongs to the
 * caller alone.
 */
#include "settings/class_factory.h"

#include <initializer_list>
#include <new>

#include "core/enums.h"
#include "mysql/query_info.h"
#include "engine/mysql_exception.h"
#include "mysql/field_info.h"
#include "dump/field_info.h"
#include "dump/foreign_key_info.h"
#include "dump/index_info.h"
#include "dump/table_info.h"
#include "mysql/filter_info.h"
#include "mysql/filter_item_info.h"
#include "mysql/foreign_key_info.h"
#include "mysql/index_info.h"
#include "mysql/table_info.h"

namespace {

// Pairs a kind with a plain function pointer, so building a list creates no description object.
template <typename Base>
struct Maker {
  int dbType;
  Base* (*make)();
};

// Makes a new empty description of class T, handed out as its base class.
template <typename Base, typename T>
Base* New() {
  // Covers the constructor as well as the allocation: std::bad_alloc from either one is turned
  // into the engine's own error.
  try {
    return new T();
  } catch (const std::bad_alloc&) {
    // No return follows, so this call has to leave by throwing.
    qv::ThrowOutOfMemory();
  }
}

// The callers name Base because the compiler cannot deduce it from nested braces.
template <typename Base>
Base* Make(int dbType, std::initializer_list<Maker<Base>> makers) {
  // The first match wins, so a second line for the same kind would never be reached.
  for (const auto& m : makers)
    if (m.dbType == dbType) return m.make();
  return nullptr;
}

}  // namespace

CQVMySQLClassFactory::CQVMySQLClassFactory() = default;
CQVMySQLClassFactory::~CQVMySQLClassFactory() = default;

// One line per database kind that has a description class of that sort. The dump writer has
// no query or filter classes of its own: it keeps the MySQL ones. E.g.
//   {DBTypeMySQL, New<CQVTableInfo, CQVMySQLTableInfo>},

CQVTableInfo* CQVMySQLClassFactory::CreateTableInfo(int dbType) {
  return Make<CQVTableInfo>(dbType, {{DBTypeMySQL, New<CQVTableInfo, CQVMySQLTableInfo>},
                                     {DBTypeMySQLDump, New<CQVTableInfo, CQVMySQLDumpTableInfo>}});
}

CQVQueryInfo* CQVMySQLClassFactory::CreateQueryInfo(int dbType) {
  // Both kinds make the same class here, so the object's type does not tell which kind was asked
  // for.
  return Make<CQVQueryInfo>(dbType, {{DBTypeMySQL, New<CQVQueryInfo, CQVMySQLQueryInfo>},
                                     {DBTypeMySQLDump, New<CQVQueryInfo, CQVMySQLQueryInfo>}});
}

CQVFieldInfo* CQVMySQLClassFactory::CreateFieldInfo(int dbType) {
  return Make<CQVFieldInfo>(dbType, {{DBTypeMySQL, New<CQVFieldInfo, CQVMySQLFieldInfo>},
                                     {DBTypeMySQLDump, New<CQVFieldInfo, CQVMySQLDumpFieldInfo>}});
}

CQVIndexInfo* CQVMySQLClassFactory::CreateIndexInfo(int dbType) {
  return Make<CQVIndexInfo>(dbType, {{DBTypeMySQL, New<CQVIndexInfo, CQVMySQLIndexInfo>},
                                     {DBTypeMySQLDump, New<CQVIndexInfo, CQVMySQLDumpIndexInfo>}});
}

CQVForeignKeyInfo* CQVMySQLClassFactory::CreateForeignKeyInfo(int dbType) {
  return Make<CQVForeignKeyInfo>(dbType, {{DBTypeMySQL, New<CQVForeignKeyInfo, CQVMySQLForeignKeyInfo>},
                                          {DBTypeMySQLDump, New<CQVForeignKeyInfo, CQVMySQLDumpForeignKeyInfo>}});
}

CQVFilterInfo* CQVMySQLClassFactory::CreateFilterInfo(int dbType) {
  return Make<CQVFilterInfo>(dbType, {{DBTypeMySQL, New<CQVFilterInfo, CQVMySQLFilterInfo>},
                                      {DBTypeMySQLDump, New<CQVFilterInfo, CQVMySQLFilterInfo>}});
}

CQVFilterItemInfo* CQVMySQLClassFactory::CreateFilterItemInfo(int dbType) {
  return Make<CQVFilterItemInfo>(dbType, {{DBTypeMySQL, New<CQVFilterItemInfo, CQVMySQLFilterItemInfo>},
                                          {DBTypeMySQLDump, New<CQVFilterItemInfo, CQVMySQLFilterItemInfo>}});
}
