#pragma once
// The process's working set: the bytes of its pages that are resident now.
#include <cstdint>
#include <string>

namespace platform {

// The resident size from a statm file (its second number, in pages) times
// the page size; 0 when the file does not read.
uint64_t working_set_bytes(const std::string& statm = "/proc/self/statm");

} // namespace platform
