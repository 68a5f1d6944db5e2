/*
 * Holds a query as clause trees, aliases, sub-queries and union parts, and works out what the
 * names in it stand for. Sources are looked up in a borrowed database description, so
 * SetDatabaseInfo has to come before binding or validation. BindAll walks the clause trees down to
 * BindColumn, which combines MatchList, FindColumn and FindAlias to set the bound owner and column
 * of an item. Validate starts from columnReferences_ and sourceNames_ instead and also asks the
 * sources and sub-queries. These searches cross from query to query, and the resolved flag steers
 * which path FindColumn takes.
 */
#include "core/query_info.h"

#include <set>
#include <utility>

#include "core/clone_as.h"
#include "core/database_info.h"
#include "core/select_item_field.h"
#include "core/select_item_sub_query.h"
#include "core/select_item_union.h"
#include "core/table_info.h"
#include "base/text.h"
#include "engine/mysql_exception.h"

namespace {

const std::u16string kStar = u"*";
const std::u16string kEmpty;

// Marks a search of one object as running on this thread, so that a search that comes back
// to it through queries reading each other in a circle stops there. The nesting is also
// bounded, so a chain of queries too long for the stack ends with engine number 7 instead.
class VisitGuard {
 public:
  // The kind is part of the key, so different searches may be active on one object: FindColumn can
  // call FindStar on the same query without being stopped.
  enum Kind { Correct, Column, Alias, Star, SrcName, MatchList, Bind };

  VisitGuard(Kind kind, const void* object) : key_(kind, object) {
    // Tested before anything is inserted, because the destructor does not run when a constructor
    // throws. The depth counts the active guards of all kinds on this thread together.
    if (depth_ >= kMaxDepth) throw CQVMySQLException(EngineErrors::InvalidArgument);
    entered_ = active_.insert(key_).second;
    if (entered_) ++depth_;
  }
  ~VisitGuard() {
    // A guard that was refused must leave the entry alone; it belongs to the guard further up.
    if (!entered_) return;
    active_.erase(key_);
    --depth_;
  }
  VisitGuard(const VisitGuard&) = delete;
  VisitGuard& operator=(const VisitGuard&) = delete;
  // False when the object is already being searched further up.
  explicit operator bool() const { return entered_; }

 private:
  static constexpr int kMaxDepth = 2000;
  static thread_local std::set<std::pair<int, const void*>> active_;
  static thread_local int depth_;
  std::pair<int, const void*> key_;
  bool entered_ = false;
};

thread_local std::set<std::pair<int, const void*>> VisitGuard::active_;
thread_local int VisitGuard::depth_ = 0;

bool Same(const std::u16string& a, const std::u16string& b) { return qv::EqualsNoCase(a, b); }

CQVQueryInfo* AsQuery(CQVObjectInfo* o) { return dynamic_cast<CQVQueryInfo*>(o); }

// The kind is tested as well as the class, since alias references are SelectItemField objects too.
SelectItemField* AsColumnItem(SelectItem* item) {
  if (!item || item->GetKind() != SelectItemColumn) return nullptr;
  return dynamic_cast<SelectItemField*>(item);
}

// The query description a sub-query or union-member node of the neutral classes owns.
CQVQueryInfo* NestedQuery(SelectItem* item) {
  if (auto* s = dynamic_cast<SelectItemSubQuery*>(item)) return s->GetQueryInfo();
  if (auto* u = dynamic_cast<SelectItemUnion*>(item)) return u->GetQueryInfo();
  return nullptr;
}

// A nested query passes the database on to its own trees, while the loop covers the children that
// hang on the item itself.
void SetDatabaseInItems(SelectItem* item, CQVDatabaseInfo* database) {
  if (!item) return;
  if (CQVQueryInfo* q = NestedQuery(item)) q->SetDatabaseInfo(database);
  for (const auto& child : item->GetChildren()) SetDatabaseInItems(child.get(), database);
}

std::unique_ptr<CQVQueryInfo> CopyQueryByClone(CQVQueryInfo* query) { return qv::CloneQuery(query); }

}  // namespace

namespace qv {

// Null stays null, so a union part without a query is copied as one without a query.
std::unique_ptr<CQVQueryInfo> CloneQuery(CQVQueryInfo* query) {
  if (!query) return nullptr;
  return CloneAs(query, 0);
}

}  // namespace qv

