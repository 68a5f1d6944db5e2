// Engine-neutral description of a table column.
//
// Each engine derives its own column description and answers the type questions. The
// column belongs to one table description (not owned; null until SetTableInfo) and tells
// it when its selection changes. Only the base values are serialised.
#pragma once

#include <string>

#include "core/source_fild_info.h"

class CQVTableInfo;
class CQVVariant;

class QV_EXPORT CQVFieldInfo : public CQVSourceFildInfo {
 public:
  CQVFieldInfo();
  // Copies the base values, the ID included; the copy has no owning table.
  CQVFieldInfo(const CQVFieldInfo& other);
  // Takes the base values; the column keeps its own owning table.
  CQVFieldInfo& operator=(const CQVFieldInfo& other);
  ~CQVFieldInfo() override;

  // Stores the flag, then gives the owning table the selection notice.
  void SetSelected(int selected) override;
  // TypeMappedString := GetSQLTypeString(), with ", COLLATE <collation>" after it when the
  // column has a collation that the type text does not already end with.
  void UpdateTypeMappedString() override;

  virtual CQVTableInfo* GetTableInfo();
  virtual void SetTableInfo(CQVTableInfo* table);
  // The type takes a length, requires one, takes a scale, may have a default.
  virtual int HaveLength() = 0;
  virtual int NeedLength() = 0;
  virtual int HaveScale() = 0;
  virtual int HaveDefault() = 0;
  // Full type text of the column as the engine writes it.
  virtual std::u16string GetSQLTypeString() = 0;
  // The type text the column had in its source.
  virtual std::u16string GetSrcTypeString() = 0;
  virtual void SetSrcTypeString(const std::u16string& typeString) = 0;
  virtual DataTypes GetDataType() = 0;
  // -1 unless the engine classifies its types.
  virtual DataTypesCategories GetDataTypeCategories();
  virtual std::u16string GetSQLType() = 0;
  virtual long GetSQLLength() = 0;
  virtual long GetSQLScale() = 0;
  // The default, owned by the column; the caller may change it in place.
  virtual CQVVariant* GetDefault() = 0;
  virtual int GetNULLable() = 0;
  virtual int GetUnsigned() = 0;
  virtual int GetAutoIncrement() = 0;
  // Empty unless the engine knows collations.
  virtual std::u16string GetFieldCollation();
  virtual void SetSQLType(const std::u16string& type) = 0;
  virtual void SetSQLLength(long length) = 0;
  virtual void SetSQLScale(long scale) = 0;
  // Normalises a default text for the engine and stores it; the version is the destination
  // server's version text, or empty.
  virtual void SetDefault(const std::u16string& text, const std::u16string& serverVersion) = 0;
  virtual void SetDefault(CQVVariant* value, const std::u16string& serverVersion) = 0;
  virtual void SetNULLable(int nullable) = 0;
  virtual void SetUnsigned(int isUnsigned) = 0;
  virtual void SetAutoIncrement(int autoIncrement) = 0;
  // Does nothing unless the engine knows collations.
  virtual void SetFieldCollation(const std::u16string& collation);
  // Takes over a column of another engine; the base does nothing.
  virtual void ConvertCustomStructure(CQVFieldInfo* source);

 protected:
  CQVTableInfo* table_ = nullptr;  // not owned
};
