#include "mysql/value_literal.h"

#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "core/enums.h"
#include "core/text.h"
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

// The letter after the backslash for a character written as an escape, 0 for every other
// character: zero, line feed, carriage return and 26 become \0 \n \r \Z; double quote,
// apostrophe and backslash get a backslash before them.
template <class Ch>
char EscapeOf(Ch c) {
  switch (c) {
    case 0: return '0';
    case '\n': return 'n';
    case '\r': return 'r';
    case 26: return 'Z';
    case '"': return '"';
    case '\'': return '\'';
    case '\\': return '\\';
    default: return 0;
  }
}

// The text in apostrophes with its escapes. Every character that is escaped is ASCII, so
// UTF-8 text is escaped byte by byte the same way. Runs without escapes are copied whole.
template <class Out, class Text>
void AppendEscaped(const Text& text, Out& out) {
  using Ch = typename Out::value_type;
  const Ch* p = text.data();
  const size_t n = text.size();
  out.reserve(out.size() + n + 2);
  out.push_back(Ch('\''));
  size_t run = 0;
  for (size_t i = 0; i < n; ++i) {
    const char letter = EscapeOf(p[i]);
    if (!letter) continue;
    out.append(p + run, i - run);
    out.push_back(Ch('\\'));
    out.push_back(Ch(letter));
    run = i + 1;
  }
  out.append(p + run, n - run);
  out.push_back(Ch('\''));
}

// A number's text with the decimal comma turned into a point, unquoted when it is one plain
// number. Anything else (a thousands separator, a word, a second statement) becomes a
// string, which MySQL converts to a number where the column needs one.
template <class Out>
void AppendNumber(const CQVVariant& value, Out& out, bool escaped) {
  using Ch = typename Out::value_type;
  Out scratch;
  const auto source = TextFor(value, scratch);
  std::basic_string<Ch> text(source.begin(), source.end());
  for (Ch& c : text)
    if (c == Ch(',')) c = Ch('.');
  const std::basic_string_view<Ch> view(text);
  const bool boolWord = value.GetType() == DataTypeBoolean && IsBoolWord(view);
  if (IsPlainNumberIn(view) || boolWord) {
    out += text;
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
    Grow([&] { PutAscii(out, "NULL"); });
    return;
  }
  switch (value.GetType()) {
    case DataTypeBinary:
      Grow([&] { AppendHex(value, out); });
      return;
    case DataTypeNumber:
    case DataTypeBoolean:
      Grow([&] { AppendNumber(value, out, true); });
      return;
    default: {
      Out scratch;
      Grow([&] { AppendEscaped(TextFor(value, scratch), out); });
      return;
    }
  }
}

std::u16string Literal(const CQVVariant& value, bool inDefault) {
  if (value.IsNull()) return kNull;
  std::u16string out;
  switch (value.GetType()) {
    case DataTypeBinary:
      AppendHex(value, out);
      return out;
    case DataTypeNumber:
    case DataTypeBoolean:
      AppendNumber(value, out, false);
      return out;
    default:
      break;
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