// --- construction and copies -------------------------------------------------------------

CQVQueryInfo::CQVQueryInfo() = default;

CQVQueryInfo::CQVQueryInfo(const CQVQueryInfo& other)
    : CQVQueryInfo(other, TreeCopier{qv::CloneItem, CopyQueryByClone}) {}

// The copier makes every nested query and item, so it decides which classes the copy is built
// from. The database pointer is shared with the original.
CQVQueryInfo::CQVQueryInfo(const CQVQueryInfo& other, const TreeCopier& copier)
    : CQVSourceInfo(other),
      shortValue_(other.shortValue_),
      database_(other.database_),
      sqlText_(other.sqlText_),
      limit_(other.limit_),
      useSQLText_(other.useSQLText_),
      limitOffset_(other.limitOffset_),
      limitCount_(other.limitCount_),
      distinct_(other.distinct_),
      furtherValue_(other.furtherValue_),
      sourceKind_(other.sourceKind_) {
  for (const auto& q : other.subQueries_) subQueries_.push_back(copier.query(q.get()));
  sourceNames_ = other.sourceNames_;
  for (const auto& [key, alias] : other.aliases_) {
    auto copy = qv::CloneAs(alias.get(), 0);
    // The expression goes through the copier too, so that it is built in the same way as the
    // clause trees.
    copy->SetExpression(copier.item(alias->GetExpression()));
    aliases_[key] = std::move(copy);
  }
  columnReferences_ = other.columnReferences_;

  auto copyList = [&](const ItemList& from, ItemList& to) {
    to.reserve(from.size());
    for (const auto& item : from) to.push_back(copier.item(item.get()));
  };
  copyList(other.selectList_, selectList_);
  copyList(other.fromList_, fromList_);
  copyList(other.orderList_, orderList_);
  copyList(other.groupList_, groupList_);
  copyList(other.unionList_, unionList_);
  copyList(other.havingList_, havingList_);
  whereItem_ = copier.item(other.whereItem_.get());

  for (const auto& part : other.unionParts_) {
    auto copy = std::make_unique<CQVQueryUnionInfo>(copier.query(part->GetQueryInfo()), part->GetAll());
    copy->SetText(part->GetText());
    unionParts_.push_back(std::move(copy));
  }
}

CQVQueryInfo::~CQVQueryInfo() = default;

// The argument is ignored: the whole query is copied, whether its parts are selected or not.
CQVObjectInfo* CQVQueryInfo::Clone(int) { return new CQVQueryInfo(*this); }

// Any two descriptions count as equal here, so a comparison at this level says nothing about their
// content.
bool CQVQueryInfo::operator==(CQVObjectInfo&) { return true; }
bool CQVQueryInfo::operator!=(CQVObjectInfo& other) { return !(*this == other); }

// An alias already stored under the key is destroyed, and pointers to it become invalid. The plain
// pointer is taken first because the move empties the argument.
CQVAliasInfo* CQVQueryInfo::AddAlias(const std::u16string& key, std::unique_ptr<CQVAliasInfo> alias) {
  CQVAliasInfo* p = qv::RequireArgument(alias.get());
  aliases_[key] = std::move(alias);
  return p;
}

CQVQueryInfo* CQVQueryInfo::AddSubQuery(std::unique_ptr<CQVQueryInfo> query) {
  CQVQueryInfo* p = qv::RequireArgument(query.get());
  subQueries_.push_back(std::move(query));
  return p;
}

CQVQueryUnionInfo* CQVQueryInfo::AddUnionPart(std::unique_ptr<CQVQueryInfo> query, int all) {
  qv::RequireArgument(query.get());
  unionParts_.push_back(std::make_unique<CQVQueryUnionInfo>(std::move(query), all));
  return unionParts_.back().get();
}

// The WHERE clause is missing here because it is a single item, not a list; code that walks all
// clauses has to handle whereItem_ separately.
std::vector<CQVQueryInfo::ItemList*> CQVQueryInfo::ClauseLists() {
  return {&selectList_, &fromList_, &orderList_, &groupList_, &unionList_, &havingList_};
}

