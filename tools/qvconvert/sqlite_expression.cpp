/*
 * Copies a SQLite expression token by token into MySQL spelling and gives up at the first token
 * outside a fixed set. ToMySQL walks the text once: numbers, text literals, words and operators
 * each have a branch that appends to one output string. Words are sorted by lookups in the keyword
 * and function sets, and any other word goes to the caller's column function, whose empty answer
 * refuses the whole expression. Nothing is evaluated or reordered, so operator precedence stays as
 * written.
 */
#include "tools/qvconvert/sqlite_expression.h"

#include <cctype>
#include <set>

namespace {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Compared in upper case and only with unquoted words, so a column written "null" in quotes is
// still looked up as a column.
const std::set<std::string> kKeywords = {"AND", "OR", "NOT", "IS", "NULL", "IN", "BETWEEN", "TRUE", "FALSE"};
const std::set<std::string> kFunctions = {"ABS", "COALESCE", "IFNULL", "NULLIF"};
const std::set<std::string> kOperators = {
    "=", "==", "<>", "!=", "<", ">", "<=", ">=", "+", "-", "*", "%", "(", ")", ","};

// Doubles a backquote inside the name, so a`b becomes `a``b` and cannot end the quoted name early.
std::string Backquoted(const std::string& name) {
  std::string out = "`";
  for (char c : name) out += c == '`' ? std::string("``") : std::string(1, c);
  return out + "`";
}

}  // namespace

std::optional<std::string> SqliteExpression::ToMySQL(
    const std::string& text, const std::function<std::optional<std::string>(const std::string&)>& column) {
  std::string out;
  const size_t n = text.size();
  int depth = 0;
  bool function = false;  // the last word was a function's name
  for (size_t i = 0; i < n;) {
    const char c = text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    // One blank goes before each token except after an opening parenthesis; the operator branch
    // takes it back where none belongs.
    if (!out.empty() && out.back() != '(') out += ' ';
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
      size_t j = i;
      while (j < n && (std::isdigit(static_cast<unsigned char>(text[j])) || text[j] == '.')) ++j;
      if (j < n && (text[j] == 'e' || text[j] == 'E')) {
        ++j;
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        while (j < n && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      }
      if (j < n && (std::isalpha(static_cast<unsigned char>(text[j])) || text[j] == '_'))
        return std::nullopt;  // 0x10, 1abc
      out += text.substr(i, j - i);
      i = j;
      continue;
    }
    if (c == '\'') {
      // A text literal; MySQL takes a backslash as an escape, SQLite as itself.
      std::string literal = "'";
      size_t j = i + 1;
      for (;; ++j) {
        if (j >= n) return std::nullopt;
        if (text[j] == '\'') {
          if (j + 1 < n && text[j + 1] == '\'') {
            // SQLite's doubled apostrophe becomes a backslash escape: 'it''s' turns into 'it\'s'.
            // The extra step of j skips the second apostrophe, which would otherwise end the
            // literal.
            literal += "\\'";
            ++j;
            continue;
          }
          break;
        }
        if (text[j] == '\\') literal += '\\';
        literal += text[j];
      }
      out += literal + "'";
      i = j + 1;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '"' || c == '`' || c == '[' || (c & 0x80)) {
      std::string word;
      bool quoted = c == '"' || c == '`' || c == '[';
      size_t j = i;
      if (quoted) {
        const char close = c == '[' ? ']' : c;
        for (j = i + 1;; ++j) {
          if (j >= n) return std::nullopt;
          if (text[j] == close) {
            if (close != ']' && j + 1 < n && text[j + 1] == close) {
              word += close;
              ++j;
              continue;
            }
            break;
          }
          word += text[j];
        }
        ++j;
      } else {
        while (j < n && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_' || (text[j] & 0x80))) ++j;
        word = text.substr(i, j - i);
      }
      const std::string upper = Upper(word);
      size_t k = j;
      while (k < n && std::isspace(static_cast<unsigned char>(text[k]))) ++k;
      // Looks past blanks, so "abs (x)" counts as a call and comes out as ABS(x). A call to a
      // function outside kFunctions, such as length(x), is refused further down.
      const bool call = k < n && text[k] == '(';
      if (!quoted && kKeywords.count(upper)) {
        out += upper;
      } else if (!quoted && call && kFunctions.count(upper)) {
        out += upper;
        i = j;
        function = true;
        continue;
      } else if (!call) {
        const std::optional<std::string> name = column(word);
        if (!name) return std::nullopt;
        out += Backquoted(*name);
      } else {
        return std::nullopt;
      }
      i = j;
      function = false;
      continue;
    }
    std::string op(1, c);
    // Tries two characters first, so "<=" is taken whole and not as "<" followed by "=". For "||"
    // neither the pair nor the single character is in kOperators, and the expression is refused.
    if (i + 1 < n && kOperators.count(std::string{c, text[i + 1]})) op = std::string{c, text[i + 1]};
    if (!kOperators.count(op)) return std::nullopt;
    const size_t length = op.size();
    if (op == "(") ++depth;
    // A total of zero at the end is not enough: ")(" balances too, but drops below zero at its
    // first character.
    if (op == ")" && --depth < 0) return std::nullopt;
    if (op == "==") op = "=";
    if (op == "!=") op = "<>";
    // No blank before a closing parenthesis or a comma, nor between a function and its "(".
    if ((op == ")" || op == "," || (op == "(" && function)) && !out.empty() && out.back() == ' ') out.pop_back();
    out += op;
    i += length;
    function = false;
  }
  if (depth != 0 || out.empty()) return std::nullopt;
  return out;
}
