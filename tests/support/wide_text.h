// UTF-8 test texts as the engine's wide strings.
#pragma once

#include <string>

#include "base/text.h"

namespace qvtest {

inline std::u16string W(const std::string& utf8) { return qv::Utf8ToUtf16(utf8); }

}  // namespace qvtest
