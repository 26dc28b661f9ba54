#pragma once
// One optional library, loaded at run time so that the program runs without
// it: its file name, extra folders to try before the system's search, the
// handle while this object holds it, and whether to unload it on destruction.
// Loading and unloading are logged on "INF".
#include "platform/process/dynamic_library.h"

#include <string>
#include <vector>

namespace kvl {

class WinDLL {
public:
    // The path's folder part (when it has one) becomes the first search folder;
    // nothing is loaded yet.
    WinDLL(const std::string& path, bool unload_on_destroy);
    ~WinDLL();
    WinDLL(const WinDLL&) = delete;
    WinDLL& operator=(const WinDLL&) = delete;

    // Cuts the text back to its last "/" or "\\"; a non-empty result is tried
    // before the system's search, in the order added.
    void add_search_directory(const std::u16string& path);
    void add_search_directory(const std::string& path);

    // Releases a held library first, then tries each search folder and then the
    // bare file name. True when a library is now held.
    bool load();
    void unload();

    // The entry point, or null. Without a held library, a library of the same
    // file name that the process already has is asked.
    void* get_proc(const char* name) const;
    // The held library, or the already loaded one of that file name, or null.
    platform::LibraryHandle module() const;

    const std::string& file_name() const { return _file_name; }
    const std::vector<std::u16string>& search_directories() const { return _directories; }

private:
    platform::LibraryHandle _module = nullptr;
    bool _unload_on_destroy;
    std::string _file_name;
    std::vector<std::u16string> _directories;
};

} // namespace kvl
