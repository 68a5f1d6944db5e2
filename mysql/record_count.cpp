#include "mysql/record_count.h"

#include "core/clone_as.h"
#include "core/filter_info.h"
#include "base/format.h"
#include "core/table_info.h"
#include "mysql/name_quoting.h"

namespace {

constexpr char16_t kCountTable[] = u"SELECT count(*) FROM `%s`";
constexpr char16_t kWhere[] = u" WHERE %s";
constexpr char16_t kCountDerived[] = u"SELECT count(*) FROM (%s) AS `qv_count`";
constexpr char16_t kCountStar[] = u"COUNT(*)";

// Upper case for the keyword search only; ASCII letters keep every position in place.
std::u16string AsciiUpper(std::u16string text) {
  for (char16_t& c : text)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  return text;
}

// The filter's own query turned into a count of its rows. The query goes to the server in
// its own letter case: upper-casing it would change the texts it compares with.
std::u16string CountOfQuery(const std::u16string& query) {
  const std::u16string upper = AsciiUpper(query);
  const size_t from = upper.find(u"FROM");
  const size_t star = upper.find(u'*');
  const size_t count = upper.find(u"COUNT");
  if (from != std::u16string::npos && star < from && (count == std::u16string::npos || count > from)) {
    std::u16string counted = query;
    counted.replace(star, 1, kCountStar);
    return counted;
  }
  // Run as it stands, the query's first value would be read as the count. A closing
  // semicolon cannot stand inside the parentheses.
  size_t end = query.size();
  while (end > 0 && (query[end - 1] == u';' || query[end - 1] == u' ' || query[end - 1] == u'\t' ||
                     query[end - 1] == u'\r' || query[end - 1] == u'\n'))
    --end;
  return qv::Format(kCountDerived, query.substr(0, end).c_str());
}

}  // namespace

namespace qv {

std::u16string MySQLRecordCountStatement(CQVTableInfo* table, DBRoles role, CQVFilterInfo* filter) {
  RequireArgument(table);
  const std::u16string name = role == RoleSource ? table->GetSrcName() : table->GetName();
  if (filter && filter->GetUseSQLQuery() && !filter->GetSQLQuery().empty()) return CountOfQuery(filter->GetSQLQuery());
  std::u16string statement = Format(kCountTable, QuoteName(name).c_str());
  if (filter && filter->GetConditionCount() > 0) statement += Format(kWhere, filter->BuildQuery().c_str());
  return statement;
}

}  // namespace qv
