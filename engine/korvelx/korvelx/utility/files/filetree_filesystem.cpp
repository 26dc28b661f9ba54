#include "korvelx/utility/files/filetree_filesystem.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/folder_walk_path.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/text/text_split.h"

#include <algorithm>
#include <cstring>

namespace kvl {

bool DiskFileSystemWithFileTree::matches_pattern(const char* name, const char* pattern) {
    while (*name) {
        if (*pattern == '?' || (*pattern != '\0' && *pattern == *name)) {
            ++name;
            ++pattern;
        } else if (*pattern == '*') {
            if (*name != '.')
                while (*name && *name != '.')
                    ++name;
            ++pattern;
        } else {
            return false;
        }
    }
    return *pattern == '\0';
}

DiskFileSystemWithFileTree::DiskFileSystemWithFileTree(const std::string& root, const std::string& rejection)
    : DiskFileSystem(root) {
    _arena.reset();
    auto zeroed = [this] {
        auto* node = static_cast<Node*>(_arena.allocate(sizeof(Node), alignof(Node)));
        *node = Node{0, nullptr, nullptr};
        return node;
    };
    _root = zeroed();
    _file = zeroed();
    _missing = zeroed();
    split_string(_patterns, rejection, ";", false);
    scan(_root, std::string());
    _arena.clear_texts();
}

DiskFileSystemWithFileTree::Node* DiskFileSystemWithFileTree::new_node(
    std::vector<std::pair<const char*, Node*>>& entries) {
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return std::strcmp(a.first, b.first) < 0; });
    auto* node = static_cast<Node*>(_arena.allocate(sizeof(Node), alignof(Node)));
    node->count = static_cast<uint32_t>(entries.size());
    node->names = static_cast<const char**>(_arena.allocate(sizeof(const char*) * entries.size(), alignof(const char*)));
    node->entries = static_cast<Node**>(_arena.allocate(sizeof(Node*) * entries.size(), alignof(Node*)));
    for (size_t i = 0; i < entries.size(); ++i) {
        node->names[i] = entries[i].first;
        node->entries[i] = entries[i].second;
    }
    return node;
}

void DiskFileSystemWithFileTree::scan(Node*& node, const std::string& directory) {
    std::set<platform::FileIdentity> visited;
    platform::FileIdentity identity;
    if (platform::file_identity(system_path(directory), identity) == 0)
        visited.insert(identity);
    FolderWalkPath inside(system_path(directory));
    scan(node, directory, visited, inside);
}

void DiskFileSystemWithFileTree::scan(Node*& node, const std::string& directory,
                                      std::set<platform::FileIdentity>& visited, FolderWalkPath& inside) {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    list_entries(files, directory, false, true);
    // Folders are listed with the links that lead out of the root, so that a link to one
    // of the root's ancestors is warned about before it is left out with the others.
    list_entries(folders, directory, true, false);
    std::vector<std::pair<const char*, Node*>> entries;
    entries.reserve(files.size() + folders.size());
    for (const std::string& name : files)
        entries.emplace_back(_arena.intern_string(name), _file);
    for (const std::string& name : folders) {
        const bool reject = std::any_of(_patterns.begin(), _patterns.end(), [&](const std::string& pattern) {
            return matches_pattern(name.c_str(), pattern.c_str());
        });
        if (reject)
            continue;
        const std::string folder = directory + name + "\\";
        platform::FileIdentity identity;
        const bool known = platform::file_identity(system_path(folder), identity) == 0;
        // A link to a folder the walk is inside would read that folder again
        // below it, and again for every round through the link.
        if (known && inside.leads_back(identity)) {
            log_wrn << "[DiskFileSystemWithFileTree] Skipping " << directory + name
                    << ": it links to a folder that holds it" << std::endl;
            continue;
        }
        std::string native;
        if (!native_path(folder, native))
            continue;
        if (known && !visited.insert(identity).second && DiskFileSystem::is_link(directory + name)) {
            log_wrn << "[DiskFileSystemWithFileTree] Skipping " << directory + name
                    << ": it links to a folder already read" << std::endl;
            continue;
        }
        Node* child = nullptr;
        if (known)
            inside.enter(identity);
        scan(child, folder, visited, inside);
        if (known)
            inside.leave();
        entries.emplace_back(_arena.intern_string(name), child);
    }
    node = new_node(entries);
}

