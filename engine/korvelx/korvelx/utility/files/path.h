#pragma once
// Path helpers shared by every file system. Engine paths are UTF-8 and use
// "\" as their separator; "/" is accepted as its equal. The canonical form
// has "\" only, no repeated separators, and a leading or trailing one only
// where the caller asks for it. Paths compare byte for byte: no case folding.
#include <string>

namespace kvl {

// Canonical form of path.
std::string normalize_path(const std::string& path, bool trailing, bool leading);

// Writes the canonical form of path into result (emptied first), turning every
// `replaced` character into `separator` and treating that as the only separator.
void normalize_path_into(const std::string& path, std::string& result, bool trailing, bool leading, char replaced,
                         char separator);

// base and relative joined with "." and ".." resolved; an absolute relative
// path (leading separator or drive) replaces the base. No trailing separator.
std::string combine_paths(const std::string& base, const std::string& relative);

// Up to and including the last separator, or "" when there is none.
std::string parent_directory(const std::string& path);
// Up to and including the last separator, or the whole path when there is none.
std::string path_directory(const std::string& path);
// After the last separator, or the whole path when there is none.
std::string path_file_name(const std::string& path);

// Before the last ".", or the whole text. Separators are not considered.
std::string remove_extension(const std::string& text);
// After the last ".", or "". Separators are not considered.
std::string extension(const std::string& text);

// directory and name with exactly one separator between them (separators are
// not converted); the name alone when directory is empty.
std::string join_path(const std::string& directory, const std::string& name);

// The text between two double quotes: how file-error texts name their paths.
std::string quoted(const std::string& text);

} // namespace kvl
