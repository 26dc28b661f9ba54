#pragma once
// The files of a folder of the process-wide file system, by name.
#include <string>
#include <vector>

namespace kvl {

// The names (not paths) of the files directly inside path, in byte order of
// their names so that every run loads them alike; none before the virtual
// file system exists or when the folder is absent.
std::vector<std::string> list_directory(const std::string& path);

} // namespace kvl
