// A server started with lower_case_table_names=1 (the rule on Windows and macOS) stores the
// name of every table, view and sequence in lower case: a source name with capitals arrives
// changed. The copy still finds its tables (the server compares such names without case), but
// the name is not the source's, so each one is named in a warning.
#pragma once

#include <string>

class CQVDatabaseConnection;

class FoldedNames {
 public:
  // True when the server of `connection` stores table names in lower case.
  static bool Folds(CQVDatabaseConnection* connection);
  // Names `name` (of the object `label`, "table `Name`" say) in a warning where it has capitals.
  static void Warn(const std::string& label, const std::u16string& name);
};
