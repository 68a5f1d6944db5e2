/*
 * Keeps a list of column types, offers replacements from it for a column, and grades how well a
 * changed column still holds its first definition. SetField picks the target column and, as the
 * source, a copy cloned the first time that column ID was seen. SetLength edits the target, and
 * CheckMapping stores the grade of the pair in it. AddType fills the list, whose order decides
 * which record a lookup by name finds.
 */
#include "core/field_type_mapping.h"

#include <algorithm>

#include "core/clone_as.h"
#include "core/field_info.h"
#include "base/text.h"
#include "engine/mysql_exception.h"

namespace {

// The DataType member of a description: column descriptions hide the plain getter behind
// their virtual one, which answers the kind of their engine type instead.
int KindMember(CQVFieldInfo* column) { return static_cast<const CQVObjectInfo*>(column)->GetDataType(); }

// Whether the kind filter of the per-column list keeps a record of this kind.
bool KindSuits(int columnKind, int recordKind) {
  // A binary column keeps binary records only, while a number column loses just the date ones.
  // Kinds without a case pass everything, leaving the choice to HaveConvert.
  switch (columnKind) {
    case DataTypeBinary: return recordKind == DataTypeBinary;
    case DataTypeDateTime: return recordKind != DataTypeNumber;
    case DataTypeNumber: return recordKind != DataTypeDateTime;
    default: return true;
  }
}

}  // namespace

bool FieldTypeRecord::IsSeparator() const { return name == CQVFieldTypeMapping::kSeparatorName; }

CQVFieldTypeMapping::CQVFieldTypeMapping(const std::u16string& version) : version_(version) {}

CQVFieldTypeMapping::~CQVFieldTypeMapping() { CQVFieldTypeMapping::Clear(); }

std::vector<FieldTypeRecord*> CQVFieldTypeMapping::GetConvertibleTypes(const std::u16string& typeName) {
  std::vector<FieldTypeRecord*> result;
  // The scan goes on after a match, so a name listed under two kinds collects the convertible
  // types of both.
  for (const auto& given : types_) {
    if (!qv::EqualsNoCase(given->name, typeName)) continue;
    for (const auto& other : types_) {
      if (other->kind != given->kind || other->IsSeparator()) continue;
      if (qv::EqualsNoCase(other->name, typeName)) continue;
      if (HaveConvert(typeName, other->name)) result.push_back(other.get());
    }
  }
  return result;
}

std::vector<FieldTypeRecord*> CQVFieldTypeMapping::GetTypesForField(CQVFieldInfo* column) {
  // Has to come first: it checks the pointer before the column is read. It also makes this column
  // the current target, so asking for types changes state.
  SetField(column);
  const int columnKind = KindMember(column);
  const std::u16string from = column->GetTypeName();
  std::vector<FieldTypeRecord*> result;
  for (const auto& record : types_) {
    if (KindSuits(columnKind, record->kind) && HaveConvert(from, record->name)) result.push_back(record.get());
  }
  return result;
}

std::vector<FieldTypeRecord*> CQVFieldTypeMapping::GetSameKindTypes(const std::u16string& typeName) {
  std::vector<FieldTypeRecord*> result;
  const FieldTypeRecord* first = FindType(typeName);
  if (!first) return result;
  // Only the first record of that name sets the kind, and the type itself may be in the result,
  // unlike in GetConvertibleTypes.
  const int kind = first->kind;
  for (const auto& record : types_) {
    if (record->kind != kind || record->IsSeparator()) continue;
    if (HaveConvert(typeName, record->name)) result.push_back(record.get());
  }
  return result;
}

std::vector<FieldTypeRecord*> CQVFieldTypeMapping::GetTypesForFieldKind(CQVFieldInfo* column) {
  SetField(column);
  const int columnKind = KindMember(column);
  const std::u16string from = column->GetTypeName();
  std::vector<FieldTypeRecord*> result;
  for (const auto& record : types_) {
    // Demands the exact kind: a number column gets number records only, where GetTypesForField
    // would also offer it string ones.
    if (record->kind == columnKind && HaveConvert(from, record->name)) result.push_back(record.get());
  }
  return result;
}

void CQVFieldTypeMapping::SetField(CQVFieldInfo* column) {
  qv::RequireArgument(column);
  target_ = column;
  currentId_ = column->GetID();
  // A later visit finds the old copy, so edits made in between do not shift the baseline. Columns
  // must therefore have distinct IDs, compared without case.
  CQVFieldInfo* kept = FindKeptCopy(currentId_);
  if (!kept) {
    keptCopies_.push_back(qv::CloneAs<CQVFieldInfo>(column, 0));
    kept = keptCopies_.back().get();
  }
  // The column is graded against its own first definition from now on, also before a type
  // is chosen (a length may be edited first).
  source_ = kept;
}

std::vector<std::u16string> CQVFieldTypeMapping::GetTypeNames() {
  std::vector<std::u16string> names;
  for (const auto& record : types_) {
    if (!record->IsSeparator()) names.push_back(record->name);
  }
  return names;
}

