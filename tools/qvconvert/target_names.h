// The names a conversion gives its target. It takes the neutral description a source gives
// (any source: SQLite, PostgreSQL, ...) and
// - applies the --rename OLD=NEW mappings: a table by its name, a column as TABLE.COLUMN; the
//   description's names (GetName) become the new ones, the source names (GetSrcName, by which
//   rows are read) stay, and foreign keys and index items follow;
// - checks every table and column name against what MySQL can hold: at most 64 characters,
//   none outside the Basic Multilingual Plane, no U+0000, no white space at either end (MySQL
//   refuses a trailing space; the engine would trim it, and a leading one, in silence).
// Every problem of every table is found in one pass, so the user learns them all at once; each
// is also given as a warning. A name is never cut or trimmed here.
#pragma once

#include <string>
#include <utility>
#include <vector>

class CQVDatabaseInfo;

class TargetNames {
 public:
  using Renames = std::vector<std::pair<std::string, std::string>>;

  explicit TargetNames(Renames renames);

  // Renames and checks; returns the problems ("table \"x\": ..."), each given as a warning too.
  // A rename whose OLD names no table or column of the description fails (ToolError).
  std::vector<std::string> Apply(CQVDatabaseInfo* database) const;

  // Throws one ToolError naming every problem; returns when there is none.
  static void Refuse(const std::vector<std::string>& problems);

  // Why MySQL cannot hold `name` (UTF-8) as a table or column name; empty when it can.
  static std::string Problem(const std::string& name);

 private:
  Renames renames_;
};
