// The user's documents folder.
#pragma once

#include <string>

namespace qv {

// XDG_DOCUMENTS_DIR from the environment, else from ~/.config/user-dirs.dirs (or
// $XDG_CONFIG_HOME/user-dirs.dirs), else $HOME/Documents. Empty when no home folder is known.
std::u16string DocumentsFolder();

}  // namespace qv
