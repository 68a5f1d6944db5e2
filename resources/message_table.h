// The message table: every user-visible text of the engine, by numeric ID (100-145).
//
// The same table is compiled into the resource library libQVCoreMySQL_Res.so and into the
// engine itself; the engine reads it from whichever module it loaded (see engine/messages.h).
#pragma once

#include "base/qv_defs.h"

extern "C" {
// The text of a message, or null when the table has no such ID. The text is static.
QV_EXPORT const char16_t* QVResourceString(unsigned id);
}
