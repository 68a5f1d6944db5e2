#include "mysql/name_quoting.h"

namespace qv {

std::u16string QuoteName(const std::u16string& name) {
  std::u16string out;
  out.reserve(name.size() + 2);
  for (char16_t c : name) {
    if (c == u'`') out += u'`';
    out += c;
  }
  return out;
}

std::u16string QuoteInString(const std::u16string& name) {
  std::u16string out;
  out.reserve(name.size() + 2);
  for (char16_t c : name) {
    if (c == u'\\' || c == u'\'') out += u'\\';
    out += c;
  }
  return out;
}

std::u16string QuoteLikePattern(const std::u16string& name) {
  std::u16string pattern;
  pattern.reserve(name.size() + 2);
  for (char16_t c : name) {
    if (c == u'\\' || c == u'_' || c == u'%') pattern += u'\\';
    pattern += c;
  }
  return QuoteInString(pattern);
}

}  // namespace qv
