/*
 * Turns a query description into MySQL item classes and writes it out as the text of one MySQL
 * statement. The copy constructors hand CopyItem and CopyQuery to the base class, so a tree is
 * converted while it is copied; items put in later are converted when the statement is built.
 * BuildQuerySQL publishes the source kind and joins union parts, while BuildQuerySQL2 converts,
 * binds and writes the clauses. Conversion has to come before binding, because it replaces items
 * that binding would already have worked on.
 */
#include "mysql/query_info.h"

#include "base/format.h"
#include "core/select_item_field.h"
#include "core/select_item_sub_query.h"
#include "core/select_item_union.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/select_item.h"
#include "mysql/select_item_alias.h"
#include "mysql/select_item_field.h"
#include "mysql/select_item_sub_query.h"
#include "mysql/select_item_union.h"

namespace {

thread_local int tSourceKind = 0;

std::unique_ptr<SelectItem> CopyItem(SelectItem* item) { return qv::ToMySQLItem(item); }
std::unique_ptr<CQVQueryInfo> CopyQuery(CQVQueryInfo* query) { return qv::ToMySQLQuery(query); }

// Visits the whole subtree: an item without a query of its own is passed over, but its children
// are still searched for nested queries.
void SetDatabaseInMySQLItems(SelectItem* item, CQVDatabaseInfo* database) {
  if (!item) return;
  if (auto* m = dynamic_cast<CQVMySQLSelectItem*>(item))
    if (m->GetQueryInfo()) m->GetQueryInfo()->SetDatabaseInfo(database);
  for (const auto& child : item->GetChildren()) SetDatabaseInMySQLItems(child.get(), database);
}

std::u16string BuildList(const SelectItem::ItemList& items, const char16_t* separator) {
  std::vector<std::u16string> texts;
  texts.reserve(items.size());
  for (const auto& item : items) texts.push_back(item->Build());
  return qv::JoinTexts(texts, separator);
}

bool IsSortDirection(const std::u16string& text) {
  const std::u16string t = qv::Trim(text);
  return qv::EqualsNoCase(t, u"DESC") || qv::EqualsNoCase(t, u"ASC");
}

}  // namespace

namespace qv {

int CurrentMySQLSourceKind() { return tSourceKind; }

// Scopes nest: each one keeps the kind it found and puts it back when destroyed, also when a build
// ends in an exception.
MySQLSourceKindScope::MySQLSourceKindScope(int kind) : previous_(tSourceKind) { tSourceKind = kind; }
MySQLSourceKindScope::~MySQLSourceKindScope() { tSourceKind = previous_; }

bool IsMySQLItem(const SelectItem* item) {
  return dynamic_cast<const CQVMySQLSelectItem*>(item) || dynamic_cast<const CQVMySQLSelectItemField*>(item) ||
         dynamic_cast<const CQVMySQLSelectItemAlias*>(item);
}

std::unique_ptr<SelectItem> ToMySQLItem(SelectItem* item) {
  if (!item) return nullptr;
  if (IsMySQLItem(item)) return CloneItem(item);
  if (auto* field = dynamic_cast<SelectItemField*>(item)) {
    // An alias reference is a SelectItemField told apart only by its kind, so the kind is tested
    // before the plain field copy is made.
    if (field->GetKind() == SelectItemAliasRef) return std::make_unique<CQVMySQLSelectItemAlias>(*field);
    return std::make_unique<CQVMySQLSelectItemField>(*field);
  }
  if (auto* sub = dynamic_cast<SelectItemSubQuery*>(item))
    return std::make_unique<CQVMySQLSelectItemSubQuery>(*sub, sub->GetQueryInfo());
  if (auto* member = dynamic_cast<SelectItemUnion*>(item))
    return std::make_unique<CQVMySQLSelectItemUnion>(*member, member->GetQueryInfo());
  return std::make_unique<CQVMySQLSelectItem>(*item);
}

SelectItem::ItemList MySQLCopies(const SelectItem::ItemList& items) {
  SelectItem::ItemList copies;
  copies.reserve(items.size());
  for (const auto& item : items) copies.push_back(ToMySQLItem(item.get()));
  return copies;
}

void ConvertToMySQLItems(SelectItem::ItemList& items) {
  for (auto& item : items) {
    if (!item) continue;
    if (!IsMySQLItem(item.get())) {
      // The copy brings its subtree already converted, so only items that are kept need the walk
      // below. The replaced item is destroyed here; a pointer to it held elsewhere becomes
      // invalid.
      item = ToMySQLItem(item.get());
    } else {
      ConvertToMySQLItems(item->GetChildren());
    }
  }
}

std::unique_ptr<CQVQueryInfo> ToMySQLQuery(CQVQueryInfo* query) {
  if (!query) return nullptr;
  if (auto* mysql = dynamic_cast<CQVMySQLQueryInfo*>(query)) return std::make_unique<CQVMySQLQueryInfo>(*mysql);
  return std::make_unique<CQVMySQLQueryInfo>(*query);
}

std::unique_ptr<CQVQueryInfo> ToMySQLQuery(std::unique_ptr<CQVQueryInfo> query) {
  if (!query || dynamic_cast<CQVMySQLQueryInfo*>(query.get())) return query;
  return ToMySQLQuery(query.get());
}

}  // namespace qv

