/*
 * Builds the MySQL description of a transfer from the source's description. The constructor clones
 * a source that is already MySQL; otherwise it has the engine convert the description and then
 * goes over it table by table, settling column types first, then indexes, then foreign keys.
 * Source and target tables are matched by ID. Both ways end with the same shared state: database_
 * holds the tables, and keys_ holds one list of foreign keys for each table position, which
 * DependencyOrder reads to sort the tables.
 */
#include "tools/qvconvert/mysql_structure.h"

#include <functional>
#include <string>

#include "core/database_info.h"
#include "core/field_info.h"
#include "core/field_type_mapping.h"
#include "core/foreign_key_info.h"
#include "core/index_info.h"
#include "core/table_info.h"
#include "base/text.h"
#include "engine/QVCoreMySQL"
#include "mysql/description_functions.h"
#include "tools/qvconvert/postgres_field_info.h"
#include "tools/qvconvert/sqlite_field_info.h"
#include "tools/qvconvert/sqlite_index_info.h"
#include "tools/qvconvert/sqlite_type_choice.h"
#include "tools/qvconvert/tool_error.h"
#include "tools/qvconvert/warnings.h"

namespace {

// Key prefixes of long columns: 768 four-byte characters or 3072 bytes fill InnoDB's limit.
constexpr long kTextKeyPrefix = 768;
constexpr long kBinaryKeyPrefix = 3072;
constexpr char16_t kCharSet[] = u"utf8mb4";
// Binary comparison without padding, as SQLite compares: keys that differ only in case or in
// trailing spaces stay distinct.
constexpr const char16_t* kCollation = SqliteTypeChoice::kBinaryCollation;

std::u16string Number(long value) { return qv::Utf8ToUtf16(std::to_string(value)); }

// What a type mapping's grade (QVTypeErrors above 100) says of the MySQL type chosen.
std::string GradeText(int grade) {
  switch (grade) {
    case ErrMappingNarrower: return "holds less than the source type";
    case ErrMappingAutoIncrement: return "cannot number rows (AUTO_INCREMENT) as the source column does";
    case ErrMappingOtherKind: return "is of another kind than the source type";
    case ErrMappingOtherKindAutoIncrement: return "is of another kind and cannot number rows";
    case ErrMappingOtherKindShorter: return "is of another kind and shorter than the source type";
    default: return "differs from the source type";
  }
}

// Turns a factory's outcome into a usable pointer: a nonzero result or a slot left null throws, so
// callers go on without a check. Ownership does not change here; the caller still has to free the
// object or hand it on.
template <class T>
T* Made(HRESULT result, T** slot) {
  // The slot is read after the factory ran: argument order is unspecified.
  T* object = *slot;
  if (result != 0 || !object) throw ToolError("the engine could not make a description");
  return object;
}

}  // namespace

MySQLStructure::MySQLStructure(CQVDatabaseInfo* source, bool sourceIsMySQL) {
  if (sourceIsMySQL) {
    database_ = static_cast<CQVDatabaseInfo*>(source->Clone(0));
    // One list per table, so that a position in keys_ means the same table as that position in
    // GetTable.
    keys_.resize(static_cast<size_t>(database_->GetTableCount()));
    for (int t = 0; t < database_->GetTableCount(); ++t) {
      CQVTableInfo* table = database_->GetTable(t);
      // The count shrinks with each detached key, so position 0 is taken until none is left; a
      // rising index would skip keys.
      while (table->GetForeignKeyCount() > 0) {
        CQVForeignKeyInfo* key = table->DetachForeignKey(0).release();
        // The key has left the table's own list but must still name its table, so the owner is set
        // again.
        key->SetTableInfo(table);
        keys_[static_cast<size_t>(t)].push_back(key);
      }
    }
    return;
  }
  // This description holds no tables of its own; it only serves to call the conversion and is
  // freed on the normal path as well as when the conversion throws.
  CQVDatabaseInfo* empty = nullptr;
  Made(GetDBDatabaseInfo(&empty), &empty);
  try {
    database_ = empty->ConvertCustomStructure(source);
  } catch (...) {
    FreeDBDatabaseInfo(&empty);
    throw;
  }
  FreeDBDatabaseInfo(&empty);
  if (!database_) throw ToolError("the engine did not convert the database description");
  keys_.resize(static_cast<size_t>(database_->GetTableCount()));
  for (int t = 0; t < database_->GetTableCount(); ++t) {
    CQVTableInfo* target = database_->GetTable(t);
    // Pairing by ID keeps the match right even if the conversion orders the tables differently.
    CQVTableInfo* table = source->GetTableByID(target->GetID());
    if (!table) throw ToolError("the converted description lost a table");
    // The columns come first because BuildIndexes reads their final SQL type and nullability to
    // describe each key part.
    ConvertTable(table, target);
    BuildIndexes(table, target);
    BuildForeignKeys(t, table, target);
  }
}

