#pragma once
// The user's Documents folder: XDG_DOCUMENTS_DIR from user-dirs.dirs in the
// configuration folder ($XDG_CONFIG_HOME when set to an absolute path, else
// HOME/.config), with "$HOME" replaced by the home directory; HOME/Documents
// when the file or the entry is missing or unusable. Nothing is created.

#include <string>
#include <string_view>

namespace scopelab {

// `xdgConfigHome` is the value of XDG_CONFIG_HOME, or null when it is unset.
std::string documentsFolder(const std::string& home, const char* xdgConfigHome);

// The value of XDG_DOCUMENTS_DIR in the text of a user-dirs.dirs file, with
// "$HOME" expanded; empty when the text sets no usable value.
std::string documentsEntry(std::string_view userDirsText, const std::string& home);

}  // namespace scopelab
