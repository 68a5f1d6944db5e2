/*
 * Turns column names and key values into quoted SQL text and joins them into WHERE conditions,
 * each key value written as a string literal.
 */
#include "tools/qvconvert/sync_statements.h"

#include "mysql/name_quoting.h"

namespace qvsync {

std::u16string Name(const std::u16string& name) { return u"`" + qv::QuoteName(name) + u"`"; }
std::u16string Text(const std::u16string& text) { return u"'" + qv::QuoteInString(text) + u"'"; }

// `values` runs parallel to `columns` and must be at least as long. A null value needs IS NULL,
// because `= NULL` matches no row.
std::u16string KeyCondition(const std::vector<std::u16string>& columns, const KeyValues& values) {
  std::u16string condition;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i) condition += u" AND ";
    condition += Name(columns[i]) + (values[i] ? u" = " + Text(*values[i]) : std::u16string(u" IS NULL"));
  }
  return condition;
}

std::u16string KeysCondition(const std::vector<std::u16string>& columns, const std::vector<KeyValues>& keys) {
  if (keys.size() == 1) return KeyCondition(columns, keys.front());
  std::u16string condition;
  if (columns.size() == 1) {
    std::u16string list;
    bool null = false;
    for (const KeyValues& key : keys) {
      if (!key[0]) {
        null = true;
        continue;
      }
      list += (list.empty() ? u"" : u", ") + Text(*key[0]);
    }
    if (!list.empty()) condition = Name(columns[0]) + u" IN (" + list + u")";
    // Keys 1, null, 2 on column a give `a` IN ('1', '2') OR `a` IS NULL, without outer
    // parentheses: a caller adding AND must wrap it.
    if (null) condition += (condition.empty() ? u"" : u" OR ") + Name(columns[0]) + u" IS NULL";
    return condition;
  }
  for (const KeyValues& key : keys)
    condition += (condition.empty() ? u"(" : u" OR (") + KeyCondition(columns, key) + u")";
  return condition;
}

}  // namespace qvsync
