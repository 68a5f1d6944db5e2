// Message boxes: the engine shows errors through a handler the host may install.
#pragma once

#include <string>

#include "base/qv_defs.h"

extern "C" {
// The host's way of showing a message: parent window, text, title (UTF-16, never null).
typedef void (*QVMessageBoxHandler)(HWND parent, const char16_t* text, const char16_t* title);
// Installs the handler; null restores the default, which writes title and text to stderr.
QV_EXPORT void QVSetMessageBoxHandler(QVMessageBoxHandler handler);
}

namespace qv {
// Shows an error message through the installed handler.
void ShowMessageBox(HWND parent, const std::u16string& text, const std::u16string& title);
}  // namespace qv
