// Description of a MySQL foreign key: reads a constraint from the text of SHOW CREATE TABLE,
// builds the constraint clause for ALTER TABLE and CREATE TABLE, and checks whether the key
// can be created.
#pragma once

#include <string>
#include <vector>

#include "core/foreign_key_info.h"

class QV_EXPORT CQVMySQLForeignKeyInfo : public CQVForeignKeyInfo {
 public:
  CQVMySQLForeignKeyInfo();
  // Copies the base (pairs, referenced table) and both actions.
  CQVMySQLForeignKeyInfo(const CQVMySQLForeignKeyInfo& other);
  ~CQVMySQLForeignKeyInfo() override;

  DBTypes GetDBType() override;
  int GetMaxNameLength() override;
  // Shortens a name longer than 64 characters, then reports the first rule broken: a column
  // or referenced column not selected (5), differing column types (52), a referenced text
  // column indexed by a prefix of another length (64), a referenced column in no selected
  // index (57), a forbidden character (3), a reference cycle (6). A referenced table or
  // column that the descriptions do not have gives ErrObjectSkipped (1): no clause can be
  // built for such a key.
  QVTypeErrors GetCorrect() override;
  CQVObjectInfo* Clone(int selectedOnly) override;
  // Two foreign-key descriptions never compare equal.
  bool operator==(CQVObjectInfo& other) override;
  bool operator!=(CQVObjectInfo& other) override;
  ForeignActions GetActionUpdate() override;
  ForeignActions GetActionDelete() override;
  void SetActionUpdate(ForeignActions action) override;
  void SetActionDelete(ForeignActions action) override;

  // Reads a constraint line of SHOW CREATE TABLE ("CONSTRAINT `fk` FOREIGN KEY (`a`)
  // REFERENCES `t` (`x`) ON DELETE CASCADE"): name and source name, referenced table name,
  // column pairs by name (their IDs stay empty until UpdateIDs) and both actions. An action
  // the clause does not name is RESTRICT.
  void MySQLParseQuery(const std::u16string& clause);
  // "CONSTRAINT `%s` FOREIGN KEY (%s) REFERENCES `%s` (%s) ON DELETE %s ON UPDATE %s", built
  // from the columns the pairs' IDs name in the owning table and the referenced table of its
  // database description; empty when the owner's database, the referenced table or a column
  // is missing. A key without owning table (one read from the server) is built from the
  // names it carries; empty when it has no pair or a name is missing.
  std::u16string MySQLBuildQuery();

 protected:
  ForeignActions actionUpdate_ = ActionNoAction;
  ForeignActions actionDelete_ = ActionNoAction;
};

namespace qv {

// The words a referential action is written with; empty for a value that names none.
QV_EXPORT std::u16string ForeignActionText(int action);

// Whether a line of SHOW CREATE TABLE (leading blanks removed) is a foreign-key constraint:
// it begins with CONSTRAINT (any case) and its tokens hold FOREIGN. A check constraint,
// which the server also writes as a CONSTRAINT line, is not one.
QV_EXPORT bool IsForeignKeyClause(const std::u16string& line);

// The foreign-key constraint lines of a SHOW CREATE TABLE text, in text order, each with its
// leading blanks removed. Only lines that a line feed ends are looked at.
QV_EXPORT std::vector<std::u16string> ForeignKeyClauses(const std::u16string& createTable);

}  // namespace qv
