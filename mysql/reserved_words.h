// The reserved words of MariaDB 10.11 (and the MySQL words among them): a name that is one of
// them can stand in a statement only between backquotes.
#pragma once

#include <string_view>

#include "base/qv_defs.h"

namespace qv {

// True when `name`, in any letter case, is a reserved word.
QV_EXPORT bool IsMySQLReservedWord(std::u16string_view name);

}  // namespace qv