// Reaches the queries present at the time of the call. AddSubQuery and AddUnionPart do not pass
// the database on, so a query added later needs its own call.
void CQVQueryInfo::SetDatabaseInfo(CQVDatabaseInfo* database) {
  database_ = database;
  for (const auto& q : subQueries_) q->SetDatabaseInfo(database);
  for (const auto& part : unionParts_)
    if (part->GetQueryInfo()) part->GetQueryInfo()->SetDatabaseInfo(database);
  for (ItemList* list : ClauseLists())
    for (const auto& item : *list) SetDatabaseInItems(item.get(), database);
  SetDatabaseInItems(whereItem_.get(), database);
}

std::u16string CQVQueryInfo::BuildQuerySQL() { return {}; }
std::u16string CQVQueryInfo::BuildQuerySQL2() { return {}; }

// --- settings ------------------------------------------------------------------------------

void CQVQueryInfo::Serialize(CQVSerializer* serializer) { CQVObjectInfo::Serialize(serializer); }

void CQVQueryInfo::UnSerialize(CQVSerializer* serializer, CQVClassFactory* factory) {
  CQVObjectInfo::UnSerialize(serializer, factory);
}

// The qualified call goes directly to the base version, even when a derived class overrides
// Serialize.
void CQVQueryInfo::SerializeBase(CQVSerializer* serializer) { CQVObjectInfo::Serialize(serializer); }

void CQVQueryInfo::CopyBaseFrom(CQVObjectInfo* other) { CQVObjectInfo::CopyFrom(other); }

// --- lookups -------------------------------------------------------------------------------

CQVSourceInfo* CQVQueryInfo::GetSourceByName(const std::u16string& name) {
  if (!database_) return nullptr;
  // A table wins over a query with the same source name.
  if (CQVTableInfo* t = database_->GetTableBySrcName(name)) return t;
  return database_->GetQueryBySrcName(name);
}

CQVSourceInfo* CQVQueryInfo::GetSourceByID(const std::u16string& id) {
  if (!database_) return nullptr;
  if (CQVTableInfo* t = database_->GetTableByID(id)) return t;
  for (int i = 0; i < database_->GetQueryCount(); ++i) {
    CQVQueryInfo* q = database_->GetQuery(i);
    // Query IDs are compared without regard to case.
    if (Same(q->GetID(), id)) return q;
  }
  return nullptr;
}

// The shared empty string outlives the call, so a reference can be returned without a database
// too.
const std::u16string& CQVQueryInfo::SchemaName() const { return database_ ? database_->GetSchemaName() : kEmpty; }

// sourceNames_ maps a source name to an ID. This method looks up the name, while FindAlias,
// FindColumn without an owner, FindStar and Validate look up the ID. Tables and unknown names are
// left out.
std::vector<CQVQueryInfo*> CQVQueryInfo::QueriesNamedBySources() {
  std::vector<CQVQueryInfo*> queries;
  for (const auto& [key, id] : sourceNames_) {
    if (key == kStar) continue;
    if (CQVQueryInfo* q = AsQuery(GetSourceByName(key))) queries.push_back(q);
  }
  return queries;
}

// Returns the query that holds the alias, not the alias itself. Its own aliases come first, then
// those of the queries it reads, at any depth. Either name is enough: FindAlias("t", "") finds the
// query with an alias named "t".
CQVQueryInfo* CQVQueryInfo::FindAlias(const std::u16string& first, const std::u16string& second) {
  VisitGuard guard(VisitGuard::Alias, this);
  if (!guard) return nullptr;
  // An empty name names no alias.
  for (const auto& [key, alias] : aliases_) {
    const std::u16string name = alias->GetName();
    if (name.empty()) continue;
    if ((!second.empty() && Same(name, second)) || (!first.empty() && Same(name, first))) return this;
  }
  for (const auto& [key, id] : sourceNames_) {
    if (key == kStar) continue;
    if (CQVQueryInfo* q = AsQuery(GetSourceByID(id)))
      if (CQVQueryInfo* hit = q->FindAlias(first, second)) return hit;
  }
  return nullptr;
}

