// Description of one MySQL index: a key, a unique key, a full-text key, a spatial key or the
// primary key.
//
// BuildQuery gives the index clause that table creation and the add-index statement put
// into their text. AddServerRow reads one row of SHOW INDEX into the description.
#pragma once

#include <string>

#include "core/index_info.h"
#include "mysql/version.h"

class CQVMySQLIndexFieldInfo;

// The values of one SHOW INDEX row that describe an index column, as text. Where the server
// sends SQL NULL (Sub_part of a whole column, a missing comment) the text is empty.
struct CQVMySQLIndexRow {
  std::u16string nonUnique;
  std::u16string keyName;
  std::u16string columnName;
  std::u16string collation;
  std::u16string subPart;
  std::u16string packed;
  std::u16string comment;
  std::u16string nullable;
  std::u16string indexType;
};

class QV_EXPORT CQVMySQLIndexInfo : public CQVIndexInfo {
 public:
  CQVMySQLIndexInfo();
  // Stores the name with blanks trimmed.
  CQVMySQLIndexInfo(const std::u16string& name, int primaryKey, int unique, int fullText, const std::u16string& packed);
  CQVMySQLIndexInfo(const CQVMySQLIndexInfo& other);
  ~CQVMySQLIndexInfo() override;

  // With an owning table the primary key answers "<table>_PRIMARY", so the index names of a
  // table description stay distinct across tables; otherwise the stored name.
  std::u16string GetName() override;
  DBTypes GetDBType() override;
  // Shortens a name longer than 64 characters, then reports the first rule broken: index
  // named PRIMARY, a column not selected, a forbidden character, two auto-increment columns.
  QVTypeErrors GetCorrect() override;
  CQVObjectInfo* Clone(int selectedOnly) override;
  // The column-set comparison of the base, and the same kind, flags (spatial included) and
  // packed text.
  bool operator==(CQVObjectInfo& other) override;
  bool operator!=(CQVObjectInfo& other) override;
  int GetMaxNameLength() override;
  int GetPrimaryKey() override;
  int GetUnique() override;
  void SetPrimaryKey(int primaryKey) override;
  void SetUnique(int unique) override;

  int GetFullText() const { return fullText_; }
  void SetFullText(int fullText) { fullText_ = fullText; }
  // A SPATIAL index (index type SPATIAL): an R-tree over a geometry column, which takes no
  // prefix length.
  int GetSpatial() const { return spatial_; }
  void SetSpatial(int spatial) { spatial_ = spatial; }
  const std::u16string& GetPacked() const { return packed_; }
  void SetPacked(const std::u16string& packed) { packed_ = packed; }

  // The index clause, e.g. "UNIQUE KEY `u1` (`a` ASC,`b` ASC)". Each column's name comes
  // from the owning table's column with the item's ID; an item whose column the owner does
  // not describe (or an index without owner, as read from the server) uses the item's own
  // column name. An auto-increment column always stands first. A primary key named just
  // PRIMARY (one without owning table) is written without name, which the server refuses.
  std::u16string BuildQuery();

  // Reads one SHOW INDEX row of this index: the index-level values (set again by every row
  // of the same index) and one new index column appended. Before 4.0.2 the full-text mark is
  // in the comment, later in the index type.
  void AddServerRow(const CQVMySQLIndexRow& row, const CQVMySQLVersion& version);

 protected:
  // The clause for the given key kind; derived descriptions that keep flags of their own
  // build with theirs.
  std::u16string BuildClause(int primaryKey, int fullText, int unique);

  int primaryKey_ = 0;
  int unique_ = 0;
  int fullText_ = 0;
  int spatial_ = 0;
  std::u16string packed_;
};

namespace qv {

// Whether SHOW INDEX of this server has the Null and Index_type columns, and so tells a
// full-text index by its index type rather than by its comment: from 4.0.2 on.
QV_EXPORT bool MySQLShowIndexHasIndexType(const CQVMySQLVersion& version);

}  // namespace qv
