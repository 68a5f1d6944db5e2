// Which SQLite expressions pass as MySQL ones, and their MySQL text.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/qvconvert/sqlite_expression.h"

namespace {

// Runs a table of SQLite expressions through ToMySQL and compares each result with the MySQL text
// expected, or with nullopt where the expression has to be refused.
TEST(SqliteExpression, OnlyWhatReadsAlikePasses) {
  struct Case {
    std::string sqlite;
    std::optional<std::string> mysql;
  };
  // The C++ literals add a layer of escapes: `back\\slash` holds one backslash in SQLite, and the
  // expected text holds two, since MySQL by default reads a backslash in a string as an escape.
  const std::vector<Case> cases = {
      {"a > 0", "`a` > 0"},
      {"(price >= 0 AND qty != 0)", "(`price` >= 0 AND `qty` <> 0)"},
      {"a == 1 or b is not null", "`a` = 1 OR `b` IS NOT NULL"},
      {"status IN ('new', 'it''s', 'back\\slash')", "`status` IN ('new', 'it\\'s', 'back\\\\slash')"},
      {"\"Odd `name\" between 1 and 5", "`Odd ``name` BETWEEN 1 AND 5"},
      {"[a] % 2 = 0", "`a` % 2 = 0"},
      {"abs(a) < 10", "ABS(`a`) < 10"},
      {"coalesce(a, b) - 1.5e3 > -2", "COALESCE(`a`, `b`) - 1.5e3 > - 2"},
      {"A * 2", "`a` * 2"},
      // Meanings that differ between SQLite and MySQL, or no MySQL form.
      {"length(b) < 10", std::nullopt},
      {"'x' || a", std::nullopt},
      {"a / 2 > 1", std::nullopt},
      {"b LIKE 'x%'", std::nullopt},
      {"missing > 0", std::nullopt},
      {"a > 0x10", std::nullopt},
      {"(a > 0", std::nullopt},
      {"a > 0)", std::nullopt},
      {"'open", std::nullopt},
      {"a > 0; DROP TABLE t", std::nullopt},
      {"", std::nullopt},
  };
  // Matches without regard to case but returns the listed spelling, which is why `A * 2` expects
  // `a`; a name not listed, such as `missing`, gives nullopt.
  const auto column = [](const std::string& name) -> std::optional<std::string> {
    // The sizes are compared first because this form of std::equal reads as many characters from
    // `known` as `name` has.
    for (const char* known : {"a", "b", "price", "qty", "status", "Odd `name"})
      if (name.size() == std::string(known).size() && std::equal(name.begin(), name.end(), known, [](char x, char y) {
            return std::tolower(x) == std::tolower(y);
          }))
        return std::string(known);
    return std::nullopt;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sqlite);
    // Compares optionals, so an empty string would not pass for nullopt in the last case.
    EXPECT_EQ(SqliteExpression::ToMySQL(c.sqlite, column), c.mysql);
  }
}

}  // namespace
