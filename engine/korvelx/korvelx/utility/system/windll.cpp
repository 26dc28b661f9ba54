#include "korvelx/utility/system/windll.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/text/utf8.h"

#include <algorithm>

namespace kvl {

namespace {

bool is_separator(char16_t c) { return c == u'/' || c == u'\\'; }

// Engine paths separate with "\\"; the system wants "/".
std::string system_path(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

WinDLL::WinDLL(const std::string& path, bool unload_on_destroy)
    : _unload_on_destroy(unload_on_destroy), _file_name(path_file_name(path)) {
    add_search_directory(parent_directory(path));
}

WinDLL::~WinDLL() {
    if (_unload_on_destroy)
        unload();
}

void WinDLL::add_search_directory(const std::u16string& path) {
    std::u16string directory = path;
    while (!directory.empty() && !is_separator(directory.back()))
        directory.pop_back();
    if (!directory.empty())
        _directories.push_back(directory);
}

void WinDLL::add_search_directory(const std::string& path) { add_search_directory(utf8_to_wide(path)); }

bool WinDLL::load() {
    unload();
    for (const std::u16string& directory : _directories) {
        if (_module)
            break;
        std::string folder = wide_to_utf8(directory.c_str());
        folder.pop_back(); // the trailing separator; one "/" goes back in below
        _module = platform::library_load(system_path(folder + "/" + _file_name));
    }
    if (!_module)
        _module = platform::library_load(_file_name);
    if (_module)
        log_inf << "[WinDLL] " << _file_name << " has been loaded" << std::endl;
    else
        log_inf << "[WinDLL] " << _file_name << " cannot be loaded" << std::endl;
    return _module != nullptr;
}

void WinDLL::unload() {
    if (!_module)
        return;
    platform::library_free(_module);
    _module = nullptr;
    log_inf << "[WinDLL] " << _file_name << " has been unloaded" << std::endl;
}

void* WinDLL::get_proc(const char* name) const {
    if (!name || !*name)
        return nullptr;
    const platform::LibraryHandle handle = module();
    return handle ? platform::library_symbol(handle, name) : nullptr;
}

platform::LibraryHandle WinDLL::module() const {
    return _module ? _module : platform::library_find_loaded(_file_name);
}

} // namespace kvl
