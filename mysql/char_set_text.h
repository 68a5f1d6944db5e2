// Text on its way between the engine (UTF-16) and a MySQL session (the session's CharSets
// code), zero characters included.
//
// ConvertCharSet works on zero-terminated text, so a zero character would end the text
// there; these helpers convert the pieces between zero characters and keep the zeros, so a
// statement or value is never cut short.
#pragma once

#include <string>
#include <string_view>

namespace qv {

// UTF-16 text as bytes in `charSet` (a CharSets code other than CharSetUTF16).
std::string EncodeText(std::u16string_view text, int charSet);
// Bytes in `charSet` as UTF-16 text.
std::u16string DecodeText(std::string_view bytes, int charSet);
// A zero-terminated text of the client library (error texts, names); null gives empty text.
std::u16string DecodeText(const char* text, int charSet);

}  // namespace qv
