#pragma once
// Finding the compiler's sources: pattern search over the compiler's file
// system and include/exclude filters. Paths use "\" between components (the
// readers also take "/") and are relative to the compiler's root; in a
// pattern "*" matches any run of characters, separators included.
#include <string>
#include <vector>

namespace kvl {
class FileSystem;
}

namespace datacompiler {

using PathList = std::vector<std::string>;

// The first list's elements, then the second's.
PathList concatenate(const PathList& first, const PathList& second);
void append_all(PathList& list, const PathList& other);

// The texts between "/" and "\" separators, empty ones dropped.
PathList split_path(const std::string& path);

// The entries of directory that match one pattern component, joined with the
// directory: files first, then subdirectories, in listing order. A component
// without "*" names one entry directly. Empty when the directory is missing.
// Names are taken in byte order within each of the two groups.
PathList list_matching(kvl::FileSystem& files, const std::string& directory, const std::string& component);

// Every path that matches the pattern component by component, so that
// "local\*\fonts\*.fnt" finds the fonts of every directory under local.
PathList find_files(kvl::FileSystem& files, const std::string& pattern);

// The matches of pattern in directory, then those of each subdirectory,
// depth first in listing order.
PathList find_files_recursive(kvl::FileSystem& files, const std::string& directory, const std::string& pattern);

// Order-keeping filters; an empty pattern list keeps every element.
PathList keep_matching(const PathList& list, const PathList& patterns);
PathList drop_matching(const PathList& list, const PathList& patterns);

} // namespace datacompiler
