#include "file_tree_walker.h"

#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"

FileTreeWalker::FileTreeWalker(const std::string& start) : _stack{start} {}

const std::string& FileTreeWalker::current() const {
    static const std::string none;
    return _stack.empty() ? none : _stack.back();
}

bool FileTreeWalker::next() {
    if (_stack.empty())
        return false;
    kvl::VirtualFileSystem* files = kvl::VirtualFileSystem::instance();
    const std::string top = _stack.back();
    _stack.pop_back();
    if (files && !_skip && files->is_directory(top)) {
        // A link to a folder may lead back up the tree (a walk without end)
        // or out of it: it is not entered.
        if (files->is_link(top)) {
            kvl::log_wrn << "[FileTreeWalker] Not entering " << top << ": it is a link" << std::endl;
        } else {
            std::vector<std::string> names;
            files->list(names, top, false);
            files->list(names, top, true);
            for (const std::string& name : names)
                _stack.push_back(top + "/" + name);
        }
    }
    _skip = false;
    return !_stack.empty();
}
