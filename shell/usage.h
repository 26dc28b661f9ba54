#pragma once
// The usage text the shell prints for "--help" and for a missing option value.
#include <string>

namespace shell {

// The 26 lines, each padded with blanks to 70 characters and ended by "\n".
std::string usage_text();

// usage_text(), then "script_params.txt" from the executable's folder when it
// exists: the game's own list of script arguments.
std::string usage_with_script_params(const std::string& executable_directory);

} // namespace shell
