/*
 * Supplies the MySQL side of a database description: table types, character sets with their
 * collations, a name check and conversion from another description. AddCharSet fills two members
 * together, a vector that keeps the server's order and a map for finding collations by name.
 */
#include "mysql/database_info.h"

#include <memory>
#include <new>
#include <utility>

#include "core/clone_as.h"
#include "core/table_info.h"
#include "engine/factory.h"
#include "engine/mysql_exception.h"
#include "mysql/table_info.h"

namespace {

constexpr const char16_t* kTableTypes[] = {u"InnoDB", u"MyISAM", u"HEAP", u"BDB", u"ISAM"};

}  // namespace

CQVMySQLDatabaseInfo::CQVMySQLDatabaseInfo() = default;

// The table-type list is not copied, since GetSupportedTableTypes fills it on each call.
CQVMySQLDatabaseInfo::CQVMySQLDatabaseInfo(const CQVMySQLDatabaseInfo& other, int selectedOnly)
    : CQVDatabaseInfo(other, selectedOnly), charSets_(other.charSets_), collations_(other.collations_) {}

CQVMySQLDatabaseInfo::~CQVMySQLDatabaseInfo() = default;

DBTypes CQVMySQLDatabaseInfo::GetDBType() { return DBTypeMySQL; }

QVTypeErrors CQVMySQLDatabaseInfo::GetCorrect() {
  const std::u16string name = GetName();
  if (name.find_first_of(GetGarbageSymbols()) != std::u16string::npos) return ErrForbiddenSymbol;
  return ErrNone;
}

CQVObjectInfo* CQVMySQLDatabaseInfo::Clone(int selectedOnly) {
  return qv::NewObject<CQVMySQLDatabaseInfo>(*this, selectedOnly);
}

bool CQVMySQLDatabaseInfo::operator==(CQVObjectInfo&) { return true; }
bool CQVMySQLDatabaseInfo::operator!=(CQVObjectInfo&) { return false; }
bool CQVMySQLDatabaseInfo::GetIsEngineThreadSafe() { return true; }
int CQVMySQLDatabaseInfo::GetHaveBidirectional() { return 1; }
int CQVMySQLDatabaseInfo::GetHaveTriggers() { return 1; }

std::vector<std::u16string>* CQVMySQLDatabaseInfo::GetSupportedTableTypes() {
  // Replaces the old content, so repeated calls still give five entries. The same vector is
  // reused, so iterators from an earlier call become invalid.
  tableTypes_.assign(std::begin(kTableTypes), std::end(kTableTypes));
  return &tableTypes_;
}

std::vector<std::u16string>* CQVMySQLDatabaseInfo::GetSupportedCharSets() { return &charSets_; }

std::vector<std::u16string> CQVMySQLDatabaseInfo::GetSupportedCollations(const std::u16string& charSet) {
  // Uses find and not operator[], which would add an empty entry to the map for each unknown name.
  const auto found = collations_.find(charSet);
  if (found == collations_.end()) return {};
  return found->second;
}

// Adding a name again replaces its collations but appends a second entry to the list.
void CQVMySQLDatabaseInfo::AddCharSet(const std::u16string& charSet, std::vector<std::u16string> collations) {
  collations_[charSet] = std::move(collations);
  charSets_.push_back(charSet);
}

// Until release() the new description is held by a unique_ptr, so an exception part way frees it
// with the tables added so far. Running out of memory is reported through ThrowOutOfMemory; other
// exceptions pass through unchanged.
CQVDatabaseInfo* CQVMySQLDatabaseInfo::ConvertCustomStructure(CQVDatabaseInfo* other) {
  qv::RequireArgument(other);
  try {
    auto converted = std::make_unique<CQVMySQLDatabaseInfo>();
    for (int i = 0; i < other->GetTableCount(); ++i) {
      auto table = std::make_unique<CQVMySQLTableInfo>();
      table->ConvertCustomStructure(other->GetTable(i));
      converted->AddTable(std::move(table));
    }
    converted->charSets_ = charSets_;
    return converted.release();
  } catch (const std::bad_alloc&) {
    qv::ThrowOutOfMemory();
  }
}
