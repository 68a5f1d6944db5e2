// The row cursor of the dump: it takes rows as the live cursor does when it inserts, one at a
// time (AddNew, SetFieldValue, Update) or as a bulk of the base's entries (AddBulk, then
// Update), and writes each row or bulk as one INSERT statement on one line of the script. It
// cannot read, move, sort, edit or delete: a dump is written, never read.
//
// Row statements wait in the connection's buffer and go to the file in large blocks (see
// CQVMySQLDumpDatabaseConnection::WriteRowQuery).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dump/database_connection.h"
#include "mysql/recordset.h"

class CQVMySQLDumpTable;

class QV_EXPORT CQVMySQLDumpRecordset : public CQVMySQLRecordset {
 public:
  CQVMySQLDumpRecordset();
  ~CQVMySQLDumpRecordset() override;

  // The window form reads rows: engine-neutral 1.
  void Create(CQVTable* table, CQVFilterInfo* filter, long offset, int count, const std::u16string& order) override;
  // Takes a dump table (null: engine number 7; another kind: engine-neutral 2), makes one
  // NULL value of its column's kind per column and, with comments on, writes the data
  // comment. Filter and flag are not used.
  void Create(CQVTable* table, CQVFilterInfo* filter, int flag) override;
  // 0: a dump has no auto-increment counter to read.
  long GetAutoincrementValue() override;
  // 0.
  long GetRecordCount() override;
  // 0: there is nothing to read.
  int GetNextRecordset(CQVTable* table, CQVFilterInfo* filter, int chunked) override;
  // Reading, moving, sorting, editing and deleting: engine-neutral 1.
  int SetSort(const std::u16string& fieldName, int ascending) override;
  int SetSort(int position, int ascending) override;
  int GetFieldCount() override;
  int MoveOffset(long offset) override;
  int MoveNext() override;
  int MovePrev() override;
  int MoveFirst() override;
  // 1.
  int GetEOF() override;
  int Edit() override;
  int IsEditMode() override;
  int DeleteRecord() override;
  // Every value becomes a copy of its column's default (NULL where there is none). A computed
  // default (CURRENT_TIMESTAMP) left in a slot is written as the keyword DEFAULT.
  int AddNew() override;
  // Every element of the row array becomes a copy of its column's default.
  int AddBulk(CQVVariant* row) override;
  // Outside an edit mode: engine-neutral 4. With write 0 the row or bulk is dropped and the
  // result is 0. Otherwise the single-row INSERT, or one INSERT with a group of values per
  // entry of the base (none: nothing is written), and 1.
  int Update(int write) override;
  // By a name that is no column: engine number 7.
  CQVVariant* GetFieldValue(const std::u16string& fieldName) override;
  // Null for a position out of range.
  CQVVariant* GetFieldValue(int position) override;
  // Outside an add mode: engine-neutral 4. A column that does not exist: engine number 7.
  // The value is copied (data, character set, kind and auxiliary block); null gives NULL.
  int SetFieldValue(const std::u16string& fieldName, CQVVariant* value) override;
  int SetFieldValue(int position, CQVVariant* value) override;
  CQVMySQLDumpDatabaseConnection* GetDatabaseConnection() override;
  CQVTableSet* GetTableSet() override;
  CQVTable* GetTable() override;
  // Empty: the dump keeps no change log.
  std::u16string getDiffQuery(QUERY_TYPE kind) override;
  // Nothing to refresh.
  void RefreshRecordset() override;

  // How the row statements write each column's values (taken at Create), as the arguments of
  // qv::AppendDumpRowValue: the computed default (empty where there is none) and the flag.
  const std::vector<std::u16string>& GetComputedDefaults() const { return computedDefaults_; }
  const std::vector<unsigned char>& GetColumnFlags() const { return spatial_; }
  // The same rules for the rows of `table`, as Create would take them, without a cursor (and
  // so without the data comment Create writes).
  static void RulesOf(CQVMySQLDumpTable& table, std::vector<std::u16string>& computed,
                      std::vector<unsigned char>& flags);
  // Writes one bulk statement whose groups of values `groups` holds as Update writes them
  // ("(1,'a'),(2,'b')", each made by qv::AppendDumpRowValue): the head, the groups, ";".
  // Empty groups: nothing is written. Not created: engine number 7.
  void WriteBulkGroups(std::string_view groups);
  // The same with the groups appended by `groups` straight into the file's buffer (at least
  // one group; when it throws, the statement is taken back).
  void WriteBulkGroups(const std::function<void(std::string&)>& groups);

 private:
  void RequireAddMode() const;
  // Makes the slot a copy of column `position`'s default.
  void SetDefault(CQVVariant& slot, unsigned position) const;
  // Writes one row statement: the head, the groups `groups` appends, ";".
  template <class Groups>
  void WriteStatement(Groups groups);

  CQVMySQLDumpDatabaseConnection* dumpConnection_ = nullptr;  // borrowed from the table
  CQVMySQLDumpTable* dumpTable_ = nullptr;                    // borrowed
  // The start of every row statement, as UTF-8, and the column defaults, both taken at Create.
  std::string head_;
  std::vector<CQVVariant> defaults_;
  std::vector<char> nullDefaults_;  // 1 where defaults_ holds NULL
  // Per column the default the server computes (CURRENT_TIMESTAMP and the like), empty where
  // there is none: a value slot still holding it is written DEFAULT.
  std::vector<std::u16string> computedDefaults_;
  std::vector<unsigned char> spatial_;  // 1 for a spatial column
};
