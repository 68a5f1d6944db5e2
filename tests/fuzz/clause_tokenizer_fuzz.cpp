// Constraint lines as SHOW CREATE TABLE might print them (or whole CREATE TABLE texts),
// well-formed or not, through the clause tokenizer and the foreign-key clause reader.
// Tokenizing and parsing must never crash or throw, the token tree must be well formed, and a
// key that was read must build a clause that reads back into the same key.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/mysql_exception.h"
#include "mysql/clause_tokenizer.h"
#include "mysql/foreign_key_field_info.h"
#include "mysql/foreign_key_info.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

using qvfuzz::Check;

void CheckTree(const qv::ClauseToken& group, int depth) {
  Check(group.kind == qv::ClauseToken::kGroup && group.text.empty());
  Check(depth <= qv::kMaxClauseNesting + 1);
  for (const qv::ClauseToken& token : group.children) {
    if (token.kind == qv::ClauseToken::kGroup) {
      CheckTree(token, depth + 1);
    } else {
      Check(token.kind == qv::ClauseToken::kPlain);
      Check(!token.text.empty());
      Check(token.children.empty());
    }
  }
}

bool SameKey(CQVMySQLForeignKeyInfo& a, CQVMySQLForeignKeyInfo& b) {
  if (a.GetName() != b.GetName() || a.GetReferencedTableName() != b.GetReferencedTableName() ||
      a.GetActionDelete() != b.GetActionDelete() || a.GetActionUpdate() != b.GetActionUpdate() ||
      a.GetForeignKeyFieldCount() != b.GetForeignKeyFieldCount())
    return false;
  for (int i = 0; i < a.GetForeignKeyFieldCount(); ++i) {
    CQVForeignKeyFieldInfo* x = a.GetForeignKeyField(i);
    CQVForeignKeyFieldInfo* y = b.GetForeignKeyField(i);
    if (x->GetFieldName() != y->GetFieldName() || x->GetReferencedFieldName() != y->GetReferencedFieldName())
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string text = qvfuzz::TextFrom(data, size);
  try {
    CheckTree(qv::TokenizeClause(text), 0);

    CQVMySQLForeignKeyInfo key;
    key.MySQLParseQuery(text);
    std::u16string clause;
    try {
      clause = key.MySQLBuildQuery();
    } catch (const CQVMySQLException& e) {
      // Only a name holding a zero character is refused.
      Check(e.GetErrNumber() == 7 && text.find(u'\0') != std::u16string::npos);
    }
    if (!clause.empty()) {
      Check(qv::IsForeignKeyClause(clause));
      CQVMySQLForeignKeyInfo again;
      again.MySQLParseQuery(clause);
      Check(SameKey(key, again));
      Check(again.MySQLBuildQuery() == clause);
    }

    for (const std::u16string& line : qv::ForeignKeyClauses(text)) {
      Check(qv::IsForeignKeyClause(line));
      CQVMySQLForeignKeyInfo lineKey;
      lineKey.MySQLParseQuery(line);
    }
  } catch (...) {
    Check(false);
  }
  return 0;
}
