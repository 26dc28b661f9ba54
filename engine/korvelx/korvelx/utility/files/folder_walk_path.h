#pragma once
// The folders a walk of a folder tree is inside: the walk's root, every folder
// above the root, and the folders entered since. A link to one of them leads
// back into the walk, which would then read the tree again, once more for
// every time it meets the link.
#include "platform/files/file.h"

#include <string>
#include <vector>

namespace kvl {

class FolderWalkPath {
public:
    // root: the system path of the folder the walk starts in; empty for a
    // walk with no folder on disk behind it.
    explicit FolderWalkPath(const std::string& root);

    // Whether the folder with that identity is one the walk is inside.
    bool leads_back(const platform::FileIdentity& identity) const;

    // A walk enters a folder below the root, and leaves it when done.
    void enter(const platform::FileIdentity& identity) { _entered.push_back(identity); }
    void leave() { _entered.pop_back(); }

private:
    std::vector<platform::FileIdentity> _root_and_above;
    std::vector<platform::FileIdentity> _entered;
};

} // namespace kvl
