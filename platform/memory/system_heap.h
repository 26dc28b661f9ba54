#pragma once
// The C library's heap, for builds that leave the global allocation
// functions to it.
#include <cstddef>

namespace platform {

// Usable size of a block of the C library's heap (or of a sanitizer's).
size_t system_allocation_size(const void* pointer);

} // namespace platform
