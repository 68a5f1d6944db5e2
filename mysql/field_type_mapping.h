// The MySQL type list of the type mapping: the column types a transferred column may be
// given, which conversions are allowed, and how a chosen type is applied to a MySQL column
// description.
#pragma once

#include <string>

#include "core/field_type_mapping.h"

class QV_EXPORT CQVFieldTypeMappingMySQL : public CQVFieldTypeMapping {
 public:
  // Stores the server version text (may be empty) and builds the type list for it.
  explicit CQVFieldTypeMappingMySQL(const std::u16string& version = std::u16string());
  ~CQVFieldTypeMappingMySQL() override;

  // The MySQL types by kind: boolean, string, number, date-time, binary. The string VARCHAR
  // takes up to 15000 characters on servers later than 5.0.3, 255 on older or unknown ones.
  void CreateMap() override;
  // Applies a type to the column being mapped, which must be a MySQL column description
  // (another kind throws engine number 4): the type, no length or scale for types without
  // one, UNSIGNED and AUTO_INCREMENT where both the source column and the type have them
  // (a type that cannot be unsigned loses the word), and the source column's NULL-ability. Returns the column, or null for an empty ID or
  // type name, an ID without kept copy, or no column being mapped. The caller grades it.
  CQVFieldInfo* CreateType(const std::u16string& columnId, const std::u16string& typeName) override;
  // When the column's type takes a scale, the column gets the text read as an integer as its
  // scale; then the column is graded.
  void UpdateScale(const std::u16string& text) override;
  // Does nothing; the framework frees the list.
  void Clear() override;
  // Everything is allowed except a conversion to BOOL or VARBINARY and from TIME to DATE or
  // YEAR (names compared ignoring case).
  int HaveConvert(const std::u16string& from, const std::u16string& to) override;
};

namespace qv {

// Longest string VARCHAR the mapping offers for a server version text: 15000 for servers
// later than 5.0.3, otherwise (and for an empty text) 255.
QV_EXPORT int MySQLMappedVarcharMax(const std::u16string& version);

}  // namespace qv
