/*
 * Turns a MySQL index description into clause text and fills it from SHOW INDEX rows. Rows from
 * the server carry column names, while items built by a host can carry column IDs, so the clause
 * looks each ID up in the owning table and falls back to the item's own name. The owner also
 * affects GetName, and so decides whether a primary key stored as PRIMARY is written with a name.
 */
#include "mysql/index_info.h"

#include <memory>
#include <new>

#include "core/field_info.h"
#include "base/format.h"
#include "core/table_info.h"
#include "base/text.h"
#include "engine/mysql_exception.h"
#include "mysql/clause_tokenizer.h"
#include "mysql/index_field_info.h"
#include "mysql/name_quoting.h"

namespace {

constexpr int kMaxNameLength = 64;
constexpr char16_t kPrimary[] = u"PRIMARY";

constexpr char16_t kPrimaryKeyClause[] = u"PRIMARY KEY `%s` (%s)";
// The server refuses the name PRIMARY in a clause (it is the name every primary key gets),
// so a primary key that has only that name is written without one.
constexpr char16_t kUnnamedPrimaryKeyClause[] = u"PRIMARY KEY (%s)";
constexpr char16_t kFullTextKeyClause[] = u"FULLTEXT KEY `%s` (%s)";
constexpr char16_t kSpatialKeyClause[] = u"SPATIAL KEY `%s` (%s)";
constexpr char16_t kUniqueKeyClause[] = u"UNIQUE KEY `%s` (%s)";
constexpr char16_t kKeyClause[] = u"KEY `%s` (%s)";
constexpr char16_t kColumnPrefix[] = u"`%s`(%d)";
constexpr char16_t kColumn[] = u"`%s`";
// Index prefix for a TINYBLOB column indexed whole: its full length.
constexpr int kTinyBlobPrefix = 255;

// The owner's column with that ID, as a column description; null when there is none.
CQVFieldInfo* ColumnByID(CQVTableInfo* owner, const std::u16string& id) {
  // Callers must expect null: a missing owner, an unknown ID and a field of another class all end
  // that way.
  if (!owner) return nullptr;
  return dynamic_cast<CQVFieldInfo*>(owner->GetFieldByID(id));
}

}  // namespace

CQVMySQLIndexInfo::CQVMySQLIndexInfo() = default;

CQVMySQLIndexInfo::CQVMySQLIndexInfo(const std::u16string& name, int primaryKey, int unique, int fullText,
                                     const std::u16string& packed)
    : primaryKey_(primaryKey), unique_(unique), fullText_(fullText), packed_(packed) {
  SetName(name);
}

CQVMySQLIndexInfo::CQVMySQLIndexInfo(const CQVMySQLIndexInfo& other)
    : CQVIndexInfo(other),
      primaryKey_(other.primaryKey_),
      unique_(other.unique_),
      fullText_(other.fullText_),
      spatial_(other.spatial_),
      packed_(other.packed_) {}

CQVMySQLIndexInfo::~CQVMySQLIndexInfo() = default;

// The test looks at the stored name, not at the primary-key flag: a primary key called pk1 keeps
// that name with or without an owner.
std::u16string CQVMySQLIndexInfo::GetName() {
  std::u16string name = CQVIndexInfo::GetName();
  CQVTableInfo* owner = GetTableInfo();
  // The made-up name fits 64 characters whatever the table's name.
  if (owner && qv::EqualsNoCase(name, kPrimary)) return qv::MadeUpName(owner->GetName(), u"_" + name);
  return name;
}

DBTypes CQVMySQLIndexInfo::GetDBType() { return DBTypeMySQL; }

QVTypeErrors CQVMySQLIndexInfo::GetCorrect() {
  // Shortening comes first, so the rules below judge the name that is kept. The check can
  // therefore change the description.
  ShortenName();
  const std::u16string name = GetName();
  if (qv::EqualsNoCase(name, kPrimary)) return ErrIndexNamePrimary;
  CQVTableInfo* owner = GetTableInfo();
  // The remaining rules need the owner's columns, so without an owner only the name PRIMARY is
  // reported.
  if (!owner) return ErrNone;

  for (const auto& item : fields_) {
    CQVFieldInfo* column = ColumnByID(owner, item->GetFieldID());
    if (column && !column->GetSelected()) return ErrIndexFieldSkipped;
  }
  if (HasForbiddenSymbol(name, owner, true)) return ErrForbiddenSymbol;
  // One auto-increment column is accepted, and BuildClause moves it to the front; a second one is
  // an error, since MySQL allows a single such column in a table.
  int autoIncrement = 0;
  for (const auto& item : fields_) {
    CQVFieldInfo* column = ColumnByID(owner, item->GetFieldID());
    if (column && column->GetAutoIncrement()) ++autoIncrement;
  }
  if (autoIncrement >= 2) return ErrIndexManyAutoIncrement;
  return ErrNone;
}

CQVObjectInfo* CQVMySQLIndexInfo::Clone(int) { return new CQVMySQLIndexInfo(*this); }

bool CQVMySQLIndexInfo::operator==(CQVObjectInfo& other) {
  if (!CQVIndexInfo::operator==(other) || other.GetDBType() != DBTypeMySQL) return false;
  auto* that = dynamic_cast<CQVMySQLIndexInfo*>(&other);
  return that && primaryKey_ == that->primaryKey_ && unique_ == that->unique_ && fullText_ == that->fullText_ &&
         spatial_ == that->spatial_ && packed_ == that->packed_;
}

