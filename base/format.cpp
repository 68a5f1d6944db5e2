/*
 * Expands a printf-style UTF-16 template in one left-to-right pass, copying ordinary text and
 * replacing each conversion with its argument. Flags, width and precision are gathered twice: as
 * an ASCII spec that snprintf uses for numbers, and as plain variables for text and characters,
 * which are padded here. Arguments are taken from the list strictly in template order, so their
 * types must match the conversions.
 */
#include "base/format.h"

#include <cstdio>
#include <cstring>

#include "base/text.h"

namespace qv {

namespace {

// Width counts UTF-16 units, so a surrogate pair takes two. A piece longer than the width is kept
// whole; "abc" in width 5 gets two blanks, before it unless left is set.
void AppendPadded(std::u16string& out, const std::u16string& piece, bool left, int width) {
  const int pad = width > static_cast<int>(piece.size()) ? width - static_cast<int>(piece.size()) : 0;
  if (!left) out.append(static_cast<size_t>(pad), u' ');
  out += piece;
  if (left) out.append(static_cast<size_t>(pad), u' ');
}

}  // namespace

std::u16string FormatV(const char16_t* fmt, va_list args) {
  std::u16string out;
  if (!fmt) return out;
  for (const char16_t* p = fmt; *p; ++p) {
    if (*p != u'%') {
      out.push_back(*p);
      continue;
    }
    const char16_t* start = p;
    ++p;
    if (*p == u'%') {
      out.push_back(u'%');
      continue;
    }
    // Collect the conversion in ASCII so numeric conversions can use snprintf.
    std::string spec = "%";
    bool left = false;
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') {
      if (*p == u'-') left = true;
      spec.push_back(static_cast<char>(*p++));
    }
    int width = 0;
    if (*p == u'*') {
      width = va_arg(args, int);
      // As in C, a negative star width means left alignment: -8 turns the spec into "%-8".
      if (width < 0) {
        left = true;
        width = -width;
        spec.push_back('-');
      }
      spec += std::to_string(width);
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') {
        width = width * 10 + (*p - u'0');
        spec.push_back(static_cast<char>(*p++));
      }
    }
    // -1 means no precision was given, while a bare dot means 0, so "%.s" prints nothing.
    int precision = -1;
    if (*p == u'.') {
      spec.push_back('.');
      ++p;
      precision = 0;
      if (*p == u'*') {
        precision = va_arg(args, int);
        spec += std::to_string(precision);
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') {
          precision = precision * 10 + (*p - u'0');
          spec.push_back(static_cast<char>(*p++));
        }
      }
    }
    // The l's are only counted; each case below adds its own length modifier, keeping the spec and
    // the type read by va_arg in step.
    int longs = 0;
    while (*p == u'l') {
      ++longs;
      ++p;
    }
    // A short argument arrives promoted to int, so the h needs no case of its own.
    if (*p == u'h') ++p;
    const char16_t conv = *p;
    char buf[128];
    switch (conv) {
      case u'd':
      case u'i': {
        if (longs >= 2) {
          spec += "lld";
          std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, long long));
        } else if (longs == 1) {
          spec += "ld";
          std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, long));
        } else {
          spec += "d";
          std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, int));
        }
        out += FromAscii(buf);
        break;
      }
      case u'u':
      case u'x':
      case u'X': {
        const char c = static_cast<char>(conv);
        if (longs >= 2) {
          spec += "ll";
          spec.push_back(c);
          std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, unsigned long long));
        } else if (longs == 1) {
          spec += "l";
          spec.push_back(c);
          std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, unsigned long));
        } else {
          spec.push_back(c);
          std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, unsigned));
        }
        out += FromAscii(buf);
        break;
      }
      case u'f':
      case u'g':
      case u'e':
      case u'G':
      case u'E': {
        spec.push_back(static_cast<char>(conv));
        std::snprintf(buf, sizeof buf, spec.c_str(), va_arg(args, double));
        out += FromAscii(buf);
        break;
      }
      case u'c': {
        const char16_t c = static_cast<char16_t>(va_arg(args, int));
        AppendPadded(out, std::u16string(1, c), left, width);
        break;
      }
      case u's': {
        const char16_t* s = va_arg(args, const char16_t*);
        std::u16string piece = s ? std::u16string(s) : std::u16string(u"(null)");
        // Cutting comes before padding: "%5.2s" with "abc" gives three blanks and "ab".
        if (precision >= 0 && static_cast<size_t>(precision) < piece.size()) piece.resize(precision);
        AppendPadded(out, piece, left, width);
        break;
      }
      case u'S': {
        const char* s = va_arg(args, const char*);
        std::u16string piece = s ? Utf8ToUtf16(s) : std::u16string(u"(null)");
        // The text is already decoded, so precision counts UTF-16 units, not UTF-8 bytes.
        if (precision >= 0 && static_cast<size_t>(precision) < piece.size()) piece.resize(precision);
        AppendPadded(out, piece, left, width);
        break;
      }
      default:
        // Unknown conversion: keep the text as it stands.
        out.append(start, p + (conv ? 1 : 0));
        // The template ended inside a conversion; returning here keeps the loop's ++p from
        // stepping past the terminator.
        if (!conv) return out;
        break;
    }
    if (!conv) break;
  }
  return out;
}

std::u16string Format(const char16_t* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::u16string s = FormatV(fmt, args);
  va_end(args);
  return s;
}

}  // namespace qv
