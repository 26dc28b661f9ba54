#pragma once
// A new file of its own in the temporary folder.
#include <string>

namespace platform {

// The temporary folder: $TMPDIR when set, else the system's.
std::string temporary_folder();

// Creates a file with a unique name that begins with prefix in the temporary
// folder (mkstemp) and writes the bytes to it. Its path, or empty when it
// cannot be made or written (a half-written file is removed).
std::string write_temporary_file(const std::string& prefix, const std::string& bytes);

} // namespace platform
