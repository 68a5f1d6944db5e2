// The user's home folder.
#pragma once

#include <string>

namespace qv {

// $HOME when set, else the home folder of the user database entry; empty when neither is
// known. UTF-8, as the file system sees it.
std::string HomeFolder();

}  // namespace qv
