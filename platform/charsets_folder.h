// The folder of character-set files next to the host program.
#pragma once

#include <string>

namespace qv {

// The host executable's folder + "/charsets" when that folder exists, else empty.
std::u16string CharsetsFolder();
// The same for a given executable file (UTF-8 path).
std::u16string CharsetsFolderNextTo(const std::string& executable);

}  // namespace qv
