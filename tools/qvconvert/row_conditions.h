// The row conditions of --where TABLE:CONDITION: which rows of a source table a copy or dump
// takes. A condition is written in the source's own SQL and runs there, inside the statement
// that reads the table, as "WHERE (<condition>)" (and "AND" the key bounds of the readers).
// So it must stay one condition: a text that closes the parenthesis it is put in, leaves one
// of its own open, holds a statement separator, a comment (which could cut off what follows
// it) or a string or quoted name that does not end is refused as a usage error, with the
// tokens of the source's dialect (MySQL under the tool's session modes: backslash escapes in
// strings, "..." a string, `...` a name; SQLite; PostgreSQL with standard strings, E'...',
// $tag$...$tag$). Conditions given twice for one table must both hold.
#pragma once

#include <string>
#include <utility>
#include <vector>

class CQVDatabaseInfo;

class RowConditions {
 public:
  enum class Dialect { MySQL, SQLite, PostgreSQL };

  RowConditions() = default;
  // Pairs of table and condition as given; throws ToolError (exit 2) for a condition that could
  // change the statement it goes into, naming the table and why.
  RowConditions(const std::vector<std::pair<std::string, std::string>>& where, Dialect dialect);

  // Why `condition` cannot stand in "WHERE (<condition>)" in `dialect`; empty when it can.
  static std::string Problem(const std::string& condition, Dialect dialect);

  bool Empty() const { return conditions_.empty(); }
  // The condition of a source table (names compared without regard to case); null for none.
  const std::string* For(const std::string& table) const;
  const std::string* For(const std::u16string& table) const;
  // Every table named must be a table of `database` (by its source name): one that is not
  // copied is a usage error (ToolError, exit 2).
  void RequireTables(CQVDatabaseInfo* database) const;
  // The same check against the names --tables gives (none: every table, nothing to check), so
  // that it comes before the target is reached.
  void RequireTables(const std::vector<std::string>& tables) const;
  // The tables named, as given.
  std::vector<std::string> Tables() const;

 private:
  std::vector<std::pair<std::string, std::string>> conditions_;  // table, its whole condition
};
