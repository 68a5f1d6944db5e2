#include "base/text.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <clocale>
#include <cwctype>
#include <locale.h>

namespace qv {

namespace {

// The length of the well-formed sequence at p[0] (bytes left: n), 0 when there is none there:
// a stray or missing continuation byte, an overlong form, a surrogate, or a code point above
// U+10FFFF.
size_t WellFormedLength(const unsigned char* p, size_t n) {
  const unsigned c = p[0];
  auto continues = [&](size_t k, unsigned low = 0x80, unsigned high = 0xbf) {
    return k < n && p[k] >= low && p[k] <= high;
  };
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) return continues(1) ? 2 : 0;
  if (c >= 0xe0 && c <= 0xef) {
    const unsigned low = c == 0xe0 ? 0xa0 : 0x80, high = c == 0xed ? 0x9f : 0xbf;
    return continues(1, low, high) && continues(2) ? 3 : 0;
  }
  if (c >= 0xf0 && c <= 0xf4) {
    const unsigned low = c == 0xf0 ? 0x90 : 0x80, high = c == 0xf4 ? 0x8f : 0xbf;
    return continues(1, low, high) && continues(2) && continues(3) ? 4 : 0;
  }
  return 0;
}

// A byte of no well-formed sequence travels as the lone low surrogate U+DC00 + byte (bytes
// 0x80 to 0xff, so U+DC80 to U+DCFF), which no well-formed UTF-8 decodes to: encoding gives
// the byte back. So a text the server hands out with bytes of another character set inside
// (a view's _latin1'...' literal, a VARBINARY default in SHOW CREATE TABLE) comes back as it
// was, and no byte after a bad lead byte is ever taken as part of its character: a quote or
// backslash there stays one.
constexpr char16_t kEscapedByteBase = 0xdc00;

}  // namespace

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  size_t i = 0;
  while (i < n) {
    const unsigned c = p[i];
    switch (WellFormedLength(p + i, n - i)) {
      case 1:
        out.push_back(static_cast<char16_t>(c));
        i += 1;
        break;
      case 2:
        out.push_back(static_cast<char16_t>(((c & 0x1f) << 6) | (p[i + 1] & 0x3f)));
        i += 2;
        break;
      case 3:
        out.push_back(static_cast<char16_t>(((c & 0x0f) << 12) | ((p[i + 1] & 0x3f) << 6) | (p[i + 2] & 0x3f)));
        i += 3;
        break;
      case 4: {
        const char32_t cp =
            ((c & 0x07u) << 18) | ((p[i + 1] & 0x3fu) << 12) | ((p[i + 2] & 0x3fu) << 6) | (p[i + 3] & 0x3fu);
        const char32_t v = cp - 0x10000;
        out.push_back(static_cast<char16_t>(0xd800 + (v >> 10)));
        out.push_back(static_cast<char16_t>(0xdc00 + (v & 0x3ff)));
        i += 4;
        break;
      }
      default:
        out.push_back(static_cast<char16_t>(kEscapedByteBase + c));
        i += 1;
        break;
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 3);
  const size_t n = utf16.size();
  for (size_t i = 0; i < n; ++i) {
    char32_t c = utf16[i];
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < n && utf16[i + 1] >= 0xdc00 && utf16[i + 1] <= 0xdfff) {
      c = 0x10000 + ((c - 0xd800) << 10) + (utf16[i + 1] - 0xdc00);
      ++i;
      out.push_back(static_cast<char>(0xf0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c >= kEscapedByteBase + 0x80 && c <= kEscapedByteBase + 0xff) {
      // A byte of no well-formed sequence, as Utf8ToUtf16 kept it.
      out.push_back(static_cast<char>(c - kEscapedByteBase));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xc0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xe0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
  }
  return out;
}

bool IsWellFormedUtf8(std::string_view utf8) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t n = utf8.size();
  // Plain ASCII, the common case, in one pass the compiler can widen.
  unsigned char seen = 0;
  for (size_t k = 0; k < n; ++k) seen |= p[k];
  if (seen < 0x80) return true;
  size_t i = 0;
  while (i < n) {
    // Runs of ASCII between the other characters go eight bytes a step.
    uint64_t word;
    while (i + 8 <= n && (std::memcpy(&word, p + i, 8), (word & 0x8080808080808080ULL) == 0)) i += 8;
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra;
    unsigned char low = 0x80, high = 0xbf;  // bounds of the second byte
    if (c >= 0xc2 && c <= 0xdf) {
      extra = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      extra = 2;
      if (c == 0xe0) low = 0xa0;
      if (c == 0xed) high = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      extra = 3;
      if (c == 0xf0) low = 0x90;
      if (c == 0xf4) high = 0x8f;
    } else {
      return false;
    }
    if (i + extra >= n) return false;
    if (p[i + 1] < low || p[i + 1] > high) return false;
    for (size_t k = 2; k <= extra; ++k)
      if ((p[i + k] & 0xc0) != 0x80) return false;
    i += extra + 1;
  }
  return true;
}

size_t Length16(const char16_t* text) {
  if (!text) return 0;
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

static bool IsSpace16(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f' || c == 0x00a0 ||
         c == 0x3000 || c == 0xfeff;
}

std::u16string Trim(std::u16string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsSpace16(text[b])) ++b;
  while (e > b && IsSpace16(text[e - 1])) --e;
  return std::u16string(text.substr(b, e - b));
}

int LeadingInt(std::u16string_view text) {
  size_t p = 0;
  while (p < text.size() && IsSpace16(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == u'+' || text[p] == u'-')) negative = text[p++] == u'-';
  long long n = 0;
  for (; p < text.size() && text[p] >= u'0' && text[p] <= u'9'; ++p)
    if (n <= INT_MAX) n = n * 10 + (text[p] - u'0');
  if (negative) n = -n;
  if (n > INT_MAX) return INT_MAX;
  if (n < INT_MIN) return INT_MIN;
  return static_cast<int>(n);
}

namespace {
// Case mapping through the C.UTF-8 locale without touching the process locale.
locale_t Utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

char16_t Upper(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0xd800 && c <= 0xdfff) return c;
  locale_t l = Utf8Locale();
  if (!l) return c;
  const wint_t u = towupper_l(static_cast<wint_t>(c), l);
  return u <= 0xffff ? static_cast<char16_t>(u) : c;
}

char16_t Lower(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xd800 && c <= 0xdfff) return c;
  locale_t l = Utf8Locale();
  if (!l) return c;
  const wint_t u = towlower_l(static_cast<wint_t>(c), l);
  return u <= 0xffff ? static_cast<char16_t>(u) : c;
}
}  // namespace

std::u16string ToUpper(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = Upper(c);
  return out;
}

std::u16string ToLower(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = Lower(c);
  return out;
}

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = Lower(a[i]);
    const char16_t y = Lower(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

std::u16string FromAscii(std::string_view ascii) {
  std::u16string out;
  out.reserve(ascii.size());
  for (unsigned char c : ascii) out.push_back(static_cast<char16_t>(c));
  return out;
}

std::string ToAscii(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace qv
