// One column of a dump table. Every change writes one "ALTER TABLE ... CHANGE COLUMN"
// statement that restates the whole column (MakeChangeFieldQuery) and then applies the same
// change to the column's description in the dump.
#pragma once

#include <optional>
#include <string>

#include "dump/database_connection.h"
#include "mysql/field.h"

class CQVMySQLDumpFieldInfo;
class CQVMySQLDumpTable;

class QV_EXPORT CQVMySQLDumpField : public CQVMySQLField {
 public:
  // The changes a CHANGE COLUMN statement makes; every part left empty stays as it is.
  struct Change {
    std::optional<std::u16string> name;
    std::optional<std::u16string> type;
    std::optional<std::u16string> modifiers;
    std::optional<std::u16string> values;
    std::optional<std::u16string> nullText;
    std::optional<std::u16string> extra;
    std::optional<long> length;
    std::optional<long> scale;
    std::optional<std::u16string> collation;
    CQVVariant* defaultValue = nullptr;
  };

  CQVMySQLDumpField();
  ~CQVMySQLDumpField() override;

  // The column of exactly that name in a dump table's description (another kind of table:
  // engine-neutral 2; no such column: engine-neutral 16).
  void Create(CQVTable* table, const std::u16string& name) override;
  std::u16string GetFieldName() override;
  std::u16string GetSQLType() override;
  long GetSQLLength() override;
  long GetSQLScale() override;
  CQVVariant* GetDefault() override;
  int GetNullable() override;
  int GetAutoIncrement() override;
  int GetUnsigned() override;
  std::u16string GetFieldCollation() override;
  // The column's description in the dump (owned by the table description).
  CQVFieldInfo* GetFieldInfo() override;
  int SetFieldName(const std::u16string& name, int reread) override;
  int SetDefault(CQVVariant* value, int reread) override;
  int SetSQLType(const std::u16string& type, long length, long scale, int reread) override;
  int SetSQLLength(long length, long scale, int reread) override;
  int SetNullable(int nullable, int reread) override;
  // Takes a dump column description (another kind: engine-neutral 2) and makes the column
  // match it in every part.
  int SetFieldInfo(CQVFieldInfo* field, int reread) override;
  CQVMySQLDumpDatabaseConnection* GetDatabaseConnection() override;
  CQVTableSet* GetTableSet() override;
  CQVTable* GetTable() override;

  // The column at a position of the table's description.
  void Create(CQVMySQLDumpTable* table, int position);
  std::u16string GetExtra();
  std::u16string GetSQLTypeModifiers();
  std::u16string GetSQLTypeValues();
  std::u16string GetSQLTypeString();
  int GetPosition() const { return position_; }

  // "ALTER TABLE `%s` CHANGE COLUMN `%s` `%s` %s %s %s %s;" (or without backquotes) for the
  // column with the change applied to a copy of its description: table, current name, new
  // name, type (qv::DumpColumnType), null text, default text, extra.
  std::u16string MakeChangeFieldQuery(const Change& change);

 private:
  CQVMySQLDumpFieldInfo* RequireInfo() const;
  // Writes the statement of the change, lets `apply` change the description, and points at
  // the column again.
  template <class Apply>
  int Run(const Change& change, Apply apply);

  CQVMySQLDumpDatabaseConnection* dumpConnection_ = nullptr;  // borrowed
  CQVMySQLDumpTable* dumpTable_ = nullptr;                    // borrowed
  CQVMySQLDumpFieldInfo* column_ = nullptr;                   // in the table description
  int position_ = -1;
};

namespace qv {

// A column's type as the dump writes it: the type string, followed for a text column with a
// collation by " COLLATE <collation>", so the loaded column compares its values as the
// described one does (a binary collation keeps 'a' and 'A' apart). Without a collation this
// is the type string alone. A collation that is not a plain word: engine number 7.
QV_EXPORT std::u16string DumpColumnType(CQVMySQLFieldInfo& column);

}  // namespace qv
