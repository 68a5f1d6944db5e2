/*
 * Copies, stores and restores a row filter and joins its conditions into one text for the engine
 * classes. Conditions are held by owning pointers, so the copy constructor clones each one and
 * never shares them. Storing and restoring use the same two keys plus one child section per
 * condition.
 */
#include "core/filter_info.h"

#include <memory>

#include "base/format.h"
#include "core/section_scope.h"
#include "core/serializer.h"
#include "engine/mysql_exception.h"

namespace {

constexpr const char16_t* kConditionSection = u"Condition%d";

}  // namespace

CQVFilterInfo::CQVFilterInfo() = default;

CQVFilterInfo::CQVFilterInfo(const CQVFilterInfo& other)
    : sqlQuery_(other.sqlQuery_), useSqlQuery_(other.useSqlQuery_) {
  conditions_.reserve(other.conditions_.size());
  for (const auto& condition : other.conditions_) {
    CQVFilterItemInfo* copy = condition->Clone();
    // A null clone ends the copy, so the list never holds a null and the loops here can use each
    // element unchecked.
    if (!copy) qv::ThrowOutOfMemory();
    conditions_.emplace_back(copy);
  }
}

CQVFilterInfo::~CQVFilterInfo() = default;

void CQVFilterInfo::Serialize(CQVSerializer* serializer) {
  qv::RequireArgument(serializer);
  serializer->WriteString(u"SQLQuery", sqlQuery_, 0);
  serializer->WriteInt(u"UseSQLQuery", useSqlQuery_);
  int number = 0;
  for (const auto& condition : conditions_) {
    qv::SectionScope section(serializer, qv::Format(kConditionSection, ++number), 1);
    condition->Serialize(serializer);
    section.Leave();
  }
}

void CQVFilterInfo::UnSerialize(CQVSerializer* serializer, CQVClassFactory* factory) {
  qv::RequireArgument(serializer);
  // The old conditions go first, so a failure further down leaves only those read so far.
  ClearConditions();
  sqlQuery_ = serializer->ReadString(u"SQLQuery", u"", 0);
  useSqlQuery_ = serializer->ReadInt(u"UseSQLQuery", 0);
  for (const std::u16string& name : serializer->GetSectionNames()) {
    // Tested inside the loop, so a filter stored without conditions can be read without a factory.
    qv::RequireArgument(factory);
    std::unique_ptr<CQVFilterItemInfo> condition(factory->CreateFilterItemInfo(GetDBType()));
    if (!condition) throw CQVMySQLException(EngineErrors::WrongDatabaseType);
    // Sections are taken in the order listed and their names are not parsed, so gaps in the
    // numbering do no harm.
    qv::SectionScope section(serializer, name, 0);
    condition->UnSerialize(serializer);
    section.Leave();
    conditions_.push_back(std::move(condition));
  }
}

CQVFilterItemInfo* CQVFilterInfo::GetCondition(int position) {
  if (position < 0 || position >= GetConditionCount()) return nullptr;
  return conditions_[static_cast<size_t>(position)].get();
}

void CQVFilterInfo::AddCondition(CQVFilterItemInfo* condition) {
  qv::RequireArgument(condition);
  conditions_.emplace_back(condition);
}

void CQVFilterInfo::RemoveCondition(int position) {
  if (position < 0 || position >= GetConditionCount()) throw CQVMySQLException(EngineErrors::InvalidArgument);
  conditions_.erase(conditions_.begin() + position);
}

void CQVFilterInfo::ClearConditions() { conditions_.clear(); }

std::u16string CQVFilterInfo::JoinConditions() {
  std::u16string text;
  bool first = true;
  for (const auto& condition : conditions_) {
    // The first condition's own flag is ignored. Conditions A, B with flag 1 and C with flag 0
    // give "A OR B AND C", which SQL reads as A OR (B AND C).
    if (!first) text += condition->GetConditionAdd() ? u" OR " : u" AND ";
    first = false;
    text += condition->BuildQuery();
  }
  return text;
}