// Without an owner the sources are searched in turn and the first hit wins; with one, only that
// source is asked. The answer may be a column or an alias.
CQVObjectInfo* CQVQueryInfo::FindColumn(const std::u16string& owner, const std::u16string& column) {
  VisitGuard guard(VisitGuard::Column, this);
  if (!guard) return nullptr;

  if (owner.empty()) {
    for (const auto& [key, id] : sourceNames_) {
      if (key == kStar) continue;
      CQVSourceInfo* source = GetSourceByID(id);
      // One unknown source ends the search with null, even if a later source has the column.
      if (!source) {
        SetCorrect(ErrObjectSkipped);
        return nullptr;
      }
      CQVObjectInfo* answer = nullptr;
      if (CQVQueryInfo* q = AsQuery(source)) {
        answer = q->FindColumn(u"", column);
        // The query's aliases are tried only after its own sources gave no answer.
        if (!answer) {
          for (const auto& [aliasKey, alias] : q->aliases_) {
            if (Same(alias->GetSrcName(), column)) {
              answer = alias.get();
              SetResolved(1);
              break;
            }
          }
        }
      } else {
        answer = source->GetFieldBySrcName(column);
      }
      if (answer) return answer;
    }
    return nullptr;
  }

  CQVSourceInfo* source = GetSourceByName(owner);
  if (!source) {
    SetCorrect(ErrObjectSkipped);
    return nullptr;
  }
  CQVQueryInfo* q = AsQuery(source);
  // Tables and queries not yet bound answer by source name. Callers clear the resolved flag of a
  // source to force this path.
  if (!q || !q->GetResolved()) return source->GetFieldBySrcName(column);

  // A query already bound answers through what its own column references stand for.
  for (const auto& [key, ref] : q->columnReferences_) {
    CQVObjectInfo* answer = nullptr;
    if (ref.column == kStar) {
      answer = FindStar(column);
    } else if (Same(ref.column, column)) {
      answer = q->FindColumn(ref.owner, ref.column);
    }
    if (answer) return answer;
  }
  // The first alias with this source name decides: the column it stands for is looked up in the
  // query's sources, and the result is returned even when it is null.
  for (const auto& [key, alias] : q->aliases_)
    if (Same(alias->GetSrcName(), column)) return q->FindColumn(u"", alias->GetColumnString());
  return nullptr;
}

// Unlike FindColumn, this skips an unknown source and leaves the Correct value alone.
CQVSourceFildInfo* CQVQueryInfo::FindStar(const std::u16string& name) {
  VisitGuard guard(VisitGuard::Star, this);
  if (!guard) return nullptr;
  for (const auto& [key, id] : sourceNames_) {
    if (key == kStar) continue;
    CQVSourceInfo* source = GetSourceByID(id);
    if (!source) continue;
    if (CQVSourceFildInfo* answer = source->GetFieldBySrcName(name)) return answer;
  }
  return nullptr;
}

// Columns of a query can be found by source name only; lookups by ID or name answer null.
CQVSourceFildInfo* CQVQueryInfo::GetFieldByID(const std::u16string&) { return nullptr; }
CQVSourceFildInfo* CQVQueryInfo::GetFieldByName(const std::u16string&) { return nullptr; }

CQVSourceFildInfo* CQVQueryInfo::GetFieldBySrcName(const std::u16string& name) {
  VisitGuard guard(VisitGuard::SrcName, this);
  if (!guard) return nullptr;
  for (const auto& [key, ref] : columnReferences_) {
    if (ref.column == kStar)
      if (CQVSourceFildInfo* answer = FindStar(name)) return answer;
    // Only column descriptions and aliases are columns; a query found for the reference is not.
    auto* found = dynamic_cast<CQVSourceFildInfo*>(FindColumn(ref.owner, ref.column));
    // The reference is resolved first and the name compared on what it resolves to, so the
    // column's own source name counts and not the spelling in the reference.
    if (found && Same(found->GetSrcName(), name)) return found;
  }
  for (const auto& [key, alias] : aliases_) {
    if (Same(alias->GetSrcName(), name)) {
      // From now on FindColumn, given this query as owner, takes the path for bound queries.
      SetResolved(1);
      return alias.get();
    }
  }
  return nullptr;
}

// Enabled only when the owner of at least one column reference is itself a query; references to
// tables alone give 0.
int CQVQueryInfo::GetEnabled() {
  for (const auto& [key, ref] : columnReferences_)
    if (AsQuery(GetSourceByName(ref.owner))) return 1;
  return 0;
}

// --- select-list matching ------------------------------------------------------------------

