/*
 * Keeps the MySQL options of one table description and derives table structures from it. The table
 * type, character set and collation travel through the copy constructor, Serialize, UnSerialize
 * and Configure alike, so a further option needs a place in each of them. ConvertCustomStructure
 * fills this object from another description, while BuildHistoryTableInfo leaves it unchanged and
 * returns a new one. Both hold what they allocate in unique_ptr until it is handed over, and turn
 * std::bad_alloc into the engine's out-of-memory error.
 */
#include "mysql/table_info.h"

#include <memory>
#include <new>

#include "core/clone_as.h"
#include "core/section_scope.h"
#include "core/serializer.h"
#include "engine/mysql_exception.h"
#include "mysql/field_info.h"
#include "mysql/index_field_info.h"
#include "mysql/index_info.h"

namespace {

constexpr char16_t kDefaultTableType[] = u"InnoDB";
constexpr char16_t kDefaultCharSet[] = u"utf8";
constexpr char16_t kDefaultCollation[] = u"utf8_bin";
constexpr char16_t kSection[] = u"MySQL";
constexpr char16_t kTableTypeKey[] = u"TableType";
constexpr char16_t kCharSetKey[] = u"CharSet";
constexpr char16_t kCollationKey[] = u"Collation";
constexpr char16_t kAutoIncrementIndex[] = u"Auto_Increment_Key";
constexpr char16_t kHistoryPrefix[] = u"45_";
constexpr char16_t kRecordStateColumn[] = u"rec_state";
constexpr char16_t kRecordStateType[] = u"INT";

// True when an index of the table holds the column (by its ID).
bool Indexed(CQVTableInfo& table, const std::u16string& columnId) {
  for (int i = 0; i < table.GetIndexCount(); ++i)
    if (table.GetIndex(i)->GetIndexFieldByID(columnId)) return true;
  return false;
}

}  // namespace

CQVMySQLTableInfo::CQVMySQLTableInfo()
    : tableType_(kDefaultTableType), charSet_(kDefaultCharSet), sectionName_(kSection), collation_(kDefaultCollation) {}

// The section name is copied with the options, so a clone serialises into the same section as its
// source.
CQVMySQLTableInfo::CQVMySQLTableInfo(const CQVMySQLTableInfo& other, int selectedOnly)
    : CQVTableInfo(other, selectedOnly),
      tableType_(other.tableType_),
      charSet_(other.charSet_),
      sectionName_(other.sectionName_),
      collation_(other.collation_) {}

CQVMySQLTableInfo::~CQVMySQLTableInfo() = default;

DBTypes CQVMySQLTableInfo::GetDBType() { return DBTypeMySQL; }

QVTypeErrors CQVMySQLTableInfo::GetCorrect() {
  return HasForbiddenSymbol(GetName(), this, false) ? ErrForbiddenSymbol : ErrNone;
}

void CQVMySQLTableInfo::Serialize(CQVSerializer* serializer) {
  // The base writes its part before the section is opened. UnSerialize reads in the same order
  // with the same keys, so a change here needs its counterpart there.
  CQVTableInfo::Serialize(qv::RequireArgument(serializer));
  qv::SectionScope section(serializer, sectionName_, 1);
  serializer->WriteString(kTableTypeKey, tableType_, 0);
  serializer->WriteString(kCharSetKey, charSet_, 0);
  serializer->WriteString(kCollationKey, collation_, 0);
  section.Leave();
}

void CQVMySQLTableInfo::UnSerialize(CQVSerializer* serializer, CQVClassFactory* factory) {
  CQVTableInfo::UnSerialize(qv::RequireArgument(serializer), factory);
  qv::SectionScope section(serializer, sectionName_, 0);
  // A text left empty here later drops its clause: qv::MySQLTableOptions writes nothing for an
  // empty option.
  tableType_ = serializer->ReadString(kTableTypeKey, u"", 0);
  charSet_ = serializer->ReadString(kCharSetKey, u"", 0);
  collation_ = serializer->ReadString(kCollationKey, u"", 0);
  section.Leave();
}

bool CQVMySQLTableInfo::operator==(CQVObjectInfo&) { return false; }
bool CQVMySQLTableInfo::operator!=(CQVObjectInfo&) { return true; }

