// The MySQL query description: rebuilds one MySQL SELECT statement from a parsed query tree.
//
// A host hands over a query description built from another database's query; copying it into
// a CQVMySQLQueryInfo turns every select item into its MySQL class. BuildQuerySQL binds the
// tree to the database description and writes the statement; the builder is purely textual
// and does not check the statement against a server.
//
// The source kind (the dialect the tree was parsed from) steers how function nodes render
// joins. BuildQuerySQL publishes it for the thread that builds, for as long as it builds, so
// queries of different kinds can be built on several threads at once.
#pragma once

#include <memory>
#include <string>

#include "core/query_info.h"

class QV_EXPORT CQVMySQLQueryInfo : public CQVQueryInfo {
 public:
  CQVMySQLQueryInfo();
  CQVMySQLQueryInfo(const CQVMySQLQueryInfo& other);
  // A copy of a query description of any engine, every select item (and every nested query)
  // in its MySQL class.
  explicit CQVMySQLQueryInfo(const CQVQueryInfo& other);
  CQVMySQLQueryInfo& operator=(const CQVMySQLQueryInfo&) = delete;
  ~CQVMySQLQueryInfo() override;

  // 1: MySQL.
  DBTypes GetDBType() override;
  CQVObjectInfo* Clone(int selectedOnly) override;
  void SetDatabaseInfo(CQVDatabaseInfo* database) override;
  // The SQL text when the use-SQL-text flag is set; otherwise the SELECT, or the union parts
  // joined with UNION / UNION ALL.
  std::u16string BuildQuerySQL() override;
  // One SELECT: binds the tree, then writes the clauses. Without a select list it is the SQL
  // text; when that is empty too, engine number 7.
  std::u16string BuildQuerySQL2() override;
};

namespace qv {

// The source kind of the query being built on this thread; 0 outside BuildQuerySQL.
QV_EXPORT int CurrentMySQLSourceKind();

// Publishes a source kind for this thread while it lives and restores the previous one.
class QV_EXPORT MySQLSourceKindScope {
 public:
  explicit MySQLSourceKindScope(int kind);
  ~MySQLSourceKindScope();
  MySQLSourceKindScope(const MySQLSourceKindScope&) = delete;
  MySQLSourceKindScope& operator=(const MySQLSourceKindScope&) = delete;

 private:
  int previous_;
};

// True for the MySQL item classes.
QV_EXPORT bool IsMySQLItem(const SelectItem* item);
// A MySQL copy of an item of any class, with its whole subtree; null for null.
QV_EXPORT std::unique_ptr<SelectItem> ToMySQLItem(SelectItem* item);
// MySQL copies of every item of the list.
QV_EXPORT SelectItem::ItemList MySQLCopies(const SelectItem::ItemList& items);
// Replaces, in place, every item of the list (at any depth) that is not of a MySQL class.
QV_EXPORT void ConvertToMySQLItems(SelectItem::ItemList& items);
// A MySQL copy of a query description; null for null.
QV_EXPORT std::unique_ptr<CQVQueryInfo> ToMySQLQuery(CQVQueryInfo* query);
// The description itself when it is a MySQL one, else its MySQL copy.
QV_EXPORT std::unique_ptr<CQVQueryInfo> ToMySQLQuery(std::unique_ptr<CQVQueryInfo> query);

}  // namespace qv
