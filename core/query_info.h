// Engine-neutral description of a stored query (a view) of a database description.
//
// A query is carried either as SQL text or as a parsed tree: the clause lists of a SELECT
// made of select items, the sources the query reads (source names), its aliases, its column
// references, its union parts and its sub-queries. The engine does not parse SQL text: trees
// arrive built and are copied in. Binding resolves the column items of a tree against the
// tables and queries of the database description, so that each item knows the owner and
// column names to print; validation checks that every source the query needs is there and
// selected; the engines' builders rebuild SQL from the bound tree.
//
// Lookups compare names without regard to case and search the database description's tables
// first, then its queries, in their list order. The maps (aliases, source names, column
// references) are visited in the order of their keys. The key "*" of the source names is not
// a source: it marks a query that reads every column of its sources.
//
// Queries that read each other in a circle are looked up without end: a search that reaches a
// query it is already searching gets no answer there, and validation reports such a source as
// missing (1).
//
// The virtual operations are declared in the order of the host contract; do not reorder.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/alias_info.h"
#include "core/query_union_info.h"
#include "core/select_item.h"
#include "core/source_info.h"

class CQVDatabaseInfo;
class SelectItemField;

// A column reference of a query as the parser found it: owner and column name.
struct CQVColumnReference {
  std::u16string owner;
  std::u16string column;
};

class QV_EXPORT CQVQueryInfo : public CQVSourceInfo {
 public:
  using ItemList = SelectItem::ItemList;
  using AliasMap = std::map<std::u16string, std::unique_ptr<CQVAliasInfo>>;
  using SourceNameMap = std::map<std::u16string, std::u16string>;
  using ColumnReferenceMap = std::map<std::u16string, CQVColumnReference>;
  using QueryList = std::vector<std::unique_ptr<CQVQueryInfo>>;
  using UnionPartList = std::vector<std::unique_ptr<CQVQueryUnionInfo>>;

  // Empty lists and maps, no database, empty SQL text, no limit, no DISTINCT.
  CQVQueryInfo();
  // Deep: sub-queries, aliases, every select item and the union parts are copied through
  // their own Clone. The database description is kept (it is not owned).
  CQVQueryInfo(const CQVQueryInfo& other);
  CQVQueryInfo& operator=(const CQVQueryInfo&) = delete;
  ~CQVQueryInfo() override;

  // Overrides of the description base.
  // Validation: every column reference must resolve to a selected description (or to an
  // alias of a query), every source must be found and selected and valid itself, and every
  // sub-query must be valid. 0 or the first QVTypeErrors value found.
  QVTypeErrors GetCorrect() override;
  // Only the base description: the tree and the SQL text are not written.
  void Serialize(CQVSerializer* serializer) override;
  void UnSerialize(CQVSerializer* serializer, CQVClassFactory* factory) override;
  CQVObjectInfo* Clone(int selectedOnly) override;
  // Two query descriptions always compare equal.
  bool operator==(CQVObjectInfo& other) override;
  bool operator!=(CQVObjectInfo& other) override;
  // 1 when the owner of one of the column references names a query of the database.
  int GetEnabled() override;
  // Null: a query has no columns of its own to look up by ID or name.
  CQVSourceFildInfo* GetFieldByID(const std::u16string& id) override;
  CQVSourceFildInfo* GetFieldByName(const std::u16string& name) override;
  // The description a column reference of this query resolves to whose source name is
  // `name`, else the alias with that source name (which marks this query resolved); null.
  CQVSourceFildInfo* GetFieldBySrcName(const std::u16string& name) override;
  // The same validation as GetCorrect.
  QVTypeErrors GetCorrectAll(int all) override;

  // The order of the virtual operations below is the host contract; do not reorder.
  // The database the query belongs to (not owned); also set on every nested query.
  virtual void SetDatabaseInfo(CQVDatabaseInfo* database);
  // The whole statement, and one SELECT without the union parts; empty text here, the
  // engines build their own dialect.
  virtual std::u16string BuildQuerySQL();
  virtual std::u16string BuildQuerySQL2();
  // The base description written as Serialize writes it.
  virtual void SerializeBase(CQVSerializer* serializer);
  // The base values of another description, as CopyFrom takes them.
  virtual void CopyBaseFrom(CQVObjectInfo* other);

  // --- the tree -------------------------------------------------------------------------
  ItemList& GetSelectList() { return selectList_; }
  ItemList& GetFromList() { return fromList_; }
  ItemList& GetOrderList() { return orderList_; }
  ItemList& GetGroupList() { return groupList_; }
  ItemList& GetUnionList() { return unionList_; }
  ItemList& GetHavingList() { return havingList_; }
  // Its children are the WHERE expression in order; may be null.
  SelectItem* GetWhereItem() const { return whereItem_.get(); }
  void SetWhereItem(std::unique_ptr<SelectItem> item) { whereItem_ = std::move(item); }

  // Name under which the query uses a source (its alias or its name) -> the ID of the table
  // or query description it stands for.
  SourceNameMap& GetSourceNames() { return sourceNames_; }
  void SetSourceName(const std::u16string& name, const std::u16string& id) { sourceNames_[name] = id; }
  AliasMap& GetAliases() { return aliases_; }
  // Takes ownership; replaces an alias of the same key.
  CQVAliasInfo* AddAlias(const std::u16string& key, std::unique_ptr<CQVAliasInfo> alias);
  ColumnReferenceMap& GetColumnReferences() { return columnReferences_; }
  void SetColumnReference(const std::u16string& key, const std::u16string& owner, const std::u16string& column) {
    columnReferences_[key] = CQVColumnReference{owner, column};
  }
  QueryList& GetSubQueries() { return subQueries_; }
  CQVQueryInfo* AddSubQuery(std::unique_ptr<CQVQueryInfo> query);
  UnionPartList& GetUnionParts() { return unionParts_; }
  CQVQueryUnionInfo* AddUnionPart(std::unique_ptr<CQVQueryInfo> query, int all);

