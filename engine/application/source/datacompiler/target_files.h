#pragma once
// What the compiler needs of the files it writes: their directories, their
// names and whether they are still newer than what they were made from.
#include <cstddef>
#include <string>

namespace kvl {
class FileSystem;
}

namespace datacompiler {

// Creates each missing directory on the way to the file, never the file's
// own name. A failure to create shows later, when the file does not open.
void make_directories(kvl::FileSystem& files, const std::string& file_path);

// The text before the path's last "." (even one in a directory name)
// followed by extension; a path without "." is a failed check.
std::string replace_extension(const std::string& path, const std::string& extension);

// Whether compiled exists and was written strictly later than source
// (file times; a missing source counts as time 0).
bool is_newer(kvl::FileSystem& files, const std::string& compiled, const std::string& source);

// Writes a compiled file whole (temporary file, then rename), making its
// directories first; a failure raises DiskError naming the file and leaves
// the previous file as it was.
void write_compiled_file(kvl::FileSystem& files, const std::string& path, const void* data, size_t size);

} // namespace datacompiler
