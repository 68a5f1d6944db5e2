// The live column of a live MySQL table: the column's description as the server reports it
// (SHOW FULL COLUMNS), and the changes to the column on the server. Every change is one
// "ALTER TABLE ... CHANGE COLUMN" statement that restates the whole column definition: the
// current description with the requested changes applied (MakeChangeFieldQuery).
//
// After a change without reread the description still shows the column as it was; the
// table's next reading replaces all of its live columns.
#pragma once

#include <mysql.h>

#include <memory>
#include <string>

#include "core/field.h"
#include "mysql/database_connection.h"

class CQVMySQLFieldInfo;
class CQVMySQLTable;

class QV_EXPORT CQVMySQLField : public CQVField {
 public:
  // Number -1 and a new empty description.
  CQVMySQLField();
  // Frees the description unless it was detached.
  ~CQVMySQLField() override;
  CQVMySQLField(const CQVMySQLField&) = delete;
  CQVMySQLField& operator=(const CQVMySQLField&) = delete;

  // Reads the column of that name (exactly that one: "_" and "%" in it match only
  // themselves) from the server. The table must be a CQVMySQLTable (else engine number 7);
  // a column the server does not report throws -6 with the server's last error, or the
  // default exception (-100) when there is none.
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
  // The description (a CQVMySQLFieldInfo), owned by the column.
  CQVFieldInfo* GetFieldInfo() override;
  // The setters run one CHANGE COLUMN statement each and, with reread set, read the column
  // back under the name it has afterwards. Each returns 1; the server's refusal throws -6.
  int SetFieldName(const std::u16string& name, int reread) override;
  int SetDefault(CQVVariant* value, int reread) override;
  int SetSQLType(const std::u16string& type, long length, long scale, int reread) override;
  int SetSQLLength(long length, long scale, int reread) override;
  int SetNullable(int nullable, int reread) override;
  // Sends nothing and returns 1.
  int SetFieldCollation(const std::u16string& name, int reread) override;
  // Makes the server column match the description: its name, type, modifiers, values,
  // nullability, extra, length, scale and default; for a text column also the character
  // set and collation of the description's owning table, when it has both. A description
  // of another kind throws engine number 4.
  int SetFieldInfo(CQVFieldInfo* field, int reread) override;
  CQVMySQLDatabaseConnection* GetDatabaseConnection() override;
  CQVTableSet* GetTableSet() override;
  CQVTable* GetTable() override;

  // Create(table, the table's name of its column at `number`), keeping the number.
  void Create(CQVMySQLTable* table, int number);
  // Fills the column from one row of SHOW FULL COLUMNS as the client library hands it over,
  // texts in the session's character set `charSet`.
  void Create(CQVMySQLTable* table, int number, MYSQL_ROW row, const unsigned long* lengths, unsigned fieldCount,
              int charSet);
  // Fills the column from one row of SHOW FULL COLUMNS, given as texts (the default as a
  // value, without data for SQL NULL; the value is copied).
  void Create(CQVMySQLTable* table, int number, const std::u16string& name, const std::u16string& type,
              const std::u16string& nullText, const std::u16string& keyText, const std::u16string& extra,
              CQVVariant* defaultValue, const std::u16string& collation, const std::u16string& comment);

  // The description, typed; owned by the column.
  CQVMySQLFieldInfo* GetMySQLFieldInfo() const { return info_.get(); }
  // Hands the description over to the caller, who then owns it; the column goes on with a
  // new empty description.
  CQVMySQLFieldInfo* DetachFieldInfo();
  // The server's Key text for the column (PRI, UNI, MUL or empty), unchanged.
  const std::u16string& GetKeyText() const { return keyText_; }
  int GetNumber() const { return number_; }
  std::u16string GetExtra();
  std::u16string GetSQLTypeModifiers();
  std::u16string GetSQLTypeValues();
  // The description's type string (BuildTypeString).
  std::u16string GetSQLTypeString();
  MYSQL* GetMySQL();

  // The change statement "ALTER TABLE `%s` CHANGE COLUMN `%s` `%s` %s %s %s %s %s" for the
  // column of that table: a copy of the column's description with every given change
  // applied (a null pointer leaves that part as it is), written as type, character-set
  // clause ("CHARSET %s COLLATE %s", only when both texts are given), null clause, default
  // clause and extra. The null text makes the column NOT NULL when it is "NOT NULL" (any
  // case), nullable otherwise. A character set or collation that is not a plain word throws
  // engine number 7.
  static std::u16string MakeChangeFieldQuery(const std::u16string& tableName, CQVMySQLFieldInfo* column,
                                             const std::u16string* newName, const std::u16string* type,
                                             const std::u16string* modifiers, const std::u16string* values,
                                             const std::u16string* nullText, const std::u16string* extra,
                                             const long* length, const long* scale, CQVVariant* defaultValue,
                                             const std::u16string& charSet, const std::u16string& collation);

 private:
  CQVMySQLTable* RequireTable() const;
  // Runs a change statement and, with reread set, reads the column back under `name`.
  int RunChange(const std::u16string& statement, const std::u16string& name, int reread);

  CQVMySQLDatabaseConnection* connection_ = nullptr;  // borrowed from the table
  CQVMySQLTable* table_ = nullptr;                    // borrowed
  int number_ = -1;
  std::unique_ptr<CQVMySQLFieldInfo> info_;
  std::u16string keyText_;
};

namespace qv {

// The statement that reads one column: "SHOW FULL COLUMNS FROM `%s` LIKE '%s'", the column
// name written as a LIKE pattern that matches only itself.
QV_EXPORT std::u16string MySQLShowColumnStatement(const std::u16string& table, const std::u16string& column);

// The DEFAULT clause of a column definition: "DEFAULT " and the default's literal when the
// type takes a default and the default holds data; with nullDefault set "DEFAULT NULL" for a
// nullable column whose default holds none; otherwise empty.
QV_EXPORT std::u16string MySQLDefaultClause(CQVMySQLFieldInfo& column, bool nullDefault);

// "COLLATE %s" for a collation, empty for none. A collation that is not a plain word throws
// engine number 7.
QV_EXPORT std::u16string MySQLCollateClause(const std::u16string& collation);

// The DataTypes kind of the type a column type string (as SHOW FULL COLUMNS gives it) names.
QV_EXPORT int MySQLColumnTypeDataType(const std::u16string& typeString);

}  // namespace qv
