// A column of a SQLite table as the engine's ConvertCustomStructure takes it: one of the
// generic column types (INTEGER, TEXT, MEMO, DOUBLE, DECIMAL, BOOLEAN, DATETIME, TIME,
// LONGBINARY, VARBINARY, ...) with length, scale, default, nullability and auto-increment.
// Besides it carries the MySQL type the type mapping is to choose for it afterwards, which
// keeps what the generic type would lose (64-bit integers, decimal precision, dates).
#pragma once

#include <string>

#include "core/field_info.h"
#include "core/variant.h"
#include "tools/qvconvert/sqlite_column_scan.h"

class CQVSqliteFieldInfo : public CQVFieldInfo {
 public:
  // The MySQL type chosen through the type mapping after the generic conversion.
  struct MySQLChoice {
    std::u16string type;
    int length = 0;            // 0: the type takes none
    int scale = -1;            // -1: the type takes none
    std::u16string collation;  // of a text type; empty for the table's
  };

  // How the row reader hands this column's values to the target, whatever SQLite stored:
  // as stored; every value as text (numbers in their exact text); every value as bytes; or as
  // numbers (reals in their shortest exact form, fixed-point for DECIMAL; infinities as NULL).
  enum class ValueForm { Stored, Text, Binary, Number, FixedNumber };

  CQVSqliteFieldInfo() = default;
  CQVSqliteFieldInfo(const CQVSqliteFieldInfo&) = default;

  CQVObjectInfo* Clone(int selectedOnly) override;
  bool operator==(CQVObjectInfo& other) override;
  bool operator!=(CQVObjectInfo& other) override;
  int HaveLength() override;
  int NeedLength() override;
  int HaveScale() override;
  int HaveDefault() override;
  std::u16string GetSQLTypeString() override;
  std::u16string GetSrcTypeString() override;
  void SetSrcTypeString(const std::u16string& typeString) override;
  DataTypes GetDataType() override;
  std::u16string GetSQLType() override;
  long GetSQLLength() override;
  long GetSQLScale() override;
  CQVVariant* GetDefault() override;
  int GetNULLable() override;
  int GetUnsigned() override;
  int GetAutoIncrement() override;
  void SetSQLType(const std::u16string& type) override;
  void SetSQLLength(long length) override;
  void SetSQLScale(long scale) override;
  void SetDefault(const std::u16string& text, const std::u16string& serverVersion) override;
  void SetDefault(CQVVariant* value, const std::u16string& serverVersion) override;
  void SetNULLable(int nullable) override;
  void SetUnsigned(int isUnsigned) override;
  void SetAutoIncrement(int autoIncrement) override;

  const MySQLChoice& GetMySQLChoice() const { return choice_; }
  void SetMySQLChoice(MySQLChoice choice) { choice_ = std::move(choice); }
  // The kind of value rows of this column carry (DataTypes).
  void SetValueKind(DataTypes kind) { kind_ = kind; }
  ValueForm GetValueForm() const { return form_; }
  void SetValueForm(ValueForm form) { form_ = form; }
  // What the column holds (SqliteColumnScan).
  const SqliteColumnStats& GetStats() const { return stats_; }
  void SetStats(SqliteColumnStats stats) { stats_ = std::move(stats); }
  // The DEFAULT clause text for MySQL ("'nn'", "CURRENT_DATE", ...), set after the rows;
  // empty for none.
  const std::u16string& GetMySQLDefault() const { return mysqlDefault_; }
  void SetMySQLDefault(std::u16string text) { mysqlDefault_ = std::move(text); }

 private:
  std::u16string sqlType_;
  std::u16string srcTypeString_;
  long length_ = 0;
  long scale_ = 0;
  CQVVariant default_;
  int nullable_ = 1;
  int autoIncrement_ = 0;
  DataTypes kind_ = DataTypeString;
  MySQLChoice choice_;
  ValueForm form_ = ValueForm::Stored;
  SqliteColumnStats stats_;
  std::u16string mysqlDefault_;
};
