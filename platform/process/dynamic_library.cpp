#include "platform/process/dynamic_library.h"

#include <dlfcn.h>

namespace platform {

namespace {
thread_local std::string t_last_error;

void remember_error() {
    const char* text = ::dlerror();
    t_last_error = text ? text : "";
}
} // namespace

LibraryHandle library_load(const std::string& path) {
    if (path.empty())
        return nullptr;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        remember_error();
    return handle;
}

bool library_free(LibraryHandle handle) {
    if (::dlclose(handle) == 0)
        return true;
    remember_error();
    return false;
}

LibraryHandle library_find_loaded(const std::string& file_name) {
    if (file_name.empty())
        return nullptr;
    void* handle = ::dlopen(file_name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) {
        remember_error();
        return nullptr;
    }
    // RTLD_NOLOAD still counts a reference; give it back, the library stays
    // loaded for whoever loaded it.
    ::dlclose(handle);
    return handle;
}

void* library_symbol(LibraryHandle handle, const std::string& name) {
    if (!handle || name.empty())
        return nullptr;
    ::dlerror();
    void* symbol = ::dlsym(handle, name.c_str());
    if (!symbol)
        remember_error();
    return symbol;
}

std::string library_error() { return t_last_error; }

} // namespace platform
