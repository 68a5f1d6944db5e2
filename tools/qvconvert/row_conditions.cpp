#include "tools/qvconvert/row_conditions.h"

#include <cctype>

#include "core/database_info.h"
#include "core/table_info.h"
#include "base/text.h"
#include "tools/qvconvert/tool_error.h"

namespace {

bool IsNameCharacter(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// The end of a quoted token that opens at `begin` with `quote` (the position after its closing
// quote), npos when it does not close. A doubled quote stands for itself; with `backslash` a
// backslash takes the character after it.
size_t QuotedEnd(const std::string& text, size_t begin, char close, bool backslash) {
  for (size_t i = begin + 1; i < text.size(); ++i) {
    if (backslash && text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] != close) continue;
    if (i + 1 < text.size() && text[i + 1] == close && close != ']') {
      ++i;
      continue;
    }
    return i + 1;
  }
  return std::string::npos;
}

// A PostgreSQL dollar quote opening at `begin` ($$ or $tag$): its closing end, npos when it does
// not close; `begin` itself when no dollar quote opens there ($1 is a parameter).
size_t DollarQuoteEnd(const std::string& text, size_t begin) {
  if (begin > 0 && IsNameCharacter(text[begin - 1])) return begin;
  size_t i = begin + 1;
  if (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) return begin;
  while (i < text.size() && IsNameCharacter(text[i]) && text[i] != '$') ++i;
  if (i >= text.size() || text[i] != '$') return begin;
  const std::string tag = text.substr(begin, i - begin + 1);
  const size_t close = text.find(tag, i + 1);
  return close == std::string::npos ? std::string::npos : close + tag.size();
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string RowConditions::Problem(const std::string& condition, Dialect dialect) {
  const bool mysql = dialect == Dialect::MySQL;
  const bool postgres = dialect == Dialect::PostgreSQL;
  int depth = 0;
  bool any = false;
  for (size_t i = 0; i < condition.size();) {
    const char c = condition[i];
    const char next = i + 1 < condition.size() ? condition[i + 1] : '\0';
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    any = true;
    size_t end = i;
    if (c == '\'' || (mysql && c == '"')) {
      // PostgreSQL's E'...' takes backslash escapes; its plain strings (standard strings, which
      // the tool's sessions set) and SQLite's do not; MySQL's do under the tool's modes.
      const bool escape = mysql || (postgres && i > 0 && (condition[i - 1] == 'E' || condition[i - 1] == 'e') &&
                                    (i < 2 || !IsNameCharacter(condition[i - 2])));
      end = QuotedEnd(condition, i, c, escape);
      if (end == std::string::npos) return "a string that is not closed";
    } else if (c == '`' && !postgres) {
      end = QuotedEnd(condition, i, '`', false);
      if (end == std::string::npos) return "a quoted name that is not closed";
    } else if (c == '"' || (c == '[' && dialect == Dialect::SQLite)) {
      end = QuotedEnd(condition, i, c == '[' ? ']' : '"', false);
      if (end == std::string::npos) return "a quoted name that is not closed";
    } else if (c == '$' && postgres && (end = DollarQuoteEnd(condition, i)) != i) {
      if (end == std::string::npos) return "a dollar-quoted string that is not closed";
    } else if (c == '(') {
      ++depth;
      end = i + 1;
    } else if (c == ')') {
      if (depth == 0) return "a parenthesis closed that it did not open";
      --depth;
      end = i + 1;
    } else if (c == ';') {
      return "a statement separator (;)";
    } else if (c == '/' && next == '*') {
      return "a comment (/*)";
    } else if (c == '#' && mysql) {
      return "a comment (#)";
    } else if (c == '-' && next == '-') {
      // MySQL reads "--" as a comment only before a blank or a control character (or at the
      // end); "1--1" is 1 - (-1) there. SQLite and PostgreSQL always read a comment.
      const char after = i + 2 < condition.size() ? condition[i + 2] : '\0';
      if (!mysql || static_cast<unsigned char>(after) <= ' ') return "a comment (--)";
      end = i + 2;
    } else {
      end = i + 1;
    }
    i = end;
  }
  if (!any) return "an empty condition";
  if (depth > 0) return "a parenthesis opened that it does not close";
  return {};
}

RowConditions::RowConditions(const std::vector<std::pair<std::string, std::string>>& where, Dialect dialect) {
  for (const auto& [table, condition] : where) {
    if (const std::string problem = Problem(condition, dialect); !problem.empty())
      throw ToolError("--where " + table + ":" + condition + ": the condition holds " + problem +
                          "; it must be one condition of the table's rows",
                      2);
    bool added = false;
    for (auto& [known, whole] : conditions_)
      if (qv::EqualsNoCase(qv::Utf8ToUtf16(known), qv::Utf8ToUtf16(table))) {
        // Both must hold; each is whole in itself, so the parentheses keep them apart.
        whole = "(" + whole + ") AND (" + condition + ")";
        added = true;
      }
    if (!added) conditions_.emplace_back(table, condition);
  }
}

const std::string* RowConditions::For(const std::string& table) const { return For(qv::Utf8ToUtf16(table)); }

const std::string* RowConditions::For(const std::u16string& table) const {
  for (const auto& [name, condition] : conditions_)
    if (qv::EqualsNoCase(qv::Utf8ToUtf16(name), table)) return &condition;
  return nullptr;
}

void RowConditions::RequireTables(CQVDatabaseInfo* database) const {
  for (const auto& [name, condition] : conditions_) {
    bool found = false;
    for (int t = 0; database && t < database->GetTableCount() && !found; ++t) {
      CQVTableInfo* table = database->GetTable(t);
      const std::u16string source = table->GetSrcName().empty() ? table->GetName() : table->GetSrcName();
      found = qv::EqualsNoCase(source, qv::Utf8ToUtf16(name));
    }
    if (!found)
      throw ToolError(
          "--where names table " + Quoted(name) + ", which is not copied (see --tables and --exclude-tables)", 2);
  }
}

void RowConditions::RequireTables(const std::vector<std::string>& tables) const {
  if (tables.empty()) return;
  for (const auto& [name, condition] : conditions_) {
    bool found = false;
    for (const std::string& table : tables)
      found = found || qv::EqualsNoCase(qv::Utf8ToUtf16(table), qv::Utf8ToUtf16(name));
    if (!found)
      throw ToolError(
          "--where names table " + Quoted(name) + ", which is not copied (see --tables and --exclude-tables)", 2);
  }
}

std::vector<std::string> RowConditions::Tables() const {
  std::vector<std::string> tables;
  for (const auto& entry : conditions_) tables.push_back(entry.first);
  return tables;
}
