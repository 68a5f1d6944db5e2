/*
 * Passes engine messages to a replaceable host handler that is shared by the whole process.
 */
#include "platform/message_box.h"

#include <atomic>
#include <cstdio>
#include <string>

#include "base/text.h"

namespace {

void DefaultMessageBox(HWND, const char16_t* text, const char16_t* title) {
  const std::string t = qv::Utf16ToUtf8(title ? title : u"");
  const std::string m = qv::Utf16ToUtf8(text ? text : u"");
  std::fprintf(stderr, "%s\n%s\n", t.c_str(), m.c_str());
  std::fflush(stderr);
}

// Atomic, so it can be swapped while other threads show messages; a call under way keeps the
// handler it loaded.
std::atomic<QVMessageBoxHandler> g_handler{&DefaultMessageBox};

}  // namespace

extern "C" void QVSetMessageBoxHandler(QVMessageBoxHandler handler) {
  g_handler.store(handler ? handler : &DefaultMessageBox);
}

namespace qv {

void ShowMessageBox(HWND parent, const std::u16string& text, const std::u16string& title) {
  g_handler.load()(parent, text.c_str(), title.c_str());
}

}  // namespace qv
