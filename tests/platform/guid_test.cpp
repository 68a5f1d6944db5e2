/*
 * Checks that new identifiers are braced, upper-case, version 4 GUIDs and do not repeat.
 */
#include "platform/guid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "base/text.h"

TEST(Guid, IsRegistryFormUpperCaseRandomVersion) {
  // The fixed 4 is the version digit; 8, 9, A or B marks the standard variant.
  const std::regex form("^\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}$");
  for (int i = 0; i < 100; ++i) {
    const std::u16string id = qv::NewGuidString();
    ASSERT_EQ(id.size(), 38u);
    EXPECT_TRUE(std::regex_match(qv::ToAscii(id), form)) << qv::ToAscii(id);
  }
}

TEST(Guid, IsUnique) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 10000; ++i) seen.insert(qv::NewGuidString());
  EXPECT_EQ(seen.size(), 10000u);
}
