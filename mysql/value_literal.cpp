#include "mysql/value_literal.h"

#include <new>

#include "core/enums.h"
#include "core/text.h"
#include "core/variant.h"
#include "engine/mysql_exception.h"

namespace qv {

namespace {

constexpr char16_t kNull[] = u"NULL";
constexpr char16_t kCurrentTimestamp[] = u"CURRENT_TIMESTAMP";
constexpr char16_t kHexDigits[] = u"0123456789abcdef";

// The value's text. UTF-16 data is taken whole, zero characters included; other encodings
// come through the value's own conversion.
std::u16string TextOf(const CQVVariant& value) {
  const char16_t* text = value.GetWideString();
  if (!text) return {};
  if (reinterpret_cast<const char*>(text) == value.GetData())
    return std::u16string(text, value.GetLength() / sizeof(char16_t));
  return std::u16string(text);
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Growth of an append buffer; running out of memory is the engine's -3.
template <class Fill>
void Grow(Fill fill) {
  try {
    fill();
  } catch (const std::bad_alloc&) {
    ThrowOutOfMemory();
  }
}

void AppendHex(const CQVVariant& value, std::u16string& out) {
  unsigned length = 0;
  const char* bytes = value.GetData(length);
  if (!bytes || length == 0) {
    out += u"''";
    return;
  }
  out.reserve(out.size() + 2 + 2 * static_cast<size_t>(length));
  out += u"0x";
  for (unsigned i = 0; i < length; ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0f];
  }
}

void AppendQuoted(const std::u16string& text, std::u16string& out) {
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

void AppendEscaped(const std::u16string& text, std::u16string& out) {
  out.reserve(out.size() + text.size() + 2);
  out += u'\'';
  for (char16_t c : text) {
    switch (c) {
      case u'\0': out += u"\\0"; break;
      case u'\n': out += u"\\n"; break;
      case u'\r': out += u"\\r"; break;
      case 26: out += u"\\Z"; break;
      case u'"':
      case u'\'':
      case u'\\':
        out += u'\\';
        out += c;
        break;
      default: out += c; break;
    }
  }
  out += u'\'';
}

// A number's text with the decimal comma turned into a point, unquoted when it is one plain
// number. Anything else (a thousands separator, a word, a second statement) becomes a
// string, which MySQL converts to a number where the column needs one.
void AppendNumber(const CQVVariant& value, std::u16string& out, bool escaped) {
  std::u16string text = TextOf(value);
  for (char16_t& c : text)
    if (c == u',') c = u'.';
  const bool boolWord = value.GetType() == DataTypeBoolean &&
                        (EqualsNoCase(text, u"TRUE") || EqualsNoCase(text, u"FALSE"));
  if (IsPlainNumber(text) || boolWord) {
    out += text;
  } else if (escaped) {
    AppendEscaped(text, out);
  } else {
    AppendQuoted(text, out);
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

bool IsPlainNumber(const std::u16string& text) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
  size_t digits = 0;
  while (i < n && IsDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == u'.') {
    ++i;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
    size_t exponent = 0;
    while (i < n && IsDigit(text[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == n;
}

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

void AppendValueLiteral(const CQVVariant& value, std::u16string& buffer) {
  if (value.IsNull()) return AppendNullLiteral(buffer);
  switch (value.GetType()) {
    case DataTypeBinary:
      return AppendHexLiteral(value, buffer);
    case DataTypeNumber:
    case DataTypeBoolean:
      return AppendNumberLiteral(value, buffer);
    default:
      return AppendQuotedLiteral(value, buffer);
  }
}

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
