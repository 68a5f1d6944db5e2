/*
 * Writes a reference to an alias in backticks, with an owner in front where one is known; each
 * constructor and the assignment set kind and quotes anew, whatever the source node carried.
 */
#include "mysql/select_item_alias.h"

#include "base/format.h"
#include "engine/mysql_exception.h"
#include "mysql/name_quoting.h"
#include "mysql/query_info.h"

namespace {
const std::u16string kBacktick = u"`";
}

CQVMySQLSelectItemAlias::CQVMySQLSelectItemAlias() {
  kind_ = SelectItemAliasRef;
  SetQuotes(kBacktick, kBacktick);
}

CQVMySQLSelectItemAlias::CQVMySQLSelectItemAlias(const CQVMySQLSelectItemAlias* other)
    : CQVMySQLSelectItemAlias(*qv::RequireArgument(other)) {}

CQVMySQLSelectItemAlias::CQVMySQLSelectItemAlias(const CQVMySQLSelectItemAlias& other) : SelectItemField(other) {
  kind_ = SelectItemAliasRef;
  SetQuotes(kBacktick, kBacktick);
}

CQVMySQLSelectItemAlias::CQVMySQLSelectItemAlias(const SelectItemField& other)
    : SelectItemField(other, ChildCopy::None) {
  kind_ = SelectItemAliasRef;
  SetQuotes(kBacktick, kBacktick);
  // The base constructor was told to skip the children, so they are added here as MySQL nodes.
  children_ = qv::MySQLCopies(other.GetChildren());
}

CQVMySQLSelectItemAlias& CQVMySQLSelectItemAlias::operator=(const CQVMySQLSelectItemAlias& other) {
  SelectItemField::operator=(other);
  kind_ = SelectItemAliasRef;
  SetQuotes(kBacktick, kBacktick);
  return *this;
}

CQVMySQLSelectItemAlias::~CQVMySQLSelectItemAlias() = default;

SelectItem* CQVMySQLSelectItemAlias::Clone() { return new CQVMySQLSelectItemAlias(this); }

std::u16string CQVMySQLSelectItemAlias::Build() {
  // A child's text takes the place of the alias name and its owners altogether.
  if (!children_.empty()) return FirstChildText();
  const std::u16string alias = qv::QuoteName(aliasName_);
  // The owner written in the query goes before the one of the source. Each part is quoted
  // separately, since a dot inside one pair of backticks would belong to the name.
  if (!owner_.empty()) return qv::Format(u"`%s`.`%s`", qv::QuoteName(owner_).c_str(), alias.c_str());
  if (!sourceOwner_.empty()) return qv::Format(u"`%s`.`%s`", qv::QuoteName(sourceOwner_).c_str(), alias.c_str());
  return qv::Format(u"`%s`", alias.c_str());
}