DiskFileSystemWithFileTree::Node* DiskFileSystemWithFileTree::lookup(const std::string& path) const {
    const std::string canonical = normalize_path(path, false, false);
    Node* node = _root;
    size_t start = 0;
    while (start < canonical.size()) {
        size_t end = canonical.find('\\', start);
        if (end == std::string::npos)
            end = canonical.size();
        const std::string component = canonical.substr(start, end - start);
        const char** first = node->names;
        const char** last = node->names + node->count;
        const char** found = std::lower_bound(first, last, component.c_str(),
                                              [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
        if (found == last || std::strcmp(*found, component.c_str()) != 0)
            return _missing;
        node = node->entries[found - first];
        start = end + 1;
    }
    return node;
}

bool DiskFileSystemWithFileTree::rejected(const std::string& canonical) const {
    // Folders on the way to the path (the last component is what is added).
    size_t start = 0;
    for (size_t end = canonical.find('\\'); end != std::string::npos; end = canonical.find('\\', start)) {
        const std::string folder = canonical.substr(start, end - start);
        for (const std::string& pattern : _patterns)
            if (matches_pattern(folder.c_str(), pattern.c_str()))
                return true;
        start = end + 1;
    }
    return false;
}

void DiskFileSystemWithFileTree::change(const std::string& canonical, Node* added) {
    const size_t cut = canonical.rfind('\\');
    const std::string parent_path = cut == std::string::npos ? std::string() : canonical.substr(0, cut);
    const std::string name = cut == std::string::npos ? canonical : canonical.substr(cut + 1);
    if (name.empty())
        return;
    Node* parent = lookup(parent_path);
    if (parent == _missing) {
        if (!added)
            return;
        add(parent_path, true);
        parent = lookup(parent_path);
    }
    if (parent == _missing || parent == _file)
        return;

    std::vector<std::pair<const char*, Node*>> entries;
    entries.reserve(parent->count + 1);
    bool had = false;
    for (uint32_t i = 0; i < parent->count; ++i) {
        if (!added && name == parent->names[i]) {
            had = true;
            continue;
        }
        entries.emplace_back(parent->names[i], parent->entries[i]);
    }
    if (!added && !had)
        return;
    if (added)
        entries.emplace_back(_arena.intern_string(name), added);
    Node* replacement = new_node(entries);

    if (parent == _root) {
        _root = replacement;
        return;
    }
    const size_t grand_cut = parent_path.rfind('\\');
    const std::string grand_path = grand_cut == std::string::npos ? std::string() : parent_path.substr(0, grand_cut);
    const std::string parent_name = grand_cut == std::string::npos ? parent_path : parent_path.substr(grand_cut + 1);
    Node* grand_parent = lookup(grand_path);
    if (grand_parent == _missing || grand_parent == _file)
        throw_check_failure(KVL_SOURCE_PATH, __LINE__, "valid(grand_parent)", "");
    int idx = -1;
    for (uint32_t i = 0; i < grand_parent->count; ++i)
        if (parent_name == grand_parent->names[i])
            idx = static_cast<int>(i);
    if (idx < 0)
        throw_check_failure(KVL_SOURCE_PATH, __LINE__, "idx >= 0", "");
    grand_parent->entries[idx] = replacement;
}

void DiskFileSystemWithFileTree::add(const std::string& path, bool directory) {
    const std::string canonical = normalize_path(path, false, false);
    if (canonical.empty() || lookup(canonical) != _missing || rejected(canonical + (directory ? "\\" : "")))
        return;
    Node* added = _file;
    if (directory) {
        std::vector<std::pair<const char*, Node*>> none;
        added = new_node(none);
    }
    change(canonical, added);
}

void DiskFileSystemWithFileTree::erase(const std::string& path) {
    const std::string canonical = normalize_path(path, false, false);
    if (!canonical.empty())
        change(canonical, nullptr);
}

bool DiskFileSystemWithFileTree::exists(const std::string& path) { return lookup(path) != _missing; }

bool DiskFileSystemWithFileTree::is_directory(const std::string& path) {
    Node* node = lookup(path);
    return node != _missing && node != _file;
}

void DiskFileSystemWithFileTree::list(std::vector<std::string>& out, const std::string& path, bool directories) {
    Node* node = lookup(path);
    if (node == _missing || node == _file)
        return;
    for (uint32_t i = 0; i < node->count; ++i)
        if ((node->entries[i] != _file) == directories)
            out.emplace_back(node->names[i]);
}

Archive DiskFileSystemWithFileTree::open(const std::string& path, const std::string& mode, const std::string& tag,
                                         int hint) {
    Archive archive = DiskFileSystem::open(path, mode, tag, hint);
    if (is_valid_archive(archive) && lookup(path) == _missing)
        add(path, false);
    return archive;
}

Archive DiskFileSystemWithFileTree::open_whole(const std::string& path) {
    Archive archive = DiskFileSystem::open_whole(path);
    // The file joins the tree when the close puts it in place; the tree may
    // be gone by then.
    if (auto* store = dynamic_cast<WholeFileDataStore*>(archive.store().get()))
        store->on_commit([alive = std::weak_ptr<DiskFileSystemWithFileTree*>(_alive), path] {
            if (const auto tree = alive.lock())
                if ((*tree)->lookup(path) == (*tree)->_missing)
                    (*tree)->add(path, false);
        });
    return archive;
}

bool DiskFileSystemWithFileTree::make_dir(const std::string& path) {
    if (lookup(path) != _missing)
        return false;
    const bool made = DiskFileSystem::make_dir(path);
    if ((made || DiskFileSystem::exists(path)) && lookup(path) == _missing)
        add(path, true);
    return made;
}

bool DiskFileSystemWithFileTree::remove(const std::string& path) {
    const bool removed = DiskFileSystem::remove(path);
    if (removed)
        erase(path);
    return removed;
}

void DiskFileSystemWithFileTree::refresh(const std::string& path) {
    const bool in_tree = lookup(path) != _missing;
    const bool on_disk = DiskFileSystem::exists(path);
    if (in_tree && !on_disk)
        erase(path);
    else if (!in_tree && on_disk)
        add(path, DiskFileSystem::is_directory(path));
}

} // namespace kvl