CQVQueryInfo::Match CQVQueryInfo::MatchList(ItemList& list, SelectItemField& ref, MatchMode mode, bool descent) {
  // An empty text means no match. A comparison of owners fills in only the text, a comparison of
  // columns the item as well.
  Match match;
  // The key is the list and not the query, so the recursion into child lists below is not stopped.
  VisitGuard guard(VisitGuard::MatchList, &list);
  if (!guard) return match;

  for (const auto& entry : list) {
    if (!match.text.empty()) break;
    SelectItem* x = entry.get();
    if (SelectItemField* column = AsColumnItem(x)) {
      if (mode == MatchMode::Owner || ref.GetColumn().empty()) {
        // Only the owners are compared, so t.id matches an entry t.name with the text "t". Two
        // empty owners are the same but leave the text empty, which still means no match.
        if (Same(column->GetOwner(), ref.GetOwner())) match.text = ref.GetOwner();
        continue;
      }
      if (column->GetColumn() == kStar) {
        // Every column of the queries this query reads stands behind a "*".
        SelectItemField probe;
        // The probe carries no owner, because the owner written here need not be known inside the
        // inner query.
        probe.SetColumn(ref.GetColumn());
        for (CQVQueryInfo* s : QueriesNamedBySources()) {
          Match inner = s->MatchList(s->selectList_, probe, MatchMode::Column, false);
          if (!inner.text.empty()) return inner;
        }
      }
      const bool sameColumn = Same(column->GetColumn(), ref.GetColumn());
      if (ref.GetOwner().empty()) {
        if (sameColumn) match.text = ref.GetColumn();
      } else if (sameColumn) {
        // A different owner does not prevent a match, it only changes the text. For an entry a.id,
        // the reference a.id gives "a" and b.id gives "id".
        match.text = Same(column->GetOwner(), ref.GetOwner()) ? ref.GetOwner() : ref.GetColumn();
      }
      if (!match.text.empty()) {
        match.item = column;
        // Bound at once, because BindThroughQuery reads the bound column of the matched item.
        BindItem(column);
        break;
      }
    }
    // Columns inside a function or sub-query are not columns of the list itself, so without
    // descent these nodes stay closed unless they are named "ALIAS".
    if (!descent && (x->GetKind() == SelectItemFunction || x->GetKind() == SelectItemSubQueryKind) &&
        x->GetName() != u"ALIAS")
      continue;
    match = MatchList(x->GetChildren(), ref, mode, descent);
  }
  return match;
}

bool CQVQueryInfo::IsDirectColumn(SelectItemField& item) {
  // The owner has to occur in the FROM trees; descent also looks inside functions and sub-queries
  // there.
  if (MatchList(fromList_, item, MatchMode::Owner, true).text.empty()) return false;
  if (sourceNames_.empty()) return false;
  CQVSourceInfo* source = GetSourceByName(item.GetOwner());
  if (!source) return false;
  if (CQVQueryInfo* s = AsQuery(source)) {
    if (!s->MatchList(s->selectList_, item, MatchMode::Owner, false).text.empty()) return true;
    for (const auto& [key, alias] : s->aliases_)
      if (Same(alias->GetSrcName(), item.GetColumn())) return true;
    return false;
  }
  return source->GetFieldBySrcName(item.GetColumn()) != nullptr;
}

// Binds the item to the select-list entry of a query that is read, and returns true on success.
// The given source is tried first, then the other queries. A direct column is refused and left to
// the caller.
bool CQVQueryInfo::BindThroughQuery(SelectItemField& item, CQVSourceInfo* source) {
  if (IsDirectColumn(item)) return false;
  auto bindTo = [&](CQVQueryInfo* s) {
    Match m = s->MatchList(s->selectList_, item, MatchMode::Column, false);
    if (m.text.empty() || !m.item) return false;
    item.SetBoundOwner(s->GetSrcName());
    // The outermost name wins: an entry with the column alias "k" is bound as "k". Without an
    // alias its bound column is used, and failing that its column as written.
    if (!m.item->GetColumnAlias().empty()) {
      item.SetBoundColumn(m.item->GetColumnAlias());
    } else if (!m.item->GetBoundColumn().empty()) {
      item.SetBoundColumn(m.item->GetBoundColumn());
    } else {
      item.SetBoundColumn(m.item->GetColumn());
    }
    return true;
  };
  if (CQVQueryInfo* s = AsQuery(source))
    if (bindTo(s)) return true;
  for (CQVQueryInfo* s : QueriesNamedBySources())
    if (bindTo(s)) return true;
  return false;
}

