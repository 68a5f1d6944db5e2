#include "mysql/version.h"

#include <climits>

#include "base/format.h"

namespace qv {

namespace {

// One "%d" of scanf: optional white space, an optional sign and at least one digit. Returns
// false, leaving `value` alone, when no number starts at `pos`. Numbers too large for an int
// are clamped rather than overflowing.
bool ReadInt(const std::u16string& text, size_t& pos, int& value) {
  size_t p = pos;
  while (p < text.size() && (text[p] == u' ' || (text[p] >= u'\t' && text[p] <= u'\r'))) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == u'+' || text[p] == u'-')) negative = text[p++] == u'-';
  if (p >= text.size() || text[p] < u'0' || text[p] > u'9') return false;
  long long n = 0;
  for (; p < text.size() && text[p] >= u'0' && text[p] <= u'9'; ++p)
    if (n <= INT_MAX) n = n * 10 + (text[p] - u'0');
  if (n > INT_MAX) n = INT_MAX;
  value = static_cast<int>(negative ? -n : n);
  pos = p;
  return true;
}

}  // namespace

CQVMySQLVersion ParseMySQLVersion(const std::u16string& text) {
  CQVMySQLVersion version;
  size_t pos = 0;
  if (!ReadInt(text, pos, version.major)) return version;
  if (pos >= text.size() || text[pos++] != u'.') return version;
  if (!ReadInt(text, pos, version.minor)) return version;
  if (pos >= text.size() || text[pos++] != u'.') return version;
  ReadInt(text, pos, version.patch);
  return version;
}

bool MySQLHasLockNoWait(const CQVMySQLVersion& version) {
  // MariaDB numbers its releases from 10 on; MySQL went from 5.7 to 8.0.
  if (version.major >= 10) return version >= CQVMySQLVersion{10, 3, 0};
  return version >= CQVMySQLVersion{8, 0, 1};
}

std::u16string MySQLVersionText(const CQVMySQLVersion& version) {
  return Format(u"%d.%d.%d", version.major, version.minor, version.patch);
}

}  // namespace qv
