// SQLite expressions (CHECK constraints, generated columns, DEFAULT expressions) as MySQL
// expressions, where both mean the same. The check is conservative and the same for a copy
// and a dump: a server accepting an expression says nothing of its meaning (length() counts
// characters in SQLite and bytes in MySQL, || joins texts in one and is OR in the other, 5/2
// is 2 in one and 2.5 in the other, LIKE ignores case in one only), so only what reads alike
// in both passes: the table's columns, numbers, texts, NULL, TRUE, FALSE, comparisons, AND,
// OR, NOT, IS [NOT] NULL, [NOT] IN, [NOT] BETWEEN, + - * %, parentheses and the functions
// abs, coalesce, ifnull and nullif. Anything else is refused and named in a warning.
#pragma once

#include <functional>
#include <optional>
#include <string>

class SqliteExpression {
 public:
  // The MySQL text of `expression`, its column names given by `column` (the MySQL name of a
  // column of the table, or nothing for a name that is none); nothing when it does not pass.
  static std::optional<std::string> ToMySQL(
      const std::string& expression, const std::function<std::optional<std::string>(const std::string&)>& column);
};
