// A view on a MySQL server, in both directions: Write creates a view from a query description
// (whose tree usually came from another database), Create reads an existing view into a
// text-only query description for the host to hand to another engine.
#pragma once

#include <memory>
#include <string>

#include "core/query.h"
#include "mysql/version.h"

class CQVDatabaseInfo;
class CQVMySQLDatabaseConnection;
class CQVMySQLQueryInfo;
class CQVMySQLRecordsetQuery;

class QV_EXPORT CQVMySQLQuery : public CQVQuery {
 public:
  // No description.
  CQVMySQLQuery();
  // Works on the host's description, which stays the host's.
  explicit CQVMySQLQuery(CQVMySQLQueryInfo* query);
  // Deletes a description that Create made and that was not detached.
  ~CQVMySQLQuery() override;
  CQVMySQLQuery(const CQVMySQLQuery&) = delete;
  CQVMySQLQuery& operator=(const CQVMySQLQuery&) = delete;

  CQVQueryInfo* GetQueryInfo() override;
  // CREATE VIEW `name` AS <the description's SELECT>. Without a description: engine number
  // 7; without a connection: 8; a connection of another engine: 7. The server's refusal
  // propagates as the connection's exception.
  void Write() override;
  // Borrowed.
  void SetDBConnection(CQVDatabaseConnection* connection) override;

  // Reads the view named by the first column of the cursor's current row (a row of the
  // server's list of views): its definition becomes the SQL text of a new description named
  // after the view, which replaces the one this object made before.
  void Create(CQVMySQLRecordsetQuery* cursor);
  // Hands the description Create made over to the caller; null when there is none.
  std::unique_ptr<CQVMySQLQueryInfo> DetachQueryInfo();

  const std::u16string& GetViewName() const { return viewName_; }
  const std::u16string& GetViewDefinition() const { return viewDefinition_; }

 protected:
  // The SELECT of the view, from the server's create statement for it.
  std::u16string GetViewDefinision(const std::u16string& name, CQVDatabaseConnection* connection);
  // The SELECT of a create-view text: what follows its AS, without one pair of parentheses
  // that encloses all of it.
  static std::u16string PreparequeryDefinitionToParse(const std::u16string& text);

 private:
  CQVDatabaseConnection* connection_ = nullptr;
  CQVMySQLQueryInfo* query_ = nullptr;
  std::u16string viewName_;
  std::u16string reserved_;
  std::u16string viewDefinition_;
  // The description Create made, owned until detached.
  std::unique_ptr<CQVMySQLQueryInfo> made_;
};

namespace qv {

// A view definition on one line: every line break (CR LF, CR or LF) a blank, trailing blanks
// removed.
QV_EXPORT std::u16string OneLineViewText(const std::u16string& text);

// The statement that lists the views of a database (name, definition); empty for servers
// before 5.0.0, which have no views.
QV_EXPORT std::u16string MySQLViewListStatement(const CQVMySQLVersion& version, const std::u16string& database);

// Reads every view of the connection's database (the database of its settings) into a query
// description appended to `database`, which owns it and is its database. Nothing for servers
// before 5.0.0. A view whose definition the server refuses to show (no SHOW VIEW or SELECT
// privilege on it) is described by its name alone, with an empty SQL text.
QV_EXPORT void ReadMySQLViews(CQVMySQLDatabaseConnection& connection, CQVDatabaseInfo& database);

}  // namespace qv
