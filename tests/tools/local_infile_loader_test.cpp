// The field text of LOAD DATA LOCAL INFILE: every byte the server would read otherwise is
// escaped, every other byte goes as it is.
#include "tools/qvconvert/local_infile_loader.h"

#include <gtest/gtest.h>

#include <string>

TEST(LocalInfileField, EscapesWhatTheServerReadsOtherwise) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"a\tb", "a\\tb"},
      {"line\nnext", "line\\nnext"},
      {"back\\slash", "back\\\\slash"},
      {std::string("nul\0byte", 8), "nul\\0byte"},
      // Text that reads as NULL when unescaped keeps its backslash escaped.
      {"\\N", "\\\\N"},
      // A carriage return, quotes and bytes above 0x7F are no separators here.
      {"\r'\"\xff\xc3\xa9", "\r'\"\xff\xc3\xa9"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    LocalInfileLoader::AppendField(out, c.in.data(), c.in.size());
    EXPECT_EQ(out, "x" + c.out) << c.in;
  }
}
