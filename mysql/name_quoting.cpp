/*
 * Builds names for MySQL statements one UTF-16 unit at a time; the quoting functions add only
 * escapes, leaving the enclosing quotes to the caller's template.
 */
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
  // The pattern's own backslashes must be doubled for the literal, so this comes second: a_b
  // becomes a\_b, then a\\_b.
  return QuoteInString(pattern);
}

std::u16string MadeUpName(const std::u16string& head, const std::u16string& tail) {
  constexpr size_t kMaxName = 64;
  constexpr size_t kHashDigits = 4;
  if (head.size() + tail.size() <= kMaxName) return head + tail;
  // FNV-1a over the head's UTF-16 units.
  unsigned long hash = 2166136261ul;
  // The mask keeps 32 bits where unsigned long is wider, so names agree across platforms.
  for (char16_t c : head) hash = ((hash ^ c) * 16777619ul) & 0xFFFFFFFFul;
  // With the tail "_PRIMARY" (8), 52 units of the head remain: 52 + 4 + 8 = 64.
  const size_t room = kMaxName > tail.size() + kHashDigits ? kMaxName - tail.size() - kHashDigits : 0;
  std::u16string cut = head.substr(0, room);
  // A character of two UTF-16 units is not split.
  if (!cut.empty() && cut.back() >= 0xD800 && cut.back() <= 0xDBFF) cut.pop_back();
  // Writes the hash's low 16 bits, highest digit first.
  for (size_t d = kHashDigits; d-- > 0;) cut += u"0123456789abcdef"[(hash >> (d * 4)) & 0xF];
  return cut + tail;
}

}  // namespace qv
