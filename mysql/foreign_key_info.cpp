/*
 * Turns the text of a MySQL foreign-key constraint into a description and back, and checks a
 * description against the tables it refers to. MySQLParseQuery fills in names but no IDs;
 * MySQLBuildQuery looks columns up by ID when the key has an owning table and uses the parsed
 * names otherwise, so a key read from the server can be written again without a database
 * description. GetCorrect needs the owning table and its database for everything beyond the name's
 * length. The functions at the end pick out the constraint lines that MySQLParseQuery reads.
 */
#include "mysql/foreign_key_info.h"

#include <algorithm>
#include <memory>
#include <new>

#include "core/database_info.h"
#include "core/field_info.h"
#include "base/format.h"
#include "core/index_info.h"
#include "core/table_info.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/clause_tokenizer.h"
#include "mysql/foreign_key_field_info.h"
#include "mysql/index_field_info.h"
#include "mysql/name_quoting.h"

namespace {

constexpr int kMaxNameLength = 64;
// The table and constraint names get their backquotes here, while the column lists arrive with
// their own from ColumnList. The delete action comes before the update action, and the arguments
// must keep that order.
constexpr char16_t kConstraintClause[] =
    u"CONSTRAINT `%s` FOREIGN KEY (%s) REFERENCES `%s` (%s) ON DELETE %s ON UPDATE %s";

// Requires a plain token, so a name whose token is of another kind is not taken for a keyword.
bool IsWord(const qv::ClauseToken& token, const char16_t* word) {
  return token.kind == qv::ClauseToken::kPlain && qv::EqualsNoCase(token.text, word);
}

// The action an ON DELETE / ON UPDATE part names, from the word after the event (and the
// one after that for SET NULL and SET DEFAULT).
ForeignActions ActionOf(const std::vector<qv::ClauseToken>& tokens, size_t word) {
  if (IsWord(tokens[word], u"RESTRICT")) return ActionRestrict;
  if (IsWord(tokens[word], u"CASCADE")) return ActionCascade;
  // The caller guarantees that the first word exists; the second needs its own bounds check
  // because the clause may end after SET.
  if (IsWord(tokens[word], u"SET") && word + 1 < tokens.size()) {
    if (IsWord(tokens[word + 1], u"NULL")) return ActionSetNull;
    if (IsWord(tokens[word + 1], u"DEFAULT")) return ActionSetDefault;
  }
  // NO ACTION is not tested for by name: it ends up here, as does any word not listed above.
  return ActionNoAction;
}

CQVFieldInfo* ColumnByID(CQVTableInfo* table, const std::u16string& id) {
  return dynamic_cast<CQVFieldInfo*>(table->GetFieldByID(id));
}

// The prefix length an index item gives its column; items of other engines index the whole
// column.
int SubPartOf(CQVIndexFieldInfo* item) {
  auto* mysqlItem = dynamic_cast<CQVMySQLIndexFieldInfo*>(item);
  // Zero stands for the whole column, and GetCorrect skips its prefix check for it.
  return mysqlItem ? mysqlItem->GetSubPart() : 0;
}

// Column names in backquotes, joined by "," without blanks.
std::u16string ColumnList(const std::vector<std::u16string>& names) {
  std::u16string list;
  for (const auto& name : names) {
    if (!list.empty()) list += u",";
    list += u"`" + qv::QuoteName(qv::CheckClauseName(name)) + u"`";
  }
  return list;
}

std::u16string WithoutLeadingBlanks(std::u16string_view line) {
  size_t start = 0;
  while (start < line.size() && (line[start] == u' ' || line[start] == u'\t')) ++start;
  return std::u16string(line.substr(start));
}

}  // namespace

CQVMySQLForeignKeyInfo::CQVMySQLForeignKeyInfo() = default;

// The actions are listed by hand, so a field added to this class must be added here too, or clones
// and the copies made by the key's setters lose it.
CQVMySQLForeignKeyInfo::CQVMySQLForeignKeyInfo(const CQVMySQLForeignKeyInfo& other)
    : CQVForeignKeyInfo(other), actionUpdate_(other.actionUpdate_), actionDelete_(other.actionDelete_) {}

CQVMySQLForeignKeyInfo::~CQVMySQLForeignKeyInfo() = default;

DBTypes CQVMySQLForeignKeyInfo::GetDBType() { return DBTypeMySQL; }
int CQVMySQLForeignKeyInfo::GetMaxNameLength() { return kMaxNameLength; }
// The argument is ignored: the copy is complete whatever is selected.
CQVObjectInfo* CQVMySQLForeignKeyInfo::Clone(int) { return new CQVMySQLForeignKeyInfo(*this); }
bool CQVMySQLForeignKeyInfo::operator==(CQVObjectInfo&) { return false; }
bool CQVMySQLForeignKeyInfo::operator!=(CQVObjectInfo&) { return true; }
ForeignActions CQVMySQLForeignKeyInfo::GetActionUpdate() { return actionUpdate_; }
ForeignActions CQVMySQLForeignKeyInfo::GetActionDelete() { return actionDelete_; }
void CQVMySQLForeignKeyInfo::SetActionUpdate(ForeignActions action) { actionUpdate_ = action; }
void CQVMySQLForeignKeyInfo::SetActionDelete(ForeignActions action) { actionDelete_ = action; }

