/*
 * Checks where an exception's message box goes: to standard error by default, or to a handler the
 * host has installed. Both tests initialise the library before showing a message and release it at
 * the end.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/QVCoreMySQL"

namespace {

std::u16string g_text;
std::u16string g_title;

void Record(HWND, const char16_t* text, const char16_t* title) {
  g_text = text;
  g_title = title;
}

// Widens each byte to one unit, so it suits ASCII input alone.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

TEST(MessageBox, DefaultWritesTitleAndTextToStandardError) {
  ASSERT_EQ(QVMySQLInit(Wide(QV_LIB_DIR).c_str()), 1);
  // A null handler selects the default, whatever handler was set before.
  QVSetMessageBoxHandler(nullptr);
  ::testing::internal::CaptureStderr();
  CQVMySQLException(u"Can't connect to server on 'db.example' (111 \u00e9)", 2003).DoMessageBox(nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "Quivera. MySQL library 1.6 (UniCode).\n"
            "Error 2003: Can't connect to server on 'db.example' (111 \xc3\xa9)\n");
  QVMySQLDestroy();
}

TEST(MessageBox, HostHandlerReplacesTheDefault) {
  ASSERT_EQ(QVMySQLInit(Wide(QV_LIB_DIR).c_str()), 1);
  QVSetMessageBoxHandler(&Record);
  ::testing::internal::CaptureStderr();
  CQVMySQLException(8).DoMessageBox(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_text, u"Error: Connection is not initialized.");
  EXPECT_EQ(g_title, u"Quivera. MySQL library 1.6 (UniCode).");
  QVSetMessageBoxHandler(nullptr);
  QVMySQLDestroy();
}
