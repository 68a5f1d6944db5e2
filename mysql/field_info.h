// Description of one MySQL column.
//
// Besides the engine-neutral column values it holds what a MySQL column type string carries:
// the type name, the numbers in parentheses, the value list of ENUM and SET, the words after
// the type (UNSIGNED, ZEROFILL, ...), the server's Extra text (AUTO_INCREMENT), the collation
// and the comment.
//
// ParseTypeString takes a type string apart as the server reports it in SHOW FULL COLUMNS and
// BuildTypeString puts it together for CREATE TABLE, ADD COLUMN and CHANGE COLUMN; every part
// of the engine that reads or writes column types goes through these two.
//
// The virtual operations keep the slot order of CQVFieldInfo; this class adds
// GetFieldComment and SetFieldComment after the inherited ones. Do not reorder.
#pragma once

#include <string>

#include "core/field_info.h"
#include "core/variant.h"

class QV_EXPORT CQVMySQLFieldInfo : public CQVFieldInfo {
 public:
  CQVMySQLFieldInfo();
  CQVMySQLFieldInfo(const CQVMySQLFieldInfo& other);
  // Takes every value; the column keeps its own owning table.
  CQVMySQLFieldInfo& operator=(const CQVMySQLFieldInfo& other);
  // From one row of SHOW FULL COLUMNS: name, Type, Extra, Default, Null (non-zero: nullable)
  // and Collation. The comment is not set.
  CQVMySQLFieldInfo(const std::u16string& name, const std::u16string& typeString, const std::u16string& extra,
                    const std::u16string& defaultText, int nullable, const std::u16string& collation);
  ~CQVMySQLFieldInfo() override;

  // Overrides of the description base.
  // Trims the name, then cuts it to GetMaxNameLength() characters.
  void SetName(const std::u16string& name) override;
  DBTypes GetDBType() override;
  QVTypeErrors GetCorrect() override;
  CQVObjectInfo* Clone(int selectedOnly) override;
  bool operator==(CQVObjectInfo& other) override;
  bool operator!=(CQVObjectInfo& other) override;
  int GetMaxNameLength() override;

  // Overrides of the column description.
  int HaveLength() override;
  int NeedLength() override;
  int HaveScale() override;
  int HaveDefault() override;
  // BuildTypeString(), " AUTO_INCREMENT" when auto-increment, ", NULL" or ", NOT NULL", and
  // ", COLLATE <collation>" when there is a collation.
  std::u16string GetSQLTypeString() override;
  std::u16string GetSrcTypeString() override;
  void SetSrcTypeString(const std::u16string& typeString) override;
  DataTypes GetDataType() override;
  DataTypesCategories GetDataTypeCategories() override;
  std::u16string GetSQLType() override;
  // 0 unless the type takes a length (scale).
  long GetSQLLength() override;
  long GetSQLScale() override;
  CQVVariant* GetDefault() override;
  int GetNULLable() override;
  // True when the type modifiers hold UNSIGNED.
  int GetUnsigned() override;
  // True when the type extra holds AUTO_INCREMENT.
  int GetAutoIncrement() override;
  std::u16string GetFieldCollation() override;
  // Stores CorrectSQLSynonymous(type), its letter case kept.
  void SetSQLType(const std::u16string& type) override;
  void SetSQLLength(long length) override;
  void SetSQLScale(long scale) override;
  // Normalises a default that may come from another database kind (getdate(), Now(), a date
  // in the user's locale) into one MySQL accepts, for a destination server of the given
  // version text (empty when unknown), and stores it tagged with GetDataType().
  void SetDefault(const std::u16string& text, const std::u16string& serverVersion) override;
  // SetDefault of the value's text; a null pointer or a value without data clears the default.
  void SetDefault(CQVVariant* value, const std::u16string& serverVersion) override;
  void SetNULLable(int nullable) override;
  // Add or remove the word UNSIGNED in the type modifiers.
  void SetUnsigned(int isUnsigned) override;
  // Add or remove the word AUTO_INCREMENT in the type extra.
  void SetAutoIncrement(int autoIncrement) override;
  void SetFieldCollation(const std::u16string& collation) override;
  // Takes over a column of the host's generic column vocabulary (CUSTOM_INTEGER, TEXT, MEMO,
  // ...), mapping its type; a type outside that vocabulary leaves this description unchanged.
  void ConvertCustomStructure(CQVFieldInfo* source) override;

  // Added by this class, after the inherited operations.
  virtual std::u16string GetFieldComment();
  virtual void SetFieldComment(const std::u16string& comment);

  // The type-string grammar: a type name, optionally an argument text in parentheses, then
  // optionally a blank and the modifier words. Reads leniently and never fails: missing
  // numbers count as 0. Sets SrcName to the name, except for an empty text.
  void ParseTypeString(const std::u16string& text);
  // The inverse: type name, the numbers or the value list in parentheses, the modifiers.
  std::u16string BuildTypeString();
  // NUMERIC and FIXED give DECIMAL, INTEGER gives INT; any other name comes back unchanged.
  std::u16string CorrectSQLSynonymous(const std::u16string& name);
  // The kind of a MySQL type name.
  static DataTypes GetDataType(const std::u16string& name);
  // True for ENUM and SET.
  int HaveValue();

  std::u16string GetSQLTypeModifiers() { return typeModifiers_; }
  void SetSQLTypeModifiers(const std::u16string& modifiers) { typeModifiers_ = modifiers; }
  // Empty unless the type is ENUM or SET.
  std::u16string GetSQLTypeValues();
  void SetSQLTypeValues(const std::u16string& values) { typeValues_ = values; }
  std::u16string GetSQLTypeExtra() { return typeExtra_; }
  // True when the server computes the column from an expression (the type extra says VIRTUAL
  // GENERATED or STORED GENERATED, or VIRTUAL or PERSISTENT as older MariaDB servers write
  // it; MySQL's DEFAULT_GENERATED is an expression default, not a generated column): no row
  // statement may give it a value.
  bool IsGenerated() const;
  // Stored in upper case.
  void SetSQLTypeExtra(const std::u16string& extra);

 private:
  void ClearDefault();
  void StoreDefault(const std::u16string& text);
  void SetDateTimeDefault(const std::u16string& text, const std::u16string& serverVersion);

  std::u16string sqlType_;
  std::u16string typeModifiers_;
  std::u16string typeValues_;
  std::u16string typeExtra_;
  std::u16string srcTypeString_;
  int sqlLength_ = 0;
  int sqlScale_ = 0;
  int nullable_ = 1;
  CQVVariant default_;
  std::u16string collation_;
  std::u16string comment_;
};
