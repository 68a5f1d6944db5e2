/*
 * Checks that the charsets folder beside a program's path is reported only when it exists as a
 * folder, and as empty text otherwise.
 */
#include "platform/charsets_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/text.h"
#include "tests/support/temp_folder.h"

TEST(CharsetsFolder, OnlyWhenTheFolderExists) {
  qvtest::TempFolder dir;
  const std::string exe = dir / "qvconvert";
  EXPECT_EQ(qv::CharsetsFolderNextTo(exe), u"");
  // A plain file of that name is not a folder.
  { std::ofstream(dir / "charsets") << "x"; }
  EXPECT_EQ(qv::CharsetsFolderNextTo(exe), u"");
  std::remove((dir / "charsets").c_str());
  ASSERT_EQ(::mkdir((dir / "charsets").c_str(), 0755), 0);
  EXPECT_EQ(qv::CharsetsFolderNextTo(exe), qv::Utf8ToUtf16(dir / "charsets"));
  // A bare program name has no folder part to look beside.
  EXPECT_EQ(qv::CharsetsFolderNextTo("qvconvert"), u"");
}
