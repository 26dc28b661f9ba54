#include "korvelx/utility/files/folder_walk_path.h"

#include <algorithm>

namespace kvl {

FolderWalkPath::FolderWalkPath(const std::string& root) {
    // A file system with no folder on disk behind it.
    if (root.empty())
        return;
    // The root and each folder above it, as the system resolves "..": where
    // the root really is, also when it was reached through a link.
    std::string path = root;
    platform::FileIdentity above;
    for (size_t depth = 0; depth < 1024 && platform::file_identity(path, above) == 0; ++depth) {
        // The top folder is its own parent.
        if (!_root_and_above.empty() && _root_and_above.back() == above)
            return;
        _root_and_above.push_back(above);
        path += "/..";
    }
}

bool FolderWalkPath::leads_back(const platform::FileIdentity& identity) const {
    return std::find(_root_and_above.begin(), _root_and_above.end(), identity) != _root_and_above.end() ||
           std::find(_entered.begin(), _entered.end(), identity) != _entered.end();
}

} // namespace kvl
