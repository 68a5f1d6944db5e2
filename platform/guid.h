// GUID texts for description IDs.
#pragma once

#include <string>

namespace qv {

// A new random GUID in registry form: upper-case hex digits in braces, 38 characters,
// e.g. "{0F8FAD5B-D9CB-469F-A165-70867728950E}".
std::u16string NewGuidString();

}  // namespace qv
