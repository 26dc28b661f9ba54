#pragma once
// Where a source file's compiled twin lives: beside the source tree under a
// per-platform folder, found by a fixed naming rule. The game reads platform
// 0; the data compiler writes for the platform it targets.
#include <cstdint>
#include <string>

namespace kvl {

// "data/lib/main.lua" -> "compiled\win32\data\lib\main.luc": the last
// character becomes "c".
std::string compiled_file_path(const std::string& source, int32_t platform);

// The source of a compiled Lua file of platform 0 ("compiled\win32\<path>.luc"
// -> "<path>.lua"); empty for any other path.
std::string lua_source_of_compiled(const std::string& compiled);

// As compiled_file_path, but the last three characters become "cok".
std::string cooked_file_path(const std::string& source, int32_t platform);

}  // namespace kvl
