/*
 * Holds the sort order, NULL mark and prefix length of one index column, while the base class
 * keeps its column ID.
 */
#include "mysql/index_field_info.h"

CQVMySQLIndexFieldInfo::CQVMySQLIndexFieldInfo() = default;

CQVMySQLIndexFieldInfo::CQVMySQLIndexFieldInfo(const std::u16string& fieldId, int order, int nullable, int subPart)
    : CQVIndexFieldInfo(fieldId), order_(order), nullable_(nullable), subPart_(subPart) {}

CQVMySQLIndexFieldInfo::CQVMySQLIndexFieldInfo(const CQVMySQLIndexFieldInfo& other) = default;
CQVMySQLIndexFieldInfo& CQVMySQLIndexFieldInfo::operator=(const CQVMySQLIndexFieldInfo& other) = default;
CQVMySQLIndexFieldInfo::~CQVMySQLIndexFieldInfo() = default;

CQVIndexFieldInfo* CQVMySQLIndexFieldInfo::Clone() { return new CQVMySQLIndexFieldInfo(*this); }

DBTypes CQVMySQLIndexFieldInfo::GetDBType() { return DBTypeMySQL; }

// The cast gives null for another class, which ends the comparison before a member is read. With
// the same NULL mark, `a`(10) ASC and `b`(10) ASC are equal.
bool CQVMySQLIndexFieldInfo::operator==(CQVIndexFieldInfo& other) {
  auto* that = dynamic_cast<CQVMySQLIndexFieldInfo*>(&other);
  return that && order_ == that->order_ && nullable_ == that->nullable_ && subPart_ == that->subPart_;
}

bool CQVMySQLIndexFieldInfo::operator!=(CQVIndexFieldInfo& other) { return !(*this == other); }
