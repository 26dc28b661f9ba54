#pragma once
// The two path helpers of the data compiler's file listing and of its search
// for a settings file in a directory and then each enclosing one.
#include <string>

namespace datacompiler {

// The text before the path's last separator ("\\" or "/", whichever comes
// last); empty when there is none.
std::string directory_part(const std::string& path);

// directory + "\\" + name, without looking at the directory's end; an empty
// directory gives name.
std::string join_backslash(const std::string& directory, const std::string& name);

} // namespace datacompiler