// The keys go first, while the tables they name as owners still exist.
MySQLStructure::~MySQLStructure() {
  for (auto& list : keys_)
    for (CQVForeignKeyInfo* key : list) FreeDBForeignKeyInfo(&key);
  if (database_) FreeDBDatabaseInfo(&database_);
}

int MySQLStructure::GetTableCount() const { return database_->GetTableCount(); }
CQVTableInfo* MySQLStructure::GetTable(int position) const { return database_->GetTable(position); }

// Fields are paired by position. A PostgreSQL field maps itself onto the column, while a SQLite
// field brings a ready choice of type, length, scale and collation that is applied step by step. A
// field of another kind keeps what the conversion gave it.
void MySQLStructure::ConvertTable(CQVTableInfo* source, CQVTableInfo* target) {
  target->SetCharSet(kCharSet);
  target->SetCollation(kCollation);
  CQVFieldTypeMapping* mapping = nullptr;
  Made(GetFieldTypeMapping(u"", &mapping), &mapping);
  std::unique_ptr<CQVFieldTypeMapping, void (*)(CQVFieldTypeMapping*)> owned(
      mapping, [](CQVFieldTypeMapping* m) { FreeFieldTypeMapping(&m); });
  for (int i = 0; i < target->GetFieldCount(); ++i) {
    CQVFieldInfo* column = target->GetField(i);
    if (auto* postgres = dynamic_cast<CQVPostgresFieldInfo*>(source->GetField(i))) {
      postgres->MapOnto(*mapping, *column);
      // JSON is left out because MySQL's JSON type takes no COLLATE clause.
      if (column->GetDataType() == DataTypeString && !qv::EqualsNoCase(column->GetSQLType(), u"JSON"))
        column->SetFieldCollation(kCollation);
      column->UpdateTypeMappedString();
      // The grade the mapping stored; the column's own GetCorrect checks more than the type.
      const int grade = column->CQVObjectInfo::GetCorrect();
      // Three conditions keep the warnings few: the grade must report a difference, the field must
      // not have warned already, and its own grade must not call the mapping exact.
      if (grade > 100 && !postgres->GetWarned() && !postgres->GetGrade().exact) {
        const std::optional<std::u16string> type = QVMySQLBuildTypeString(column);
        Warnings::Add("column " + qv::Utf16ToUtf8(target->GetName()) + "." + qv::Utf16ToUtf8(column->GetName()),
                      qv::Utf16ToUtf8(postgres->GetSrcTypeString()) + " becomes " +
                          qv::Utf16ToUtf8(type ? *type : column->GetSQLType()) + ", which " + GradeText(grade));
      }
      continue;
    }
    auto* from = dynamic_cast<CQVSqliteFieldInfo*>(source->GetField(i));
    if (!from) continue;
    const CQVSqliteFieldInfo::MySQLChoice& choice = from->GetMySQLChoice();
    // One mapping object serves all columns of the table, so it has to be pointed at this column
    // before the type, length and scale are set through it.
    mapping->SetField(column);
    if (!mapping->CreateType(column->GetID(), choice.type))
      throw ToolError("the type mapping refused " + qv::Utf16ToUtf8(choice.type) + " for column \"" +
                      qv::Utf16ToUtf8(column->GetName()) + "\"");
    if (choice.length > 0) mapping->SetLength(Number(choice.length));
    // Scale 0 is a real choice, so only a negative scale means none; a length counts from 1
    // upwards.
    if (choice.scale >= 0) mapping->UpdateScale(Number(choice.scale));
    // Lengths the type list leaves open (VARBINARY, fractional seconds) are set directly.
    column->SetSQLLength(choice.length);
    if (choice.scale >= 0) column->SetSQLScale(choice.scale);
    // Defaults come after the rows, where MySQL has a form for them (the source's statements).
    column->SetDefault(static_cast<CQVVariant*>(nullptr), std::u16string());
    // A choice without a collation of its own falls back to the binary one set for the table.
    if (column->GetDataType() == DataTypeString)
      column->SetFieldCollation(choice.collation.empty() ? std::u16string(kCollation) : choice.collation);
    column->UpdateTypeMappedString();
  }
}

