// The live index of a live MySQL table, built from the rows of SHOW INDEX. It changes an
// index on the server by dropping it and adding it again through its table.
//
// The table owns its live indexes and replaces them all whenever it re-reads its structure,
// which every drop and add with the re-read flag does; see the setters.
#pragma once

#include <mysql.h>

#include <memory>
#include <string>

#include "core/index.h"
#include "mysql/index_info.h"
#include "mysql/database_connection.h"
#include "mysql/version.h"

class QV_EXPORT CQVMySQLIndex : public CQVIndex {
 public:
  CQVMySQLIndex();
  // Frees the description.
  ~CQVMySQLIndex() override;
  CQVMySQLIndex(const CQVMySQLIndex&) = delete;
  CQVMySQLIndex& operator=(const CQVMySQLIndex&) = delete;

  std::u16string GetIndexName() override;
  int GetPrimaryKey() override;
  int GetUnique() override;
  int GetFieldCount() override;
  // The index column at a 0-based position; a position with no column throws -3.
  CQVIndexFieldInfo* GetField(int position) override;
  CQVIndexInfo* GetIndexInfo() override;
  // Each setter drops the index on the server (the table's RemoveIndex(name, 1)), applies the
  // change to a copy of the description and adds that again (the table's AddIndexEx(copy,
  // 1)); when the add is refused the index is added back as it was and the server's error is
  // thrown. Both steps re-read the table, which replaces the table's own live indexes, this
  // one among them: an index of the table's list must not be used after a setter, the
  // refreshed one is found with the table's GetIndexIndexByName. An index that is not in
  // its table's list keeps the changed description and, with reread set, reads itself back
  // from the server (a primary key under the name PRIMARY, which the server gives every
  // primary key). Each returns 1.
  int SetIndexName(const std::u16string& name, int reread) override;
  int SetPrimaryKey(int primaryKey, int reread) override;
  int SetUnique(int unique, int reread) override;
  CQVMySQLDatabaseConnection* GetDatabaseConnection() override;
  CQVTableSet* GetTableSet() override;
  CQVTable* GetTable() override;

  // Binds the index to its table as the index at that position and gives it a new empty
  // description, to be filled by AddRow.
  void Attach(CQVTable* table, int number);
  // Adds one SHOW INDEX row of this index, read for the connection's server version.
  void AddRow(const CQVMySQLIndexRow& row);
  // Rebuilds the index from the server: the rows of SHOW INDEX whose Key_name is exactly
  // `name`. No such row leaves an empty description.
  void Create(CQVTable* table, const std::u16string& name);
  // Position in the table's index list; -1 when the table has no index of this name.
  int GetNumber() const { return number_; }

 protected:
  // Runs a setter's drop and add; `change` applies the change to a description.
  template <class ChangeFn>
  int Change(ChangeFn change, int reread);
  CQVTable* RequireTable() const;
  CQVMySQLVersion ServerVersion() const;

  CQVMySQLDatabaseConnection* connection_ = nullptr;  // borrowed from the table
  CQVTable* table_ = nullptr;                         // borrowed
  std::unique_ptr<CQVMySQLIndexInfo> info_;
  int number_ = -1;
};

namespace qv {

// Reads the values of an index column from a SHOW INDEX row with `fieldCount` result
// columns: Non_unique 1, Key_name 2, Column_name 4, Collation 5, Sub_part 7, Packed 8, and
// with withIndexType Comment 11, Null 9 and Index_type 10, else the comment at 9 and no
// nullable mark or index type. Texts are in the session's character set; SQL NULL and
// positions past the result's columns read as empty.
CQVMySQLIndexRow ReadShowIndexRow(MYSQL_ROW row, const unsigned long* lengths, unsigned fieldCount, bool withIndexType,
                                  int charSet);

}  // namespace qv
