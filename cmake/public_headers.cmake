# The public headers of the engine, as paths below the source root: what the umbrella header
# module/QVCoreMySQL.h brings and nothing else. They are installed under include/QVCoreMySQL
# with these paths, and they are all that qvconvert may include of the engine.
set(QV_PUBLIC_HEADERS
    base/qv_defs.h base/error_numbers.h
    engine/QVCoreMySQL engine/exception.h engine/mysql_exception.h
    platform/message_box.h
    settings/class_factory.h settings/json_serializer.h settings/settings_error.h)
file(GLOB QV_PUBLIC_CORE_HEADERS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/core/*.h)
# Helpers of the engine's own code; no public header includes them.
list(REMOVE_ITEM QV_PUBLIC_CORE_HEADERS core/char_set_tables.h core/clone_as.h core/section_scope.h)
list(APPEND QV_PUBLIC_HEADERS ${QV_PUBLIC_CORE_HEADERS})
# The MySQL engine's own functions a host needs beside the interfaces: quoting of names, value
# literals, the server version, what a host reaches of a live connection, the MySQL
# connection settings with the SSH tunnel's (GetSSHInfoForAll), the change tracking's names,
# and what the MySQL descriptions hold beyond the engine-neutral ones.
list(APPEND QV_PUBLIC_HEADERS mysql/name_quoting.h mysql/value_literal.h mysql/version.h
     mysql/connection_functions.h mysql/database_connection_info.h ssh/ssh_tunnel_info.h
     mysql/change_tracking.h mysql/description_functions.h)
# How the engine sees a table's rows (its columns, the key that finds a row, the key a read
# pages by), for hosts that write or report rows themselves.
list(APPEND QV_PUBLIC_HEADERS mysql/row_layout.h)
# The dump writer's functions for what a host writes into a script itself.
list(APPEND QV_PUBLIC_HEADERS dump/dump_functions.h)

# The list as a file, for the check that qvconvert includes nothing else of the engine.
string(REPLACE ";" "\n" QV_PUBLIC_HEADER_LINES "${QV_PUBLIC_HEADERS}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/public_headers.txt CONTENT "${QV_PUBLIC_HEADER_LINES}\n")
