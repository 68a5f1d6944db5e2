// A column of a PostgreSQL table as the engine's ConvertCustomStructure takes it: one of the
// generic column types (INTEGER, SMALLINT, TEXT, MEMO, DOUBLE, BOOLEAN, DATETIME, TIME,
// LONGBINARY, ...) with length, scale, default, nullability and auto-increment. Besides it
// carries the MySQL type the type mapping is to give it afterwards (BIGINT, DECIMAL(p,s),
// DATETIME(6), ENUM('a','b'), JSON, ...) and the MySQL type that stands closest to the
// PostgreSQL one, against which the mapping grades its choice.
#pragma once

#include <string>

#include "core/field_info.h"
#include "core/variant.h"

class CQVFieldTypeMapping;

class CQVPostgresFieldInfo : public CQVFieldInfo {
 public:
  struct MySQLChoice {
    std::u16string type;
    int length = 0;         // 0: the type takes none
    int scale = -1;         // -1: the type takes none
    std::u16string values;  // ENUM only: the quoted labels, comma-separated
  };
  // The column as the type mapping compares it: a name of the MySQL type list, its kind
  // (DataTypes) and length.
  struct Grade {
    std::u16string type;
    int kind = DataTypeUnknown;
    long length = -1;
    // The MySQL type holds every value of the PostgreSQL one as it is (FLOAT and DOUBLE for
    // real and double precision, both IEEE): a grade of the type list, which measures FLOAT and
    // DOUBLE by a display length they do not need, is no narrowing then.
    bool exact = false;
  };

  CQVPostgresFieldInfo() = default;
  CQVPostgresFieldInfo(const CQVPostgresFieldInfo&) = default;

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
  const Grade& GetGrade() const { return grade_; }
  void SetGrade(Grade grade) { grade_ = std::move(grade); }
  void SetValueKind(DataTypes kind) { kind_ = kind; }
  // Whether the user was told already what the MySQL type leaves out (else the mapping's
  // grade is reported).
  bool GetWarned() const { return warned_; }
  void SetWarned(bool warned) { warned_ = warned; }

  // Gives `column`, a MySQL column that ConvertCustomStructure made from this one, the chosen
  // MySQL type through `mapping`, which grades the choice into the column's Correct value.
  void MapOnto(CQVFieldTypeMapping& mapping, CQVFieldInfo& column);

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
  Grade grade_;
  bool warned_ = false;
};