CQVMySQLQueryInfo::CQVMySQLQueryInfo() = default;

CQVMySQLQueryInfo::CQVMySQLQueryInfo(const CQVMySQLQueryInfo& other)
    : CQVQueryInfo(other, TreeCopier{CopyItem, CopyQuery}) {}

CQVMySQLQueryInfo::CQVMySQLQueryInfo(const CQVQueryInfo& other)
    : CQVQueryInfo(other, TreeCopier{CopyItem, CopyQuery}) {}

CQVMySQLQueryInfo::~CQVMySQLQueryInfo() = default;

DBTypes CQVMySQLQueryInfo::GetDBType() { return DBTypeMySQL; }

CQVObjectInfo* CQVMySQLQueryInfo::Clone(int) { return new CQVMySQLQueryInfo(*this); }

void CQVMySQLQueryInfo::SetDatabaseInfo(CQVDatabaseInfo* database) {
  CQVQueryInfo::SetDatabaseInfo(database);
  for (ItemList* list : ClauseLists())
    for (const auto& item : *list) SetDatabaseInMySQLItems(item.get(), database);
  SetDatabaseInMySQLItems(GetWhereItem(), database);
}

std::u16string CQVMySQLQueryInfo::BuildQuerySQL() {
  if (GetUseSQLText()) return GetSQLText();
  // The union parts below are built through BuildQuerySQL2, which publishes no kind itself, so
  // they render with this query's kind and not with their own.
  qv::MySQLSourceKindScope kind(GetSourceKind());
  if (GetUnionParts().empty()) return BuildQuerySQL2();

  std::u16string sql;
  bool first = true;
  for (const auto& part : GetUnionParts()) {
    if (!part->GetQueryInfo()) throw CQVMySQLException(EngineErrors::InvalidArgument);
    // The flag belongs to the part on the right of the keyword, and the first part's flag is
    // ignored: parts A, B with GetAll 1 and C with GetAll 0 give "A UNION ALL B UNION C".
    if (!first) sql += part->GetAll() == 1 ? u" UNION ALL " : u" UNION ";
    first = false;
    // Binding rewrites a tree; each part is built from a copy of its own.
    std::unique_ptr<CQVQueryInfo> copy = qv::ToMySQLQuery(part->GetQueryInfo());
    sql += copy->BuildQuerySQL2();
  }
  return sql;
}

std::u16string CQVMySQLQueryInfo::BuildQuerySQL2() {
  if (GetUseSQLText()) return GetSQLText();
  // Items a host put in directly are turned into MySQL items first.
  for (ItemList* list : ClauseLists()) qv::ConvertToMySQLItems(*list);
  if (SelectItem* where = GetWhereItem()) {
    // This destroys the item `where` points to, which is why the next line fetches the WHERE item
    // again.
    if (!qv::IsMySQLItem(where)) SetWhereItem(qv::ToMySQLItem(where));
    qv::ConvertToMySQLItems(GetWhereItem()->GetChildren());
  }
  if (GetSelectList().empty()) {
    // A description that carries its query only as text (one read from a server) is its text.
    if (!GetSQLText().empty()) return GetSQLText();
    throw CQVMySQLException(EngineErrors::InvalidArgument);
  }

  BindAll();

  std::u16string sql = u"SELECT ";
  switch (GetDistinct()) {
    case 1: sql += u"ALL "; break;
    case 2: sql += u"DISTINCT "; break;
    case 3: sql += u"DISTINCTROW "; break;
    default: break;
  }
  sql += BuildList(GetSelectList(), u",");

  const ItemList& from = GetFromList();
  if (!from.empty()) {
    sql += u" FROM ";
    for (size_t i = 0; i < from.size(); ++i) {
      // An entry that follows one named JOIN continues it without a comma; tables a and b on their
      // own give "a,b".
      if (i > 0 && !qv::EqualsNoCase(from[i - 1]->GetName(), u"JOIN")) sql += u",";
      sql += from[i]->Build();
    }
  }
  if (SelectItem* where = GetWhereItem(); where && !where->GetChildren().empty())
    sql += u" WHERE " + BuildList(where->GetChildren(), u"");
  if (!GetGroupList().empty()) sql += u" GROUP BY " + BuildList(GetGroupList(), u",");
  if (!GetHavingList().empty()) sql += u" HAVING " + BuildList(GetHavingList(), u",");
  if (!GetOrderList().empty()) {
    sql += u" ORDER BY ";
    bool first = true;
    for (const auto& item : GetOrderList()) {
      const std::u16string text = item->Build();
      // A direction may be an entry of its own and then belongs to the entry before it: a, DESC, b
      // becomes "a DESC,b".
      if (!first && IsSortDirection(text)) {
        sql += u" " + text;
      } else {
        if (!first) sql += u",";
        sql += text;
      }
      first = false;
    }
  }
  // The parentheses keep the SELECT's own ORDER BY inside its member. The LIMIT is written after
  // the union and so bounds the combined result.
  if (!GetUnionList().empty()) {
    // Several members are each joined with UNION, which is what a list of members means.
    sql = u"(" + sql + u") UNION " + BuildList(GetUnionList(), u" UNION ");
  }
  if (GetLimit()) sql += qv::Format(u" LIMIT %d,%d", GetLimitOffset(), GetLimitCount());
  return sql;
}
