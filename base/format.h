// printf-style formatting of UTF-16 statement templates and messages.
//
// Conversions: %s a UTF-16 text (const char16_t*), %S a UTF-8 text (const char*), %d %i int,
// %ld %li long, %lld long long, %u unsigned, %lu unsigned long, %llu, %x %X, %c a UTF-16 unit,
// %f %g %e double, %% a percent sign. Flags, width and precision work as in printf.
// A null text pointer prints as "(null)".
#pragma once

#include <cstdarg>
#include <string>

namespace qv {

std::u16string Format(const char16_t* fmt, ...);
std::u16string FormatV(const char16_t* fmt, va_list args);

}  // namespace qv