// --- binding -------------------------------------------------------------------------------

void CQVQueryInfo::BindAll() {
  for (ItemList* list : {&selectList_, &fromList_, &orderList_}) {
    if (list->empty()) continue;
    // Lookups during binding can set the resolved flag, so it is cleared again before each clause
    // that has items.
    SetResolved(0);
    for (const auto& item : *list) BindItem(item.get());
  }
  if (whereItem_) {
    SetResolved(0);
    // The WHERE item is only the root of its tree; binding starts at its children.
    for (const auto& item : whereItem_->GetChildren()) BindItem(item.get());
  }
  for (ItemList* list : {&groupList_, &havingList_, &unionList_}) {
    if (list->empty()) continue;
    SetResolved(0);
    for (const auto& item : *list) BindItem(item.get());
  }
}

void CQVQueryInfo::BindChildren(SelectItem& item) {
  if (item.GetChildren().empty()) return;
  SetResolved(0);
  for (const auto& child : item.GetChildren()) BindItem(child.get());
}

void CQVQueryInfo::BindItem(SelectItem* item) {
  if (!item) return;
  // MatchList binds the entries it hits, so the same item can come up again while it is still
  // being bound.
  VisitGuard guard(VisitGuard::Bind, item);
  if (!guard) return;

  if (SelectItemField* column = AsColumnItem(item)) {
    BindColumn(*column);
    return;
  }
  if (item->GetKind() == SelectItemAliasRef) {
    auto* alias = dynamic_cast<SelectItemField*>(item);
    // A reference to an alias whose name is a column of the sources drops the expression it
    // carried for its source owner.
    if (alias && FindColumn(u"", alias->GetAliasName()) && !alias->GetChildren().empty() &&
        !alias->GetSourceOwner().empty())
      alias->GetChildren().erase(alias->GetChildren().begin());
  }
  BindChildren(*item);
}

// Four cases follow: owner with "*", owner with column, owner alone, and no owner. The results go
// into the bound values; the written column is replaced only when a column without owner is found
// and no source owner is set.
void CQVQueryInfo::BindColumn(SelectItemField& x) {
  const std::u16string& owner = x.GetOwner();
  const std::u16string& column = x.GetColumn();

  if (!owner.empty() && column == kStar) {
    if (CQVSourceInfo* source = GetSourceByName(owner)) x.SetBoundOwner(source->GetName());
    x.SetText(kStar);
    return;
  }

  if (!owner.empty() && !column.empty()) {
    CQVSourceInfo* source = GetSourceByName(owner);
    // The source may be null here; then only the queries named by the sources are tried.
    if (BindThroughQuery(x, source)) {
      x.SetSchema(SchemaName());
      return;
    }
    bool aliasHit = false;
    if (!source) {
      // An owner that is no source may be an alias. The column is then searched without an owner,
      // since FindColumn would fail on the unknown name.
      source = FindAlias(owner, u"");
      aliasHit = source != nullptr;
    }
    // Cleared so that FindColumn asks the source by source name; it is set again once the item is
    // bound.
    if (source) source->SetResolved(0);

    CQVObjectInfo* found = FindColumn(aliasHit ? u"" : owner, column);
    bool foundAliasQuery = false;
    if (!found) {
      found = FindAlias(u"", column);
      if (!found) {
        SetCorrect(ErrObjectSkipped);
        return;
      }
      foundAliasQuery = true;
    }
    if (found->GetMarker() != 0) x.SetMarker(1);
    // A query found through an alias named like the column: the column prints as written,
    // which is the alias's name in that query.
    x.SetBoundColumn(foundAliasQuery ? column : found->GetName());

    if (!source) return;
    x.SetBoundOwner(source->GetName());
    x.SetSchema(SchemaName());
    source->SetResolved(1);
    BindChildren(x);
    return;
  }

  if (!owner.empty()) {
    // A table or query reference.
    CQVSourceInfo* source = GetSourceByName(owner);
    if (!source) {
      SetCorrect(ErrObjectSkipped);
      return;
    }
    source->SetResolved(0);
    x.SetBoundOwner(source->GetName());
    x.SetSchema(SchemaName());
    source->SetResolved(1);
    BindChildren(x);
    return;
  }

  // With neither owner nor column the item is only a container for its children.
  if (column.empty()) {
    BindChildren(x);
    return;
  }

  CQVObjectInfo* found = FindColumn(u"", column);
  const DBTypes kind = GetDBType();
  // "*" and the kinds 8 and 9 skip the select lists and go on with what FindColumn returned.
  if (column != kStar && kind != 8 && kind != 9) {
    for (CQVQueryInfo* s : QueriesNamedBySources()) {
      Match m = s->MatchList(s->selectList_, x, MatchMode::Column, false);
      if (m.text.empty() || !m.item) continue;
      x.SetBoundOwner(s->GetSrcName());
      x.SetBoundColumn(m.item->GetColumnAlias().empty() ? column : m.item->GetColumnAlias());
      return;
    }
  }
  // A column that was not found keeps its written name and is not reported here as an error. A
  // source owner, where there is one, becomes the bound owner.
  if (!found) {
    x.SetBoundColumn(column);
    x.SetBoundOwner(x.GetSourceOwner().empty() ? owner : x.GetSourceOwner());
  } else if (!x.GetSourceOwner().empty()) {
    x.SetBoundColumn(column);
    x.SetBoundOwner(x.GetSourceOwner());
  } else {
    const std::u16string name = found->GetName();
    // The found name also replaces the written one, so later comparisons see the spelling of the
    // description.
    x.SetColumn(name);
    x.SetBoundColumn(name);
    x.SetBoundOwner(owner);
  }
  BindChildren(x);
}

