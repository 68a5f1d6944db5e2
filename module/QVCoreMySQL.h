// The public interface of the QVCoreMySQL engine in one header: the module functions, every
// factory and free function, the abstract classes a host drives, the value type CQVVariant,
// the descriptions, the exceptions, and the settings store and class factory of
// libQVSettings. It compiles alone in C++17 and later.
//
// Installed as <QVCoreMySQL/QVCoreMySQL.h>; the headers it brings include each other as
// "base/...", "core/...", "engine/...", so a host's include path holds both PREFIX/include and
// PREFIX/include/QVCoreMySQL (the CMake package and the pkg-config file give both).
#pragma once

#include "engine/QVCoreMySQL"
#include "engine/exception.h"
#include "engine/mysql_exception.h"
#include "platform/message_box.h"

#include "core/enums.h"
#include "base/qv_defs.h"
#include "core/serializer.h"
#include "core/variant.h"

#include "core/object_info.h"
#include "core/alias_info.h"
#include "core/database_connection_info.h"
#include "core/database_info.h"
#include "core/field_info.h"
#include "core/field_type_mapping.h"
#include "core/filter_info.h"
#include "core/filter_item_info.h"
#include "core/foreign_key_field_info.h"
#include "core/foreign_key_info.h"
#include "core/index_field_info.h"
#include "core/index_info.h"
#include "core/product_compatibility.h"
#include "core/query_info.h"
#include "core/query_union_info.h"
#include "core/select_item.h"
#include "core/select_item_field.h"
#include "core/select_item_sub_query.h"
#include "core/select_item_union.h"
#include "core/source_fild_info.h"
#include "core/source_info.h"
#include "core/ssl_info.h"
#include "core/table_info.h"

#include "core/command.h"
#include "core/database_connection.h"
#include "core/field.h"
#include "core/foreign_key.h"
#include "core/function.h"
#include "core/index.h"
#include "core/query.h"
#include "core/recordset.h"
#include "core/recordset_query.h"
#include "core/table.h"
#include "core/table_set.h"

#include "dump/dump_functions.h"

#include "mysql/change_tracking.h"
#include "mysql/connection_functions.h"
#include "mysql/database_connection_info.h"
#include "mysql/description_functions.h"
#include "mysql/name_quoting.h"
#include "mysql/row_layout.h"
#include "mysql/value_literal.h"
#include "mysql/version.h"

#include "settings/class_factory.h"
#include "settings/json_serializer.h"
#include "settings/settings_error.h"
