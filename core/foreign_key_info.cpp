/*
 * Describes a foreign key through its referenced table and column pairs, and finds circles of
 * references. Names are turned into IDs by UpdateIDs, and the ID lookups and the cycle search work
 * on those IDs, so they must be filled first. Both need the owning table, which a copy lacks until
 * SetTableInfo is called.
 */
#include "core/foreign_key_info.h"

#include <unordered_set>

#include "core/database_info.h"
#include "core/source_fild_info.h"
#include "core/table_info.h"
#include "engine/mysql_exception.h"

namespace {

// Whether `start` can be reached from the table `key` (a foreign key of `owner`) refers to,
// following selected foreign keys through selected tables. A key referring to its own
// table is no step. Each table is explored once, so the walk is linear in the number of
// keys however the tables are linked.
bool ReachesStart(CQVForeignKeyInfo* key, CQVTableInfo* owner, CQVDatabaseInfo* database, CQVTableInfo* start,
                  std::unordered_set<CQVTableInfo*>& visited) {
  CQVTableInfo* target = database->GetTableByID(key->GetReferencedTableID());
  // An unknown table ends this path. A key on its own table is dropped here, before the start test
  // could take it for a circle.
  if (!target || target == owner) return false;
  // Must come before the visited test: the start is itself in the visited set, so the other order
  // would never report a circle.
  if (start && target == start) return true;
  if (visited.count(target) || !target->GetSelected()) return false;
  // A null start marks the first call, whose owner becomes the table to get back to. With A to B
  // and B to A, the first call sets start to A, and the second finds A as its target and returns
  // true.
  if (!start) start = owner;
  visited.insert(owner);
  visited.insert(target);
  const int count = target->GetForeignKeyCount();
  for (int i = 0; i < count; ++i) {
    CQVForeignKeyInfo* next = target->GetForeignKey(i);
    // Circles that miss the start do not count: with A to B, B to C and C to B, the walk from A
    // finds B already visited and returns false.
    if (next && next->GetSelected() && ReachesStart(next, target, database, start, visited)) return true;
  }
  return false;
}

}  // namespace

CQVForeignKeyInfo::CQVForeignKeyInfo() = default;

CQVForeignKeyInfo::CQVForeignKeyInfo(const CQVForeignKeyInfo& other)
    : CQVObjectInfo(other),
      table_(nullptr),
      referencedTableName_(other.referencedTableName_),
      referencedTableId_(other.referencedTableId_) {
  fields_.reserve(other.fields_.size());
  for (const auto& pair : other.fields_) {
    CQVForeignKeyFieldInfo* copy = pair->Clone();
    // A null clone ends the copy, so the pair list never holds a null.
    if (!copy) qv::ThrowOutOfMemory();
    fields_.emplace_back(copy);
  }
}

CQVForeignKeyInfo::~CQVForeignKeyInfo() = default;

// False even for a key compared with itself; the inequality below is fixed to true to stay its
// opposite.
bool CQVForeignKeyInfo::operator==(CQVObjectInfo&) { return false; }
bool CQVForeignKeyInfo::operator!=(CQVObjectInfo&) { return true; }

CQVTableInfo* CQVForeignKeyInfo::GetTableInfo() { return table_; }
void CQVForeignKeyInfo::SetTableInfo(CQVTableInfo* table) { table_ = table; }

void CQVForeignKeyInfo::UpdateIDs() {
  CQVTableInfo* owner = GetTableInfo();
  if (!owner) return;
  CQVDatabaseInfo* database = owner->GetDatabaseInfo();
  if (!database) return;
  CQVTableInfo* referenced = database->GetTableByName(referencedTableName_);
  if (!referenced) return;
  // Set before the pairs are looked at, so it stays set even when a column name is not found
  // below.
  SetReferencedTableID(referenced->GetID());
  for (const auto& pair : fields_) {
    CQVSourceFildInfo* column = owner->GetFieldByName(pair->GetFieldName());
    if (!column) return;
    pair->SetFieldID(column->GetID());
    CQVSourceFildInfo* referencedColumn = referenced->GetFieldByName(pair->GetReferencedFieldName());
    // Stopping here leaves this pair with a new column ID and its former referenced ID, while
    // earlier pairs are complete and later ones untouched.
    if (!referencedColumn) return;
    pair->SetReferencedFieldID(referencedColumn->GetID());
  }
}

std::u16string CQVForeignKeyInfo::GetReferencedTableID() { return referencedTableId_; }
void CQVForeignKeyInfo::SetReferencedTableName(const std::u16string& name) { referencedTableName_ = name; }
void CQVForeignKeyInfo::SetReferencedTableID(const std::u16string& id) { referencedTableId_ = id; }

CQVForeignKeyFieldInfo* CQVForeignKeyInfo::GetForeignKeyField(int position) {
  if (position < 0 || position >= GetForeignKeyFieldCount()) return nullptr;
  return fields_[static_cast<size_t>(position)].get();
}

CQVForeignKeyFieldInfo* CQVForeignKeyInfo::GetForeignKeyFieldByName(const std::u16string& name) {
  CQVTableInfo* owner = GetTableInfo();
  if (!owner) return nullptr;
  CQVSourceFildInfo* column = owner->GetFieldByName(name);
  if (!column) return nullptr;
  // The name is resolved through the owner's columns and the pair's stored name is not consulted,
  // so a pair without its column ID is not found.
  return GetForeignKeyFieldByID(column->GetID());
}

CQVForeignKeyFieldInfo* CQVForeignKeyInfo::GetForeignKeyFieldByID(const std::u16string& id) {
  // Pairs not yet resolved hold an empty ID, and the first of them would otherwise match.
  if (id.empty()) return nullptr;
  for (const auto& pair : fields_)
    if (pair->GetFieldID() == id) return pair.get();
  return nullptr;
}

void CQVForeignKeyInfo::AddForeignKeyField(CQVForeignKeyFieldInfo* pair) {
  qv::RequireArgument(pair);
  fields_.emplace_back(pair);
}

void CQVForeignKeyInfo::RemoveForeignKeyField(int position) {
  if (position < 0 || position >= GetForeignKeyFieldCount()) throw CQVMySQLException(EngineErrors::InvalidArgument);
  fields_.erase(fields_.begin() + position);
}

void CQVForeignKeyInfo::ClearForeignKeyFields() { fields_.clear(); }

bool CQVForeignKeyInfo::HasReferenceCycle() {
  CQVTableInfo* owner = GetTableInfo();
  if (!owner) return false;
  CQVDatabaseInfo* database = owner->GetDatabaseInfo();
  if (!database) return false;
  std::unordered_set<CQVTableInfo*> visited;
  // The key asked about is followed whether or not it is selected; only the keys after it are
  // tested for that.
  return ReachesStart(this, owner, database, nullptr, visited);
}
