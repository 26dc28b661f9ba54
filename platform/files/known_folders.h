#pragma once
// Where per-user and machine-wide application data live, after the XDG base
// directory rules: the user's data folder is $XDG_DATA_HOME (when absolute),
// else $HOME/.local/share; the shared one is the first absolute folder of
// $XDG_DATA_DIRS (default /usr/local/share:/usr/share) that the user may write.
#include <string>

namespace platform {

// The user's data folder without a trailing "/"; empty when there is no home folder.
std::string user_data_folder();

// The shared data folder without a trailing "/"; empty when no listed folder
// exists and is writable by this user.
std::string shared_data_folder();

// Creates the folder and every missing parent. Returns 0 when it is a folder
// afterwards, else the system's error code.
int make_directories(const std::string& path);

} // namespace platform
