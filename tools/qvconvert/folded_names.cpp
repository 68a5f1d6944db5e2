/*
 * Asks a server whether it folds table names and warns about a name that folding would change.
 * Warn does not ask the server, so its caller must have checked Folds first.
 */
#include "tools/qvconvert/folded_names.h"

#include "base/text.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/warnings.h"

namespace {

// 1: names are stored in lower case; 0 and 2 keep them as written.
constexpr char16_t kLowerCaseTableNames[] = u"SELECT @@lower_case_table_names";

}  // namespace

bool FoldedNames::Folds(CQVDatabaseConnection* connection) {
  const auto rows = SqlSession(connection).Query(kLowerCaseTableNames);
  // A missing or empty answer counts as not folding.
  return !rows.empty() && !rows[0].empty() && TextOf(rows[0][0]) == u"1";
}

void FoldedNames::Warn(const std::string& label, const std::u16string& name) {
  if (qv::ToLower(name) == name) return;
  Warnings::Add(label,
                "arrives with its name in lower case: the target server keeps table names so "
                "(lower_case_table_names=1)");
}
