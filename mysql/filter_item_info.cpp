#include "mysql/filter_item_info.h"

#include "core/enums.h"
#include "base/format.h"
#include "engine/factory.h"
#include "engine/mysql_exception.h"
#include "mysql/name_quoting.h"
#include "mysql/value_literal.h"

namespace {

constexpr char16_t kCaseFreeCondition[] = u"UPPER(`%s`)%sUPPER(%s)";
constexpr char16_t kPlainCondition[] = u"`%s`%s%s";
constexpr char16_t kIsNull[] = u" IS ";
constexpr char16_t kIsNotNull[] = u" IS NOT ";

constexpr const char16_t* kOperators[] = {u"=", u"<>", u"<", u"<=", u">", u">="};
constexpr int kOperatorCount = sizeof(kOperators) / sizeof(kOperators[0]);

}  // namespace

CQVMySQLFilterItemInfo::CQVMySQLFilterItemInfo() = default;
CQVMySQLFilterItemInfo::CQVMySQLFilterItemInfo(const CQVMySQLFilterItemInfo& other) = default;
CQVMySQLFilterItemInfo& CQVMySQLFilterItemInfo::operator=(const CQVMySQLFilterItemInfo& other) = default;
CQVMySQLFilterItemInfo::~CQVMySQLFilterItemInfo() = default;

std::u16string CQVMySQLFilterItemInfo::BuildQuery() {
  const std::u16string column = qv::QuoteName(fieldId_);
  const std::u16string literal = qv::ValueLiteral(value_);
  if (value_.IsNull()) {
    // IS takes the bare word NULL only: UPPER(NULL) after it is a syntax error, so a NULL
    // test is written on the column itself whatever the value's kind.
    return qv::Format(kPlainCondition, column.c_str(), condition_ == 0 ? kIsNull : kIsNotNull, literal.c_str());
  }
  // Without an operator the column and the value would run together into another
  // expression (`c`-1 is c minus one), which filters rows nobody asked for.
  if (condition_ < 0 || condition_ >= kOperatorCount) throw CQVMySQLException(EngineErrors::InvalidArgument);
  const char16_t* op = kOperators[condition_];
  const char16_t* pattern = value_.GetType() == DataTypeString ? kCaseFreeCondition : kPlainCondition;
  return qv::Format(pattern, column.c_str(), op, literal.c_str());
}

CQVFilterItemInfo* CQVMySQLFilterItemInfo::Clone() const { return qv::NewObject<CQVMySQLFilterItemInfo>(*this); }
