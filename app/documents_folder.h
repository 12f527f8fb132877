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

// The user's home directory: HOME, else the password database's, else "/".
std::string userHomeDirectory();

// The Documents folder of `home`: HOME/Documents when the home is the whole
// home of a run (the headless tool's --home), else documentsFolder() with
// the environment's XDG_CONFIG_HOME.
std::string documentsFolderOf(const std::string& home, bool wholeHome);

// The value of XDG_DOCUMENTS_DIR in the text of a user-dirs.dirs file, with
// "$HOME" expanded; empty when the text sets no usable value.
std::string documentsEntry(std::string_view userDirsText, const std::string& home);

}  // namespace scopelab