bool CQVMySQLIndexInfo::operator!=(CQVObjectInfo& other) { return !(*this == other); }

int CQVMySQLIndexInfo::GetMaxNameLength() { return kMaxNameLength; }
int CQVMySQLIndexInfo::GetPrimaryKey() { return primaryKey_; }
int CQVMySQLIndexInfo::GetUnique() { return unique_; }
void CQVMySQLIndexInfo::SetPrimaryKey(int primaryKey) { primaryKey_ = primaryKey; }
void CQVMySQLIndexInfo::SetUnique(int unique) { unique_ = unique; }

std::u16string CQVMySQLIndexInfo::BuildQuery() { return BuildClause(primaryKey_, fullText_, unique_); }

std::u16string CQVMySQLIndexInfo::BuildClause(int primaryKey, int fullText, int unique) {
  // Kinds are tried in the order primary, full-text, spatial, unique, plain, so a description with
  // both spatial and unique set gives a SPATIAL KEY. The spatial case is worked out separately
  // because the column loop needs it too, to leave out the sub-part.
  const bool spatial = !primaryKey && !fullText && spatial_;
  const char16_t* pattern = primaryKey ? kPrimaryKeyClause
                            : fullText ? kFullTextKeyClause
                            : spatial  ? kSpatialKeyClause
                            : unique   ? kUniqueKeyClause
                                       : kKeyClause;
  CQVTableInfo* owner = GetTableInfo();
  std::u16string list;
  try {
    const size_t count = fields_.size();
    for (size_t i = 0; i < count; ++i) {
      CQVIndexFieldInfo* item = fields_[i].get();
      auto* mysqlItem = dynamic_cast<CQVMySQLIndexFieldInfo*>(item);
      // The server reports a sub-part for a spatial key's column but refuses one in the clause.
      const int subPart = mysqlItem && !spatial ? mysqlItem->GetSubPart() : 0;
      const int order = mysqlItem ? mysqlItem->GetOrder() : 1;
      CQVFieldInfo* column = ColumnByID(owner, item->GetFieldID());
      const std::u16string name = qv::QuoteName(qv::CheckClauseName(column ? column->GetName() : item->GetFieldName()));

      // A sub-part of 85 on column k gives `k`(85). A TINYBLOB column with sub-part 0 gives
      // `k`(255), since MySQL indexes a blob column only by a prefix.
      std::u16string text;
      if (subPart != 0)
        text = qv::Format(kColumnPrefix, name.c_str(), subPart);
      else if (column && qv::EqualsNoCase(column->GetSQLType(), u"TINYBLOB"))
        text = qv::Format(kColumnPrefix, name.c_str(), kTinyBlobPrefix);
      else
        text = qv::Format(kColumn, name.c_str());
      text += order ? u" ASC" : u" DESC";

      // InnoDB wants the auto-increment column first in a key. For columns a and b with b
      // auto-increment, "`a` ASC," becomes "`b` ASC,`a` ASC,"; the loop strips the trailing comma,
      // and one is added back only when another column follows.
      if (column && column->GetAutoIncrement()) {
        list = text + u"," + list;
        while (!list.empty() && list.back() == u',') list.pop_back();
      } else {
        list += text;
      }
      if (i + 1 < count) list += u",";
    }
    // With owner t1, a primary key stored as PRIMARY is written as PRIMARY KEY `t1_PRIMARY` and
    // its columns; without an owner it gets the unnamed clause.
    const std::u16string name = qv::CheckClauseName(GetName());
    if (primaryKey && qv::EqualsNoCase(name, kPrimary)) return qv::Format(kUnnamedPrimaryKeyClause, list.c_str());
    return qv::Format(pattern, qv::QuoteName(name).c_str(), list.c_str());
  } catch (const std::bad_alloc&) {
    qv::ThrowOutOfMemory();
  }
}

void CQVMySQLIndexInfo::AddServerRow(const CQVMySQLIndexRow& row, const CQVMySQLVersion& version) {
  try {
    SetUnique(row.nonUnique == u"0");
    SetName(row.keyName);
    SetSrcName(row.keyName);
    SetPrimaryKey(qv::EqualsNoCase(row.keyName, kPrimary));
    SetPacked(row.packed);
    const std::u16string& kind = qv::MySQLShowIndexHasIndexType(version) ? row.indexType : row.comment;
    SetFullText(qv::EqualsNoCase(kind, u"FULLTEXT"));
    SetSpatial(qv::EqualsNoCase(kind, u"SPATIAL"));

    auto item = std::make_unique<CQVMySQLIndexFieldInfo>();
    item->SetFieldName(row.columnName);
    item->SetOrder(qv::EqualsNoCase(row.collation, u"A"));
    item->SetNULLable(qv::EqualsNoCase(row.nullable, u"YES"));
    // A Sub_part of "10" gives 10; SQL NULL arrives as empty text and gives 0, the whole column.
    item->SetSubPart(row.subPart.empty() ? 0 : qv::LeadingInt(row.subPart));
    AddIndexField(item.get());
    // The item is released only after AddIndexField has taken it, so an exception there still
    // frees it.
    item.release();
  } catch (const std::bad_alloc&) {
    qv::ThrowOutOfMemory();
  }
}

namespace qv {

// Version 4.0.1 answers false and 4.0.2 true. Both the reading of a row and AddServerRow rely on
// this answer, so the column positions and the source of the index kind agree.
bool MySQLShowIndexHasIndexType(const CQVMySQLVersion& version) { return version >= CQVMySQLVersion{4, 0, 2}; }

}  // namespace qv
