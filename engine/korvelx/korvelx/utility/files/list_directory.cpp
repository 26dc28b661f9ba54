#include "korvelx/utility/files/list_directory.h"

#include "korvelx/utility/files/virtual_filesystem.h"

#include <algorithm>

namespace kvl {

std::vector<std::string> list_directory(const std::string& path) {
    std::vector<std::string> names;
    if (VirtualFileSystem* files = VirtualFileSystem::instance())
        files->list(names, path, false);
    // Layers may list a name each; the disk gives them in no fixed order.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

} // namespace kvl
