#include "platform/optional_library.h"

#include <dlfcn.h>

namespace platform {

void* optional_library_load(const char* file_name) { return ::dlopen(file_name, RTLD_NOW | RTLD_LOCAL); }

void* optional_library_symbol(void* library, const char* name) {
    return library && name && *name ? ::dlsym(library, name) : nullptr;
}

} // namespace platform