void CQVFieldTypeMapping::RemoveKeptCopy(const std::u16string& columnId) {
  auto it = std::find_if(keptCopies_.begin(), keptCopies_.end(),
                         [&](const auto& copy) { return qv::EqualsNoCase(copy->GetID(), columnId); });
  if (it == keptCopies_.end()) return;
  // Erasing destroys the copy, so the pointer is dropped first. CheckMapping then does nothing
  // until SetField runs again.
  if (source_ == it->get()) source_ = nullptr;
  keptCopies_.erase(it);
}

FieldTypeRecord* CQVFieldTypeMapping::FindType(const std::u16string& name) {
  for (const auto& record : types_) {
    if (qv::EqualsNoCase(record->name, name)) return record.get();
  }
  return nullptr;
}

void CQVFieldTypeMapping::SetLength(const std::u16string& text) {
  if (!target_) return;
  const FieldTypeRecord* record = FindType(target_->GetSQLType());
  // A record length of -1 leaves the column's length untouched, but the grade is still refreshed.
  if (record && record->length != -1) target_->SetSQLLength(qv::LeadingInt(text));
  CheckMapping();
}

void CQVFieldTypeMapping::CheckMapping() {
  if (!target_ || !source_) return;
  target_->SetCorrect(GradeMapping(source_, target_));
}

int CQVFieldTypeMapping::GradeMapping(CQVFieldInfo* source, CQVFieldInfo* target) {
  const std::u16string targetType = target->GetSQLType();
  const FieldTypeRecord* record = FindType(targetType);
  const int sourceKind = KindMember(source);
  const int targetKind = target->GetDataType();
  const bool recordAllowsAutoIncrement = record && record->autoIncrement;
  const bool bothHaveLength = source->HaveLength() && target->HaveLength();
  const long targetLength = target->GetSQLLength();
  // A type whose length has no upper limit still holds no more than the length it is given.
  const bool recordLongerThanTarget = record && record->maxLength == -1 && record->length > targetLength;

  if (sourceKind == targetKind || targetKind == DataTypeString || targetKind == DataTypeBinary) {
    // Both names are ranked within the source's kind, so a string type can stand in for a number
    // type only if it is also listed under numbers. Source rank 3 against target rank 2 gives
    // ErrMappingNarrower; with equal ranks, lengths 50 against 20 give the same.
    const int sourceRank = RankOf(sourceKind, source->GetTypeName());
    const int targetRank = RankOf(sourceKind, targetType);
    // A type without a rank in this kind cannot be compared and ends the grading without a
    // warning.
    if (sourceRank < 0 || targetRank < 0) return ErrNone;
    if (sourceRank > targetRank) return ErrMappingNarrower;
    if (sourceRank == targetRank && bothHaveLength && (source->GetLength() > targetLength || recordLongerThanTarget))
      return ErrMappingNarrower;
    if (source->GetAutoIncrement() && !recordAllowsAutoIncrement) return ErrMappingAutoIncrement;
    return ErrNone;
  }
  // From here on the kind changes, so some warning always results; a lost length outranks a lost
  // auto-increment.
  if (bothHaveLength && (source->GetLength() > targetLength || recordLongerThanTarget))
    return ErrMappingOtherKindShorter;
  if (source->GetAutoIncrement() && !recordAllowsAutoIncrement) return ErrMappingOtherKindAutoIncrement;
  return ErrMappingOtherKind;
}

void CQVFieldTypeMapping::SetVersion(const std::u16string& version) { version_ = version; }

// Destroys the records and copies, so pointers returned by the type lists must not be used
// afterwards.
void CQVFieldTypeMapping::Clear() {
  source_ = nullptr;
  keptCopies_.clear();
  types_.clear();
}

CQVFieldInfo* CQVFieldTypeMapping::FindKeptCopy(const std::u16string& columnId) const {
  for (const auto& copy : keptCopies_) {
    if (qv::EqualsNoCase(copy->GetID(), columnId)) return copy.get();
  }
  return nullptr;
}

// Appends without looking for duplicates, which lets one name be listed under several kinds with a
// rank in each.
void CQVFieldTypeMapping::AddType(const std::u16string& name, int kind, int rank, int length, int minLength,
                                  int maxLength, int autoIncrement, int isUnsigned, int lastFlag) {
  auto record = std::make_unique<FieldTypeRecord>();
  record->name = name;
  record->kind = kind;
  record->rank = rank;
  record->length = length;
  record->minLength = minLength;
  record->maxLength = maxLength;
  record->autoIncrement = autoIncrement;
  record->isUnsigned = isUnsigned;
  record->lastFlag = lastFlag;
  types_.push_back(std::move(record));
}

int CQVFieldTypeMapping::RankOf(int kind, const std::u16string& name) const {
  for (const auto& record : types_) {
    if (record->kind == kind && qv::EqualsNoCase(record->name, name)) return record->rank;
  }
  // Marks "not listed", so real ranks must not be negative.
  return -1;
}
