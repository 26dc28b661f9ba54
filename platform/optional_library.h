#pragma once
// An optional library loaded by name through the system's search order and
// kept loaded, and its entry points. Null when missing.
namespace platform {

void* optional_library_load(const char* file_name);
void* optional_library_symbol(void* library, const char* name);

} // namespace platform
