#include "tools/qvconvert/deferred_indexes.h"

#include "base/text.h"
#include "mysql/name_quoting.h"
#include "tools/qvconvert/sql_session.h"
#include "tools/qvconvert/tool_error.h"

namespace {

constexpr char16_t kShowCreate[] = u"SHOW CREATE TABLE `%s`";

std::u16string Fill(const char16_t* pattern, const std::u16string& part) {
  std::u16string out = pattern;
  return out.replace(out.find(u"%s"), 2, part);
}

std::u16string CreateStatement(CQVDatabaseConnection* connection, const std::u16string& table) {
  const auto rows = SqlSession(connection).Query(Fill(kShowCreate, qv::QuoteName(table)));
  if (rows.size() != 1 || rows[0].size() < 2)
    throw ToolError("SHOW CREATE TABLE of \"" + qv::Utf16ToUtf8(table) + "\" gave no statement");
  return TextOf(rows[0][1]);
}

}  // namespace

std::vector<std::pair<std::u16string, std::u16string>> DeferredIndexes::PlainKeys(const std::u16string& createTable) {
  std::vector<std::pair<std::u16string, std::u16string>> keys;
  if (createTable.find(u" FOREIGN KEY ") != std::u16string::npos) return keys;
  // A MERGE table opens only while its keys are those of its underlying tables, which are
  // MyISAM tables (and a MERGE table may be copied beside them).
  for (const char16_t* engine : {u"\n) ENGINE=MRG_MyISAM", u"\n) ENGINE=MyISAM"})
    if (createTable.find(engine) != std::u16string::npos) return keys;
  // The server orders a table's keys by kind: where FULLTEXT, SPATIAL or hashed unique keys
  // stand beside the plain ones, keys added later might not come back in their places.
  for (const char16_t* kind : {u"\n  FULLTEXT KEY ", u"\n  SPATIAL KEY ", u" USING HASH"})
    if (createTable.find(kind) != std::u16string::npos) return keys;
  const std::u16string prefix = u"  KEY `";
  size_t at = 0;
  while (at < createTable.size()) {
    size_t end = createTable.find(u'\n', at);
    if (end == std::u16string::npos) end = createTable.size();
    std::u16string line = createTable.substr(at, end - at);
    at = end + 1;
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    if (!line.empty() && line.back() == u',') line.pop_back();
    // The name ends at a backquote that is not doubled.
    std::u16string name;
    size_t i = prefix.size();
    for (; i < line.size(); ++i) {
      if (line[i] == u'`') {
        if (i + 1 < line.size() && line[i + 1] == u'`') {
          name += u'`';
          ++i;
          continue;
        }
        break;
      }
      name += line[i];
    }
    if (i >= line.size()) continue;
    keys.emplace_back(name, line.substr(2));
  }
  return keys;
}

std::u16string DeferredIndexes::WithoutCounter(const std::u16string& createTable) {
  const std::u16string option = u" AUTO_INCREMENT=";
  const size_t at = createTable.find(option, createTable.rfind(u')'));
  if (at == std::u16string::npos) return createTable;
  size_t end = at + option.size();
  while (end < createTable.size() && createTable[end] >= u'0' && createTable[end] <= u'9') ++end;
  return createTable.substr(0, at) + createTable.substr(end);
}

std::unique_ptr<DeferredIndexes> DeferredIndexes::Drop(CQVDatabaseConnection* connection, const std::u16string& table) {
  auto deferred = std::make_unique<DeferredIndexes>();
  deferred->table_ = table;
  deferred->before_ = CreateStatement(connection, table);
  deferred->keys_ = PlainKeys(deferred->before_);
  if (deferred->keys_.empty()) return nullptr;
  std::u16string statement = u"ALTER TABLE `" + qv::QuoteName(table) + u"` ";
  for (size_t k = 0; k < deferred->keys_.size(); ++k)
    statement += (k ? u", DROP INDEX `" : u"DROP INDEX `") + qv::QuoteName(deferred->keys_[k].first) + u"`";
  SqlSession(connection).Execute(statement);
  return deferred;
}

void DeferredIndexes::Restore(CQVDatabaseConnection* connection) {
  std::u16string statement = u"ALTER TABLE `" + qv::QuoteName(table_) + u"` ";
  for (size_t k = 0; k < keys_.size(); ++k) statement += (k ? u", ADD " : u"ADD ") + keys_[k].second;
  SqlSession(connection).Execute(statement);
  if (WithoutCounter(CreateStatement(connection, table_)) != WithoutCounter(before_))
    // The caller names the table (it may be made under another name for the while).
    throw ToolError("its indexes, added after the rows, do not give back the table as it was made");
}
