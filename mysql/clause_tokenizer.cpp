#include "mysql/clause_tokenizer.h"

#include <string_view>

#include "engine/mysql_exception.h"

namespace qv {

namespace {

bool IsSeparator(char16_t c) { return c == u' ' || c == u','; }

// Follows the quoting of a clause character by character. Inside a quoted name every
// character is literal up to the next backquote (a doubled backquote closes and reopens the
// name, which keeps it whole); a backslash there is part of the name, as the server writes
// names. Inside a string a backslash takes the next character with it, so an escaped
// apostrophe does not end the string and an escaped backslash does not hide the closing one.
// Outside both, a quote right after a backslash opens nothing.
class QuoteScanner {
 public:
  // Whether text[i] belongs to a quoted name or a string, delimiters included. An escape
  // inside a string moves i on to the escaped character.
  bool Quoted(std::u16string_view text, size_t& i) {
    const char16_t c = text[i];
    if (inString_) {
      if (c == u'\\') {
        if (i + 1 < text.size()) ++i;
      } else if (c == u'\'') {
        inString_ = false;
      }
      return true;
    }
    if (inName_) {
      if (c == u'`') inName_ = false;
      return true;
    }
    const bool escaped = i > 0 && text[i - 1] == u'\\';
    if (c == u'\'' && !escaped) {
      inString_ = true;
      return true;
    }
    if (c == u'`' && !escaped) {
      inName_ = true;
      return true;
    }
    return false;
  }

 private:
  bool inString_ = false;
  bool inName_ = false;
};

ClauseToken Tokenize(std::u16string_view text, int nesting) {
  ClauseToken result;
  result.kind = ClauseToken::kGroup;
  if (nesting > kMaxClauseNesting) {
    if (!text.empty()) {
      ClauseToken whole;
      whole.text.assign(text);
      result.children.push_back(std::move(whole));
    }
    return result;
  }

  QuoteScanner quotes;
  size_t start = 0;
  int depth = 0;
  bool hadParentheses = false;
  auto endSegment = [&](size_t end) {
    if (end > start) {
      std::u16string_view segment = text.substr(start, end - start);
      if (hadParentheses) {
        if (segment.front() == u'(') segment.remove_prefix(1);
        if (!segment.empty() && segment.back() == u')') segment.remove_suffix(1);
        result.children.push_back(Tokenize(segment, nesting + 1));
      } else {
        ClauseToken token;
        token.text.assign(segment);
        result.children.push_back(std::move(token));
      }
    }
    start = end + 1;
    hadParentheses = false;
  };

  for (size_t i = 0; i < text.size(); ++i) {
    if (quotes.Quoted(text, i)) continue;
    const char16_t c = text[i];
    if (c == u'(') {
      ++depth;
      hadParentheses = true;
    } else if (c == u')') {
      if (depth > 0) --depth;
    } else if (depth == 0 && IsSeparator(c)) {
      endSegment(i);
    }
  }
  endSegment(text.size());
  return result;
}

}  // namespace

std::u16string PrepareClause(const std::u16string& clause) {
  const std::u16string text = clause + u' ';
  std::u16string out;
  out.reserve(text.size() + text.size() / 4);
  QuoteScanner quotes;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t from = i;
    if (quotes.Quoted(text, i)) {
      out.append(text, from, i - from + 1);
      continue;
    }
    const char16_t c = text[i];
    if (c == u'(' && !out.empty() && !IsSeparator(out.back())) out += u' ';
    out += c;
    if (c == u')' && i + 1 < text.size() && !IsSeparator(text[i + 1])) out += u' ';
  }
  return out;
}

ClauseToken TokenizeClause(const std::u16string& clause) { return Tokenize(PrepareClause(clause), 0); }

std::u16string UnquoteClauseName(const ClauseToken& token) {
  if (token.kind != ClauseToken::kPlain) return {};
  const std::u16string& text = token.text;
  if (text.size() < 2 || text.front() != u'`' || text.back() != u'`') return text;
  std::u16string name;
  name.reserve(text.size() - 2);
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    name += text[i];
    if (text[i] == u'`' && i + 2 < text.size() && text[i + 1] == u'`') ++i;
  }
  return name;
}

const std::u16string& CheckClauseName(const std::u16string& name) {
  if (name.find(u'\0') != std::u16string::npos) throw CQVMySQLException(EngineErrors::InvalidArgument);
  return name;
}

}  // namespace qv
