// One index of a dump table. A change cannot be written as such: every setter drops the
// index and adds it again with the change applied.
#pragma once

#include <string>

#include "dump/database_connection.h"
#include "mysql/index.h"

class CQVMySQLDumpIndexInfo;
class CQVMySQLDumpTable;

class QV_EXPORT CQVMySQLDumpIndex : public CQVMySQLIndex {
 public:
  CQVMySQLDumpIndex();
  ~CQVMySQLDumpIndex() override;

  std::u16string GetIndexName() override;
  int GetPrimaryKey() override;
  int GetUnique() override;
  int GetFieldCount() override;
  // Null for a position with no column.
  CQVIndexFieldInfo* GetField(int position) override;
  // The index's description in the dump (owned by the table description).
  CQVIndexInfo* GetIndexInfo() override;
  // Each setter: the table's RemoveIndex(current name, 1), then its AddIndexEx with a copy
  // of the description that holds the change; the object then points at the new index.
  int SetIndexName(const std::u16string& name, int reread) override;
  int SetPrimaryKey(int primaryKey, int reread) override;
  int SetUnique(int unique, int reread) override;
  CQVMySQLDumpDatabaseConnection* GetDatabaseConnection() override;
  CQVTableSet* GetTableSet() override;
  CQVTable* GetTable() override;

  // The index of exactly that name, or at a position, of a dump table's description (no
  // such index: engine-neutral 18).
  void Create(CQVTable* table, const std::u16string& name);
  void Create(CQVMySQLDumpTable* table, int position);
  std::u16string GetPacked();
  int GetFullText();
  // Of the index column at a position; 0 when there is none.
  int GetSubPart(int position);
  int GetNullable(int position);
  int SetPacked(const std::u16string& packed, int reread);
  int SetFullText(int fullText, int reread);
  int SetSubPart(int position, int length, int reread);

 private:
  CQVMySQLDumpIndexInfo* RequireInfo() const;
  template <class Apply>
  int Replace(Apply apply);

  CQVMySQLDumpTable* dumpTable_ = nullptr;                    // borrowed
  CQVMySQLDumpDatabaseConnection* dumpConnection_ = nullptr;  // borrowed
  CQVMySQLDumpIndexInfo* index_ = nullptr;                    // in the table description
  int position_ = -1;
};
