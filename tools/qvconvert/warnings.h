// The warnings of one run. Each names one object (a table, a column as table.column, a view, a
// trigger, ...) and what the conversion leaves out or changes there, and why; it is printed at
// once on stderr as "qvconvert: warning: <object>: <what>" and counted for the summary. A run
// with --strict ends with exit 1 before the target is touched when the description phase gave
// any warning. Safe to call from several threads.
#pragma once

#include <string>
#include <vector>

class Warnings {
 public:
  static void Add(const std::string& object, const std::string& what);
  static int Count();
  // The warnings given so far, each as "<object>: <what>" (describe lists them).
  static std::vector<std::string> List();
  // Forgets the warnings given so far (for tests that run several conversions in one process).
  static void Reset();
};