// Describes each source index anew for the target table, with the same names and column order.
// Columns are looked up by field ID, so ConvertTable must have run and the IDs must match on both
// sides; an ID that is not found throws.
void MySQLStructure::BuildIndexes(CQVTableInfo* source, CQVTableInfo* target) {
  // The conversion indexes auto-increment columns on its own; the source's keys replace that.
  while (target->GetIndexCount() > 0) target->RemoveIndex(0);
  for (int i = 0; i < source->GetIndexCount(); ++i) {
    CQVIndexInfo* from = source->GetIndex(i);
    CQVIndexInfo* index = nullptr;
    Made(GetDBIndexInfo(&index), &index);
    std::unique_ptr<CQVIndexInfo> owned(index);
    index->SetName(from->GetName());
    index->SetSrcName(from->GetSrcName());
    index->SetPrimaryKey(from->GetPrimaryKey());
    // A primary key counts as unique even where the source does not flag it so.
    index->SetUnique(from->GetUnique() || from->GetPrimaryKey());
    for (int k = 0; k < from->GetIndexFieldCount(); ++k) {
      const std::u16string id = from->GetIndexField(k)->GetFieldID();
      auto* column = static_cast<CQVFieldInfo*>(target->GetFieldByID(id));
      if (!column) throw ToolError("an index names a column that the conversion lost");
      const std::u16string type = qv::ToUpper(column->GetSQLType());
      // MySQL cannot index a TEXT or BLOB column without a prefix length. A LONGTEXT column gets
      // 768 characters and a LONGBLOB column 3072 bytes; a VARCHAR column keeps 0, which sets no
      // prefix.
      long prefix = 0;
      if (type == u"LONGTEXT") prefix = kTextKeyPrefix;
      if (type == u"LONGBLOB") prefix = kBinaryKeyPrefix;
      auto* sqliteIndex = dynamic_cast<CQVSqliteIndexInfo*>(from);
      // Only a SQLite index can report a descending column here; the others are described as
      // ascending.
      const int ascending = sqliteIndex && sqliteIndex->IsDescending(id) ? 0 : 1;
      CQVIndexFieldInfo* item = nullptr;
      Made(GetDBIndexFieldInfo(id.c_str(), ascending, column->GetNULLable(), prefix, &item), &item);
      index->AddIndexField(item);
    }
    target->AddIndex(std::move(owned));
  }
}

// Copies each foreign key of the source with its actions and column pairs. IDs and names are both
// carried over, since DependencyOrder accepts either as a match for the referenced table.
void MySQLStructure::BuildForeignKeys(int position, CQVTableInfo* source, CQVTableInfo* target) {
  for (int i = 0; i < source->GetForeignKeyCount(); ++i) {
    CQVForeignKeyInfo* from = source->GetForeignKey(i);
    CQVForeignKeyInfo* key = nullptr;
    Made(GetDBForeignKeyInfo(&key), &key);
    // The key is filed under the table's position and not added to the target table, which is what
    // lets it be created apart from the table.
    keys_[static_cast<size_t>(position)].push_back(key);
    key->SetName(from->GetName());
    key->SetReferencedTableName(from->GetReferencedTableName());
    key->SetReferencedTableID(from->GetReferencedTableID());
    key->SetActionUpdate(from->GetActionUpdate());
    key->SetActionDelete(from->GetActionDelete());
    // Pairs are copied in order, so the columns of a composite key stay matched with the columns
    // they reference.
    for (int p = 0; p < from->GetForeignKeyFieldCount(); ++p) {
      CQVForeignKeyFieldInfo* pair = from->GetForeignKeyField(p);
      CQVForeignKeyFieldInfo* made = nullptr;
      Made(GetDBForeignKeyFieldInfo(pair->GetFieldID().c_str(), pair->GetReferencedFieldID().c_str(), &made), &made);
      made->SetFieldName(pair->GetFieldName());
      made->SetReferencedFieldName(pair->GetReferencedFieldName());
      key->AddForeignKeyField(made);
    }
    key->SetTableInfo(target);
  }
}

// Walks the references depth first and appends a table only after the tables it references. If
// table 0 references table 1, visit(0) first runs visit(1), which appends 1, and then appends 0,
// giving 1, 0.
std::vector<int> MySQLStructure::DependencyOrder() const {
  const int count = GetTableCount();
  std::vector<int> order;
  std::vector<int> state(static_cast<size_t>(count), 0);  // 0 new, 1 visiting, 2 done
  std::function<void(int)> visit = [&](int t) {
    // Both nonzero states return. State 2 keeps a table from being listed twice, and state 1 ends
    // a self-reference or a cycle: if 0 and 1 reference each other, visit(1) finds 0 still being
    // visited, so the order is 1, 0.
    if (state[static_cast<size_t>(t)]) return;
    state[static_cast<size_t>(t)] = 1;
    for (CQVForeignKeyInfo* key : keys_[static_cast<size_t>(t)]) {
      // A key whose referenced table is not in the description matches nothing and leaves the
      // order as it is.
      for (int r = 0; r < count; ++r)
        if (GetTable(r)->GetID() == key->GetReferencedTableID() ||
            qv::EqualsNoCase(GetTable(r)->GetName(), key->GetReferencedTableName()))
          visit(r);
    }
    state[static_cast<size_t>(t)] = 2;
    order.push_back(t);
  };
  // Starting from every position brings in tables that nothing references; without foreign keys
  // the order is simply 0, 1, 2 and so on.
  for (int t = 0; t < count; ++t) visit(t);
  return order;
}
