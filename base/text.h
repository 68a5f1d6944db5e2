// UTF-8/UTF-16 conversion and the small text helpers used throughout the engine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv {

// Decodes UTF-8. Every byte that is not part of a well-formed sequence (a stray or missing
// continuation byte, an overlong form, an encoded surrogate, a code point above U+10FFFF)
// becomes the lone surrogate U+DC00 + byte on its own, and the bytes after it are read
// afresh: no ASCII byte is ever taken into another character, and Utf16ToUtf8 gives the
// bytes back as they were. A four-byte sequence becomes a surrogate pair.
std::u16string Utf8ToUtf16(std::string_view utf8);
// Encodes UTF-16 as UTF-8; a surrogate pair becomes one four-byte sequence, a lone U+DC80 to
// U+DCFF the byte Utf8ToUtf16 kept in it, any other lone surrogate three bytes of its own.
std::string Utf16ToUtf8(std::u16string_view utf16);

// True when the bytes are well-formed UTF-8: no stray or missing continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool IsWellFormedUtf8(std::string_view utf8);

// Length of a zero-terminated UTF-16 text.
size_t Length16(const char16_t* text);

// Removes leading and trailing white space (blank, tab, CR, LF, VT, FF, NBSP, ideographic space).
std::u16string Trim(std::u16string_view text);
std::u16string ToUpper(std::u16string_view text);
std::u16string ToLower(std::u16string_view text);
// Case-insensitive comparison of names (Unicode simple case folding of the BMP).
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);
int CompareNoCase(std::u16string_view a, std::u16string_view b);

// Reads an integer the lenient way of atoi: leading white space, an optional sign, then the
// digits that follow; whatever comes after them is ignored. A text without such digits gives
// 0; a value beyond the range of int is clamped to INT_MIN or INT_MAX.
int LeadingInt(std::u16string_view text);

// ASCII-only conversions for texts known to be plain ASCII (SQL keywords, numbers).
std::u16string FromAscii(std::string_view ascii);
std::string ToAscii(std::u16string_view text);

}  // namespace qv
