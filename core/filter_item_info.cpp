/*
 * Copies, stores and restores one filter condition. The compared value goes into a child section
 * of its own, apart from the condition's three keys, and reading must use the same names as
 * writing.
 */
#include "core/filter_item_info.h"

#include "core/section_scope.h"
#include "core/serializer.h"
#include "engine/mysql_exception.h"

CQVFilterItemInfo::CQVFilterItemInfo() = default;

// The value is assigned rather than copy-constructed: only assignment carries its aux block.
CQVFilterItemInfo::CQVFilterItemInfo(const CQVFilterItemInfo& other)
    : fieldId_(other.fieldId_),
      condition_(other.condition_),
      conditionAdd_(other.conditionAdd_),
      hostValue_(other.hostValue_) {
  value_ = other.value_;
}

CQVFilterItemInfo& CQVFilterItemInfo::operator=(const CQVFilterItemInfo& other) = default;
CQVFilterItemInfo::~CQVFilterItemInfo() = default;

void CQVFilterItemInfo::Serialize(CQVSerializer* serializer) {
  qv::RequireArgument(serializer);
  serializer->WriteString(u"FieldID", fieldId_, 0);
  serializer->WriteInt(u"Condition", condition_);
  serializer->WriteInt(u"ConditionAdd", conditionAdd_);
  qv::SectionScope value(serializer, u"Value", 1);
  value_.Serialize(serializer);
  value.Leave();
}

// Missing keys fall back to no column, code 0 (equal) and 0 (AND). The host value is not read
// here, so it keeps what it held before the call.
void CQVFilterItemInfo::UnSerialize(CQVSerializer* serializer) {
  qv::RequireArgument(serializer);
  fieldId_ = serializer->ReadString(u"FieldID", u"", 0);
  condition_ = serializer->ReadInt(u"Condition", 0);
  conditionAdd_ = serializer->ReadInt(u"ConditionAdd", 0);
  qv::SectionScope value(serializer, u"Value", 0);
  value_.UnSerialize(serializer);
  value.Leave();
}
