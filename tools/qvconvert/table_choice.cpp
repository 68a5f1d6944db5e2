/*
 * Filters table names through case-insensitive shell patterns, asking the source for its list only
 * when there are patterns but no named tables.
 */
#include "tools/qvconvert/table_choice.h"

#include <fnmatch.h>

#include "core/database_info.h"
#include "core/table_info.h"
#include "base/text.h"
#include "tools/qvconvert/source.h"
#include "tools/qvconvert/tool_error.h"

// A pattern must cover the whole name: log_* takes LOG_1 but not blog_1. An fnmatch error counts
// as no match.
bool TableChoice::Matches(const std::string& name, const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns)
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
  return false;
}

std::vector<std::string> TableChoice::Choose(Source& source, const std::vector<std::string>& tables,
                                             const std::vector<std::string>& exclude) {
  if (exclude.empty()) return tables;
  std::vector<std::string> names = tables;
  if (names.empty()) names = source.TableNames();
  std::vector<std::string> kept;
  for (const std::string& name : names)
    if (!Matches(name, exclude)) kept.push_back(name);
  // An empty result must not be returned, since callers read it as every table.
  if (kept.empty()) throw ToolError("--exclude-tables leaves no table to take");
  return kept;
}