  // --- plain values ---------------------------------------------------------------------
  CQVDatabaseInfo* GetDatabaseInfo() const { return database_; }
  const std::u16string& GetSQLText() const { return sqlText_; }
  void SetSQLText(const std::u16string& text) { sqlText_ = text; }
  int GetLimit() const { return limit_; }
  int GetLimitOffset() const { return limitOffset_; }
  int GetLimitCount() const { return limitCount_; }
  // Sets the limit flag with the first row and the row count.
  void SetLimit(int offset, int count) {
    limit_ = 1;
    limitOffset_ = offset;
    limitCount_ = count;
  }
  void ClearLimit() { limit_ = 0; }
  // Non-zero: the builders return the SQL text instead of building from the tree.
  int GetUseSQLText() const { return useSQLText_; }
  void SetUseSQLText(int use) { useSQLText_ = use; }
  // 0 none, 1 ALL, 2 DISTINCT, 3 DISTINCTROW.
  int GetDistinct() const { return distinct_; }
  void SetDistinct(int kind) { distinct_ = kind; }
  // The dialect the tree was parsed from; 2 selects the nested-join forms of the MySQL builder.
  int GetSourceKind() const { return sourceKind_; }
  void SetSourceKind(int kind) { sourceKind_ = kind; }
  // Travel with the description; no code of this library reads them.
  unsigned short GetShortValue() const { return shortValue_; }
  void SetShortValue(unsigned short value) { shortValue_ = value; }
  int GetFurtherValue() const { return furtherValue_; }
  void SetFurtherValue(int value) { furtherValue_ = value; }

  // --- lookups and binding --------------------------------------------------------------
  // The first table, else the first query, of the database whose source name is `name`.
  CQVSourceInfo* GetSourceByName(const std::u16string& name);
  // The first table, else the first query, of the database whose ID is `id`.
  CQVSourceInfo* GetSourceByID(const std::u16string& id);
  // This query when one of its aliases is named `second` or `first`, else the first hit of
  // the same search in the queries it reads; null.
  CQVQueryInfo* FindAlias(const std::u16string& first, const std::u16string& second);
  // The column description, alias or query description that `owner`.`column` stands for in
  // this query; null. A source that is missing sets this description's Correct value to 1.
  CQVObjectInfo* FindColumn(const std::u16string& owner, const std::u16string& column);
  // The first answer of the sources' GetFieldBySrcName(name).
  CQVSourceFildInfo* FindStar(const std::u16string& name);
  // Binds every item of the clause lists, in the order select, from, order, where, group,
  // having, union members.
  void BindAll();
  // Binds one item (and, where the rules say so, its children) in this query.
  void BindItem(SelectItem* item);

 protected:
  // How the copy constructor copies select items and nested queries. An engine's query
  // description copies into its own item classes this way.
  struct TreeCopier {
    std::unique_ptr<SelectItem> (*item)(SelectItem*);
    std::unique_ptr<CQVQueryInfo> (*query)(CQVQueryInfo*);
  };
  CQVQueryInfo(const CQVQueryInfo& other, const TreeCopier& copier);

  // Every clause list, the where item last.
  std::vector<ItemList*> ClauseLists();

 private:
  enum class MatchMode { Owner, Column };
  struct Match {
    std::u16string text;
    SelectItemField* item = nullptr;
  };

  // Matches the column item `ref` against the items of `list` of this query.
  Match MatchList(ItemList& list, SelectItemField& ref, MatchMode mode, bool descent);
  bool IsDirectColumn(SelectItemField& item);
  // Binds `item` through the select list of a query it reads; false when that does not apply.
  bool BindThroughQuery(SelectItemField& item, CQVSourceInfo* source);
  void BindColumn(SelectItemField& item);
  void BindChildren(SelectItem& item);
  // The queries of the database named by the keys of the source names, in key order.
  std::vector<CQVQueryInfo*> QueriesNamedBySources();
  const std::u16string& SchemaName() const;
  QVTypeErrors Validate();

  unsigned short shortValue_ = 0;
  AliasMap aliases_;
  SourceNameMap sourceNames_;
  ColumnReferenceMap columnReferences_;
  QueryList subQueries_;
  ItemList selectList_;
  ItemList fromList_;
  ItemList orderList_;
  ItemList groupList_;
  ItemList unionList_;
  ItemList havingList_;
  std::unique_ptr<SelectItem> whereItem_;
  UnionPartList unionParts_;
  CQVDatabaseInfo* database_ = nullptr;
  std::u16string sqlText_;
  int limit_ = 0;
  int useSQLText_ = 0;
  int limitOffset_ = 0;
  int limitCount_ = 0;
  int distinct_ = 0;
  int furtherValue_ = 0;
  int sourceKind_ = 0;
};

namespace qv {
// A copy of query through its Clone, owned by the caller; null for null.
QV_EXPORT std::unique_ptr<CQVQueryInfo> CloneQuery(CQVQueryInfo* query);
}  // namespace qv
