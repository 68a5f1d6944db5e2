// How names are written into MySQL statements.
#pragma once

#include <string>

#include "base/qv_defs.h"

namespace qv {

// A name to stand between backquotes (databases, tables, columns, indexes, constraints,
// triggers): every backquote inside it is written twice. The backquotes around it are the
// statement template's.
QV_EXPORT std::u16string QuoteName(const std::u16string& name);

// A name to stand inside a single-quoted string literal (SHOW ... LIKE '...', WHERE ... = '...'):
// every backslash and every apostrophe is preceded by a backslash.
QV_EXPORT std::u16string QuoteInString(const std::u16string& name);

// A name to stand inside the single-quoted pattern of SHOW ... LIKE '...' so that it matches
// only itself: a backslash, "_" and "%" are first escaped for the pattern (each preceded by a
// backslash), then the pattern is quoted as by QuoteInString.
QV_EXPORT std::u16string QuoteLikePattern(const std::u16string& name);

// A name the engine makes up from another (`head`, a table's name, say) and a `tail`
// ("_PRIMARY"), cut to MySQL's 64 characters: a head too long for both is shortened and ends
// with four hex digits of a hash of the whole head, so that long heads that begin alike
// still give different names.
QV_EXPORT std::u16string MadeUpName(const std::u16string& head, const std::u16string& tail);

}  // namespace qv