// --- validation ----------------------------------------------------------------------------

QVTypeErrors CQVQueryInfo::GetCorrect() {
  VisitGuard guard(VisitGuard::Correct, this);
  // A query that is reached again while it is being validated reads itself in a circle.
  if (!guard) return ErrObjectSkipped;
  return Validate();
}

QVTypeErrors CQVQueryInfo::GetCorrectAll(int) { return GetCorrect(); }

// Checks column references, then sources, then sub-queries. A later stage runs only if the earlier
// ones passed, and the resolved flag is set only on success.
QVTypeErrors CQVQueryInfo::Validate() {
  if (!GetSelected()) SetResolved(0);

  int result = ErrNone;
  for (const auto& [key, ref] : columnReferences_) {
    if (ref.column == kStar) continue;
    // Yes and No without an owner are not looked up as columns.
    if (ref.owner.empty() && (Same(ref.column, u"Yes") || Same(ref.column, u"No"))) continue;
    CQVObjectInfo* found = FindColumn(ref.owner, ref.column);
    if (found) {
      if (!found->GetSelected()) return ErrObjectSkipped;
    } else if (!ref.column.empty() && !FindAlias(ref.owner, ref.column)) {
      result = ErrObjectSkipped;
    }
  }

  // Codes above 100 let the checks go on without counting as success: 101 from the last source is
  // still returned at the end if there are no sub-queries.
  auto passes = [](int r) { return r == ErrNone || r > 100; };
  if (passes(result)) {
    for (const auto& [key, id] : sourceNames_) {
      // A "*" entry ends the validation here: later sources and the sub-queries are not checked,
      // and the resolved flag is not set.
      if (key == kStar) return static_cast<QVTypeErrors>(result);
      CQVSourceInfo* source = GetSourceByID(id);
      if (!source || !source->GetSelected()) {
        // The value stored as the ID is also tried as an alias name, and a hit excuses the missing
        // or deselected source.
        if (!FindAlias(id, u"")) {
          result = ErrObjectSkipped;
          break;
        }
        continue;
      }
      result = source->GetCorrectAll(0);
      if (!passes(result)) break;
    }
  }

  if (passes(result) && !subQueries_.empty()) {
    for (const auto& q : subQueries_) {
      const QVTypeErrors r = q->GetCorrect();
      // Stricter than for sources: any code other than ErrNone ends the validation, those above
      // 100 included.
      if (r != ErrNone) return r;
    }
    SetResolved(1);
    return ErrNone;
  }
  if (result != ErrNone) return static_cast<QVTypeErrors>(result);
  SetResolved(1);
  return ErrNone;
}