QVTypeErrors CQVMySQLForeignKeyInfo::GetCorrect() {
  const std::u16string name = GetName();
  // Done before the early returns below, so the name is cut even for a key without owner.
  if (name.size() > static_cast<size_t>(kMaxNameLength)) SetName(name.substr(0, kMaxNameLength));
  CQVTableInfo* owner = GetTableInfo();
  if (!owner) return ErrNone;
  CQVDatabaseInfo* database = owner->GetDatabaseInfo();
  if (!database) return ErrNone;

  // May be null. The first pair then ends the check inside the loop; a key without pairs is caught
  // after it.
  CQVTableInfo* referenced = database->GetTableByID(GetReferencedTableID());
  for (const auto& pair : fields_) {
    CQVFieldInfo* column = ColumnByID(owner, pair->GetFieldID());
    CQVFieldInfo* referencedColumn = referenced ? ColumnByID(referenced, pair->GetReferencedFieldID()) : nullptr;
    // Tested before the missing objects: an unselected own column is reported as such even when
    // the referenced table does not exist.
    if ((column && !column->GetSelected()) || (referencedColumn && !referencedColumn->GetSelected()))
      return ErrForeignKeyFieldSkipped;
    // From here on both columns, and with them the referenced table, are known to exist, which the
    // index loop relies on.
    if (!column || !referencedColumn) return ErrObjectSkipped;
    if (!qv::EqualsNoCase(column->GetSQLType(), referencedColumn->GetSQLType())) return ErrForeignKeyTypeMismatch;

    bool indexed = false;
    const int indexCount = referenced->GetIndexCount();
    // Runs through all indexes even after a selected one is found, because the prefix rule also
    // covers later and unselected ones. For a text column of mapped length 50, an index prefix of
    // 10 is an error, while 50 or 0 passes.
    for (int i = 0; i < indexCount; ++i) {
      CQVIndexInfo* index = referenced->GetIndex(i);
      CQVIndexFieldInfo* item = index ? index->GetIndexFieldByID(referencedColumn->GetID()) : nullptr;
      if (!item) continue;
      if (index->GetSelected()) indexed = true;
      const int subPart = SubPartOf(item);
      if (referencedColumn->GetDataType() == DataTypeString && subPart != 0 &&
          subPart != referencedColumn->GetLengthMapped())
        return ErrReferencedFieldPrefixIndex;
    }
    if (!indexed) return ErrReferencedFieldNotIndexed;
  }
  // Reached with a null table only when the key has no pairs.
  if (!referenced) return ErrObjectSkipped;
  if (HasForbiddenSymbol(GetName(), owner, true)) return ErrForbiddenSymbol;
  if (HasReferenceCycle()) return ErrForeignKeyCycle;
  return ErrNone;
}

void CQVMySQLForeignKeyInfo::MySQLParseQuery(const std::u16string& clause) {
  try {
    // A parenthesised list is a single token here, with its items as that token's children.
    // Everything is collected in locals first, so a clause that cannot be tokenized leaves the
    // description unchanged.
    const qv::ClauseToken root = qv::TokenizeClause(clause);
    const std::vector<qv::ClauseToken>& tokens = root.children;
    const size_t count = tokens.size();

    std::u16string name;
    std::u16string referencedTable;
    // These point into the token tree, so root must outlive them.
    const qv::ClauseToken* columns = nullptr;
    const qv::ClauseToken* referencedColumns = nullptr;
    ForeignActions onUpdate = ActionRestrict;
    ForeignActions onDelete = ActionRestrict;

    for (size_t i = 0; i < count; ++i) {
      if (IsWord(tokens[i], u"CONSTRAINT")) {
        // The name is consumed together with its keyword, so the loop does not test it as a
        // keyword itself.
        if (i + 1 < count) name = qv::UnquoteClauseName(tokens[++i]);
      } else if (IsWord(tokens[i], u"FOREIGN")) {
        if (i + 2 < count) {
          // Steps over KEY, without checking it, onto the column list.
          i += 2;
          columns = &tokens[i];
        }
      } else if (IsWord(tokens[i], u"REFERENCES")) {
        if (i + 1 < count) referencedTable = qv::UnquoteClauseName(tokens[++i]);
        if (i + 1 < count) referencedColumns = &tokens[++i];
      } else if (IsWord(tokens[i], u"ON")) {
        if (i + 2 < count) {
          const ForeignActions action = ActionOf(tokens, i + 2);
          if (IsWord(tokens[i + 1], u"UPDATE")) onUpdate = action;
          if (IsWord(tokens[i + 1], u"DELETE")) onDelete = action;
          // Moves to the action's first word. The second word of SET NULL or NO ACTION is met in
          // the next round, matches no keyword and is passed over.
          i += 2;
        }
      }
    }

    ClearForeignKeyFields();
    SetName(name);
    SetSrcName(name);
    SetActionUpdate(onUpdate);
    SetActionDelete(onDelete);
    SetReferencedTableName(referencedTable);
    // The key then keeps its name, actions and referenced table but has no pairs, and without an
    // owner MySQLBuildQuery returns an empty text for it.
    if (!columns || !referencedColumns) return;
    // Pairs are matched by position, and the shorter list sets the count: three columns against
    // two referenced ones give two pairs.
    const size_t pairs = std::min(columns->children.size(), referencedColumns->children.size());
    for (size_t i = 0; i < pairs; ++i) {
      auto pair = std::make_unique<CQVMySQLForeignKeyFieldInfo>();
      pair->SetFieldName(qv::UnquoteClauseName(columns->children[i]));
      pair->SetReferencedFieldName(qv::UnquoteClauseName(referencedColumns->children[i]));
      AddForeignKeyField(pair.get());
      // The description owns the pair once the call above has returned; until then the local
      // pointer frees it if the call throws.
      pair.release();
    }
  } catch (const std::bad_alloc&) {
    qv::ThrowOutOfMemory();
  }
}

