/*
 * Both directions share one loop: each piece before a zero is converted from its own
 * zero-terminated copy and appended, then the zero is added by hand, so every zero survives.
 */
#include "mysql/char_set_text.h"

#include <cstring>
#include <memory>

#include "core/variant.h"

namespace qv {

std::string EncodeText(std::u16string_view text, int charSet) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  while (true) {
    const size_t zero = text.find(u'\0', start);
    // With no zero left the count is npos, which substr clamps to the rest; the copy supplies the
    // terminator a view lacks.
    const std::u16string piece(text.substr(start, zero == std::u16string_view::npos ? zero : zero - start));
    if (!piece.empty()) {
      const std::unique_ptr<char[]> bytes =
          ConvertCharSetUnique(reinterpret_cast<const char*>(piece.c_str()), CharSetUTF16, charSet);
      out += bytes.get();
    }
    if (zero == std::u16string_view::npos) break;
    out += '\0';
    start = zero + 1;
  }
  return out;
}

std::u16string DecodeText(std::string_view bytes, int charSet) {
  std::u16string out;
  out.reserve(bytes.size());
  size_t start = 0;
  while (true) {
    const size_t zero = bytes.find('\0', start);
    const std::string piece(bytes.substr(start, zero == std::string_view::npos ? zero : zero - start));
    // Adjacent or outer zeros give empty pieces, which need no conversion: "a\0\0b" converts only
    // "a" and "b".
    if (!piece.empty()) {
      const std::unique_ptr<char[]> units = ConvertCharSetUnique(piece.c_str(), charSet, CharSetUTF16);
      out += reinterpret_cast<const char16_t*>(units.get());
    }
    if (zero == std::string_view::npos) break;
    out += u'\0';
    start = zero + 1;
  }
  return out;
}

std::u16string DecodeText(const char* text, int charSet) {
  // strlen requires a non-null pointer.
  if (!text) return {};
  return DecodeText(std::string_view(text, std::strlen(text)), charSet);
}

}  // namespace qv
