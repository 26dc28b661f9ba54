#pragma once
// Shared libraries loaded at run time (dlopen). A name without "/" is found by
// the system's search order.
#include <string>

namespace platform {

using LibraryHandle = void*;

// The loaded library, or null; library_error then tells why.
LibraryHandle library_load(const std::string& path);
bool library_free(LibraryHandle handle);
// The library of that file name when the process already has it loaded, or
// null. Takes no reference of its own.
LibraryHandle library_find_loaded(const std::string& file_name);
void* library_symbol(LibraryHandle handle, const std::string& name);
// The loader's text for the last failure on this thread.
std::string library_error();

} // namespace platform