std::u16string CQVMySQLForeignKeyInfo::MySQLBuildQuery() {
  try {
    std::vector<std::u16string> columns;
    std::vector<std::u16string> referencedColumns;
    std::u16string referencedName;
    CQVTableInfo* owner = GetTableInfo();
    // With an owner the names come from the column descriptions, so a column renamed there appears
    // in the clause under its present name.
    if (owner) {
      CQVDatabaseInfo* database = owner->GetDatabaseInfo();
      if (!database) return {};
      CQVTableInfo* referenced = database->GetTableByID(GetReferencedTableID());
      if (!referenced) return {};
      referencedName = referenced->GetName();
      for (const auto& pair : fields_) {
        CQVFieldInfo* column = ColumnByID(owner, pair->GetFieldID());
        CQVFieldInfo* referencedColumn = ColumnByID(referenced, pair->GetReferencedFieldID());
        if (!column || !referencedColumn) return {};
        columns.push_back(column->GetName());
        referencedColumns.push_back(referencedColumn->GetName());
      }
    } else {
      // A key read from the server has no owner: it names its columns itself.
      referencedName = GetReferencedTableName();
      if (referencedName.empty() || fields_.empty()) return {};
      for (const auto& pair : fields_) {
        if (pair->GetFieldName().empty() || pair->GetReferencedFieldName().empty()) return {};
        columns.push_back(pair->GetFieldName());
        referencedColumns.push_back(pair->GetReferencedFieldName());
      }
    }
    // Both actions are written out even if the parsed clause had none: a key read without ON parts
    // gives ON DELETE RESTRICT ON UPDATE RESTRICT. The temporary strings live until the call ends,
    // which keeps their c_str pointers valid.
    return qv::Format(kConstraintClause, qv::QuoteName(qv::CheckClauseName(GetName())).c_str(),
                      ColumnList(columns).c_str(), qv::QuoteName(qv::CheckClauseName(referencedName)).c_str(),
                      ColumnList(referencedColumns).c_str(), qv::ForeignActionText(GetActionDelete()).c_str(),
                      qv::ForeignActionText(GetActionUpdate()).c_str());
  } catch (const std::bad_alloc&) {
    qv::ThrowOutOfMemory();
  }
}

namespace qv {

std::u16string ForeignActionText(int action) {
  switch (action) {
    case ActionNoAction: return u"NO ACTION";
    case ActionRestrict: return u"RESTRICT";
    case ActionCascade: return u"CASCADE";
    case ActionSetNull: return u"SET NULL";
    case ActionSetDefault: return u"SET DEFAULT";
    default: return {};
  }
}

bool IsForeignKeyClause(const std::u16string& line) {
  // The ten letters of CONSTRAINT are compared first, so column and index lines are turned away
  // without being tokenized.
  if (line.size() < 10 || !EqualsNoCase(std::u16string_view(line).substr(0, 10), u"CONSTRAINT")) return false;
  const ClauseToken root = TokenizeClause(line);
  // Looks at the top level only; a FOREIGN inside parentheses does not count.
  for (const ClauseToken& token : root.children)
    if (IsWord(token, u"FOREIGN")) return true;
  return false;
}

std::vector<std::u16string> ForeignKeyClauses(const std::u16string& createTable) {
  std::vector<std::u16string> clauses;
  size_t start = 0;
  // The last line of the statement, which closes the column list and has no line feed, is
  // therefore not examined. A clause keeps the comma that ends its line.
  for (size_t end = createTable.find(u'\n'); end != std::u16string::npos; end = createTable.find(u'\n', start)) {
    std::u16string line = WithoutLeadingBlanks(std::u16string_view(createTable).substr(start, end - start));
    if (IsForeignKeyClause(line)) clauses.push_back(std::move(line));
    start = end + 1;
  }
  return clauses;
}

}  // namespace qv