CQVObjectInfo* CQVMySQLTableInfo::Clone(int selectedOnly) {
  try {
    return new CQVMySQLTableInfo(*this, selectedOnly);
  } catch (const std::bad_alloc&) {
    qv::ThrowOutOfMemory();
  }
}

void CQVMySQLTableInfo::Configure(CQVTableInfo* other, DBTypes kind) {
  CQVTableInfo::Configure(qv::RequireArgument(other), kind);
  // The values come through the virtual getters, not the members, so the other table may be of
  // another class. They are taken unconditionally: an empty text replaces the value held here.
  tableType_ = other->GetTableType();
  charSet_ = other->GetCharSet();
  collation_ = other->GetCollation();
}

std::u16string CQVMySQLTableInfo::GetTableType() { return tableType_; }
std::u16string CQVMySQLTableInfo::GetCharSet() { return charSet_; }
void CQVMySQLTableInfo::SetTableType(const std::u16string& type) { tableType_ = type; }
void CQVMySQLTableInfo::SetCharSet(const std::u16string& charSet) { charSet_ = charSet; }
void CQVMySQLTableInfo::SetCollation(const std::u16string& collation) { collation_ = collation; }
std::u16string CQVMySQLTableInfo::GetCollation() { return collation_; }

void CQVMySQLTableInfo::ConvertCustomStructure(CQVTableInfo* other) {
  qv::RequireArgument(other);
  try {
    SetID(other->GetID());
    SetName(other->GetName());
    SetSrcName(other->GetSrcName());
    tableType_ = kDefaultTableType;
    charSet_ = kDefaultCharSet;

    for (int i = 0; i < other->GetFieldCount(); ++i) {
      auto column = std::make_unique<CQVMySQLFieldInfo>();
      // The MySQL column is filled before AddField takes it over; if the conversion throws, the
      // unique_ptr frees it.
      column->ConvertCustomStructure(other->GetField(i));
      AddField(std::move(column));
    }

    for (int i = 0; i < GetFieldCount(); ++i) {
      CQVFieldInfo* column = GetField(i);
      // This pass runs over the converted columns of this table, because the index refers to a
      // column by the ID it has here. MySQL refuses an AUTO_INCREMENT column that belongs to no
      // key, hence the extra index for one that is not indexed yet.
      if (!column->GetAutoIncrement() || Indexed(*this, column->GetID())) continue;
      auto index = std::make_unique<CQVMySQLIndexInfo>(kAutoIncrementIndex, 0, 0, 0, u"");
      auto item = std::make_unique<CQVMySQLIndexFieldInfo>(column->GetID(), 1, 1, 0);
      // AddIndexField gets a raw pointer, and ownership is given up only after it returns.
      // Releasing before the call would leak the item if the call threw.
      index->AddIndexField(item.get());
      item.release();
      AddIndex(std::move(index));
    }
  } catch (const std::bad_alloc&) {
    qv::ThrowOutOfMemory();
  }
}

CQVMySQLTableInfo* CQVMySQLTableInfo::BuildHistoryTableInfo() {
  CQVIndexInfo* key = GetPrimaryKeyIndex();
  // The primary key wins; the other key index is asked for only when there is none.
  if (!key) key = GetKeyIndex();
  if (!key) return nullptr;
  try {
    auto history = std::make_unique<CQVMySQLTableInfo>();
    // Columns are added in the order of the key, not of the table: a key over (b, a) gives b, a
    // and then rec_state. An entry whose ID leads to no column is skipped.
    for (int i = 0; i < key->GetIndexFieldCount(); ++i) {
      auto* column = dynamic_cast<CQVFieldInfo*>(GetFieldByID(key->GetIndexField(i)->GetFieldID()));
      if (!column) continue;
      history->AddField(qv::CloneAs(column, 0));
    }
    history->AddIndex(qv::CloneAs(key, 0));
    auto state = std::make_unique<CQVMySQLFieldInfo>();
    state->SetName(kRecordStateColumn);
    state->SetSQLType(kRecordStateType);
    history->AddField(std::move(state));
    // A table named orders gives 45_orders.
    history->SetName(kHistoryPrefix + GetName());
    return history.release();
  } catch (const std::bad_alloc&) {
    qv::ThrowOutOfMemory();
  }
}
