#include "mysql/value_literal.h"

#include <array>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "core/enums.h"
#include "base/text.h"
#include "core/variant.h"
#include "engine/mysql_exception.h"
#include "mysql/char_set_text.h"

namespace qv {

namespace {

constexpr char16_t kNull[] = u"NULL";
constexpr char16_t kCurrentTimestamp[] = u"CURRENT_TIMESTAMP";
constexpr char kHexDigits[] = "0123456789abcdef";

// The value's text, zero characters included.
std::u16string TextOf(const CQVVariant& value) {
  unsigned length = 0;
  const char* data = value.GetData(length);
  if (!data) return {};
  if (value.GetCharSet() == CharSetUTF16)
    return std::u16string(reinterpret_cast<const char16_t*>(data), length / sizeof(char16_t));
  return DecodeText(std::string_view(data, length), value.GetCharSet());
}

// The value's text as UTF-8. UTF-8 data that is well formed is taken as it is: decoding and
// encoding it again gives the same bytes. Anything else goes through TextOf.
std::string_view Utf8Of(const CQVVariant& value, std::string& scratch) {
  unsigned length = 0;
  const char* data = value.GetData(length);
  if (!data) return {};
  if (value.GetCharSet() == CharSetUTF8) {
    const std::string_view bytes(data, length);
    if (IsWellFormedUtf8(bytes)) return bytes;
  }
  scratch = Utf16ToUtf8(TextOf(value));
  return scratch;
}

// A value's text in the form of the statement it goes into: UTF-16 or UTF-8.
std::u16string TextFor(const CQVVariant& value, std::u16string&) { return TextOf(value); }
std::string_view TextFor(const CQVVariant& value, std::string& scratch) { return Utf8Of(value, scratch); }

template <class Ch>
bool IsDigit(Ch c) {
  return c >= Ch('0') && c <= Ch('9');
}

template <class Ch>
bool IsPlainNumberIn(std::basic_string_view<Ch> text) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == Ch('+') || text[i] == Ch('-'))) ++i;
  size_t digits = 0;
  while (i < n && IsDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == Ch('.')) {
    ++i;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == Ch('e') || text[i] == Ch('E'))) {
    ++i;
    if (i < n && (text[i] == Ch('+') || text[i] == Ch('-'))) ++i;
    size_t exponent = 0;
    while (i < n && IsDigit(text[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == n;
}

// TRUE or FALSE in any letter case.
template <class Ch>
bool IsBoolWord(std::basic_string_view<Ch> text) {
  auto is = [&](const char* word) {
    size_t i = 0;
    for (; word[i]; ++i) {
      if (i >= text.size()) return false;
      Ch c = text[i];
      if (c >= Ch('a') && c <= Ch('z')) c = static_cast<Ch>(c - Ch('a') + Ch('A'));
      if (c != Ch(word[i])) return false;
    }
    return i == text.size();
  };
  return is("TRUE") || is("FALSE");
}

template <class Out>
void PutAscii(Out& out, const char* ascii) {
  for (; *ascii; ++ascii) out.push_back(static_cast<typename Out::value_type>(*ascii));
}

// Growth of an append buffer; running out of memory is the engine's -3.
template <class Fill>
void Grow(Fill fill) {
  try {
    fill();
  } catch (const std::bad_alloc&) {
    ThrowOutOfMemory();
  } catch (const std::length_error&) {
    ThrowOutOfMemory();
  }
}

template <class Out>
void AppendHex(const CQVVariant& value, Out& out) {
  using Ch = typename Out::value_type;
  unsigned length = 0;
  const char* bytes = value.GetData(length);
  if (!bytes || length == 0) {
    PutAscii(out, "''");
    return;
  }
  const size_t at = out.size();
  out.resize(at + 2 + 2 * static_cast<size_t>(length));
  Ch* p = out.data() + at;
  *p++ = Ch('0');
  *p++ = Ch('x');
  for (unsigned i = 0; i < length; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    *p++ = Ch(kHexDigits[b >> 4]);
    *p++ = Ch(kHexDigits[b & 0x0f]);
  }
}

void AppendQuoted(std::u16string_view text, std::u16string& out) {
  out.reserve(out.size() + text.size() + 2);
  out += u'\'';
  for (char16_t c : text) {
    if (c == u'\\') {
      out += u"\\\\";
    } else if (c == u'\'') {
      out += u"\\'";
    } else {
      out += c;
    }
  }
  out += u'\'';
}

// The letter after the backslash for each byte written as an escape, 0 for every other one:
// zero, line feed, carriage return and 26 become \0 \n \r \Z; double quote, apostrophe and
// backslash get a backslash before them.
constexpr std::array<char, 256> kEscapeLetters = [] {
  std::array<char, 256> letters{};
  letters[0] = '0';
  letters['\n'] = 'n';
  letters['\r'] = 'r';
  letters[26] = 'Z';
  letters['"'] = '"';
  letters['\''] = '\'';
  letters['\\'] = '\\';
  return letters;
}();

template <class Ch>
char EscapeOf(Ch c) {
  const auto unit = static_cast<std::make_unsigned_t<Ch>>(c);
  return unit < 256 ? kEscapeLetters[unit] : 0;
}

// Whether a unit of the text is one that is escaped, and the bits of all its units or'ed: one
// pass without branches (a table lookup a unit).
template <class Ch>
bool HoldsEscaped(const Ch* in, size_t n, std::make_unsigned_t<Ch>& seen) {
  using Unit = std::make_unsigned_t<Ch>;
  Unit bits = 0;
  char any = 0;
  for (size_t i = 0; i < n; ++i) {
    const Unit c = static_cast<Unit>(in[i]);
    bits |= c;
    if constexpr (sizeof(Unit) == 1)
      any |= kEscapeLetters[c];
    else
      any |= kEscapeLetters[c & 0xff] & -static_cast<char>(c < 256);
  }
  seen = bits;
  return any != 0;
}

// The text in apostrophes with its escapes. Every character that is escaped is ASCII, so
// UTF-8 text is escaped byte by byte the same way. Text without such a character (the common
// case) is copied as it is; otherwise the buffer grows once, by the most the literal can
// take, and is cut back to what was written. True when every unit was ASCII.
template <class Out, class Text>
bool AppendEscaped(const Text& text, Out& out) {
  using Ch = typename Out::value_type;
  const Ch* in = text.data();
  const size_t n = text.size();
  const size_t at = out.size();
  std::make_unsigned_t<Ch> seen = 0;
  if (!HoldsEscaped(in, n, seen)) {
    out.resize(at + n + 2);
    Ch* p = out.data() + at;
    *p++ = Ch('\'');
    if (n) std::memcpy(p, in, n * sizeof(Ch));
    p[n] = Ch('\'');
    return seen < 0x80;
  }
  out.resize(at + 2 * n + 2);
  Ch* p = out.data() + at;
  *p++ = Ch('\'');
  for (size_t i = 0; i < n; ++i) {
    const Ch c = in[i];
    const char letter = EscapeOf(c);
    if (letter) {
      *p++ = Ch('\\');
      *p++ = Ch(letter);
    } else {
      *p++ = c;
    }
  }
  *p++ = Ch('\'');
  out.resize(static_cast<size_t>(p - out.data()));
  return seen < 0x80;
}

// A text value as an escaped literal. UTF-16 statements take the value's text. UTF-8 ones take
// UTF-8 data as it is stored, which is checked only when it holds more than ASCII: data that
// is not well formed is taken back and goes through TextOf like every other encoding.
void AppendEscapedText(const CQVVariant& value, std::u16string& out) { AppendEscaped(TextOf(value), out); }

void AppendEscapedText(const CQVVariant& value, std::string& out) {
  unsigned length = 0;
  const char* data = value.GetData(length);
  if (data && value.GetCharSet() == CharSetUTF8) {
    const std::string_view bytes(data, length);
    const size_t mark = out.size();
    if (AppendEscaped(bytes, out) || IsWellFormedUtf8(bytes)) return;
    out.resize(mark);
  }
  AppendEscaped(Utf16ToUtf8(TextOf(value)), out);
}

// A number's text with the decimal comma turned into a point, unquoted when it is one plain
// number. Anything else (a thousands separator, a word, a second statement) becomes a
// string, which MySQL converts to a number where the column needs one.
template <class Out>
void AppendNumber(const CQVVariant& value, Out& out, bool escaped) {
  using Ch = typename Out::value_type;
  using View = std::basic_string_view<Ch>;
  if constexpr (std::is_same_v<Ch, char>) {
    // The common case: one plain number, ASCII in every 8-bit code a value comes in, taken as
    // it is.
    const int code = value.GetCharSet();
    unsigned length = 0;
    const char* data = value.GetData(length);
    if (data && (code == CharSetUTF8 || code == CharSetASCII || code == CharSetLATIN1) &&
        IsPlainNumberIn(std::string_view(data, length))) {
      out.append(data, length);
      return;
    }
  }
  Out scratch;
  const auto source = TextFor(value, scratch);
  View view(source.data(), source.size());
  std::basic_string<Ch> replaced;
  if (view.find(Ch(',')) != View::npos) {
    replaced.assign(view);
    for (Ch& c : replaced)
      if (c == Ch(',')) c = Ch('.');
    view = replaced;
  }
  const bool boolWord = value.GetType() == DataTypeBoolean && IsBoolWord(view);
  if (IsPlainNumberIn(view) || boolWord) {
    out.append(view.data(), view.size());
  } else if constexpr (std::is_same_v<Ch, char16_t>) {
    if (escaped)
      AppendEscaped(view, out);
    else
      AppendQuoted(view, out);
  } else {
    AppendEscaped(view, out);
  }
}

// The appending form of a row value: NULL, hex, number or escaped text.
template <class Out>
void AppendLiteral(const CQVVariant& value, Out& out) {
  if (value.IsNull()) {
    Grow([&] {
      if constexpr (std::is_same_v<typename Out::value_type, char>)
        out.append("NULL", 4);
      else
        out.append(kNull, 4);
    });
    return;
  }
  switch (value.GetType()) {
    case DataTypeBinary: Grow([&] { AppendHex(value, out); }); return;
    case DataTypeNumber:
    case DataTypeBoolean: Grow([&] { AppendNumber(value, out, true); }); return;
    default: Grow([&] { AppendEscapedText(value, out); }); return;
  }
}

std::u16string Literal(const CQVVariant& value, bool inDefault) {
  if (value.IsNull()) return kNull;
  std::u16string out;
  switch (value.GetType()) {
    case DataTypeBinary: AppendHex(value, out); return out;
    case DataTypeNumber:
    case DataTypeBoolean: AppendNumber(value, out, false); return out;
    default: break;
  }
  const std::u16string text = TextOf(value);
  if (inDefault) {
    if (value.GetType() == DataTypeString && EqualsNoCase(text, kNull)) return kNull;
    if (EqualsNoCase(text, kCurrentTimestamp)) return text;
  }
  AppendQuoted(text, out);
  return out;
}

}  // namespace

bool IsPlainNumber(const std::u16string& text) { return IsPlainNumberIn(std::u16string_view(text)); }

std::u16string ValueLiteral(const CQVVariant& value) { return Literal(value, false); }

std::u16string DefaultValueLiteral(const CQVVariant& value) { return Literal(value, true); }

std::u16string HexLiteral(const CQVVariant& value) {
  std::u16string out;
  AppendHex(value, out);
  return out;
}

std::u16string NumberLiteral(const CQVVariant& value) {
  std::u16string out;
  AppendNumber(value, out, false);
  return out;
}

std::u16string QuotedLiteral(const CQVVariant& value) {
  std::u16string out;
  AppendQuoted(TextOf(value), out);
  return out;
}

void AppendValueLiteral(const CQVVariant& value, std::u16string& buffer) { AppendLiteral(value, buffer); }

void AppendValueLiteralUtf8(const CQVVariant& value, std::string& buffer) { AppendLiteral(value, buffer); }

void AppendHexLiteral(const CQVVariant& value, std::u16string& buffer) {
  Grow([&] { AppendHex(value, buffer); });
}

void AppendNumberLiteral(const CQVVariant& value, std::u16string& buffer) {
  Grow([&] { AppendNumber(value, buffer, true); });
}

void AppendQuotedLiteral(const CQVVariant& value, std::u16string& buffer) {
  Grow([&] { AppendEscaped(TextOf(value), buffer); });
}

void AppendNullLiteral(std::u16string& buffer) {
  Grow([&] { buffer += kNull; });
}

}  // namespace qv
