// The MySQL description a transfer creates: the source description converted into MySQL
// tables (ConvertCustomStructure, then the type mapping onto each column's chosen type),
// with MySQL index descriptions built from the source's indexes. The foreign keys are kept
// beside the tables, owned here: they are created after the rows, so the load works whatever
// order the keys need.
#pragma once

#include <memory>
#include <vector>

class CQVDatabaseInfo;
class CQVForeignKeyInfo;
class CQVTableInfo;

class MySQLStructure {
 public:
  // The source description stays the caller's. A MySQL description is cloned as it is.
  MySQLStructure(CQVDatabaseInfo* source, bool sourceIsMySQL);
  ~MySQLStructure();
  MySQLStructure(const MySQLStructure&) = delete;
  MySQLStructure& operator=(const MySQLStructure&) = delete;

  CQVDatabaseInfo* GetDatabase() const { return database_; }
  int GetTableCount() const;
  CQVTableInfo* GetTable(int position) const;
  // The foreign keys of a table (by position), each with the table as its owner.
  const std::vector<CQVForeignKeyInfo*>& GetForeignKeys(int position) const {
    return keys_[static_cast<size_t>(position)];
  }
  // Table positions so that a table comes after every table it references (cycles broken
  // where they close): the order to create in; its reverse is the order to drop in.
  std::vector<int> DependencyOrder() const;

 private:
  void ConvertTable(CQVTableInfo* source, CQVTableInfo* target);
  void BuildIndexes(CQVTableInfo* source, CQVTableInfo* target);
  void BuildForeignKeys(int position, CQVTableInfo* source, CQVTableInfo* target);

  CQVDatabaseInfo* database_ = nullptr;                // freed through FreeDBDatabaseInfo
  std::vector<std::vector<CQVForeignKeyInfo*>> keys_;  // freed through FreeDBForeignKeyInfo
};
