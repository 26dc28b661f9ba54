#pragma once
// A disk file system whose folder tree is read into memory at construction,
// so that exists, is_directory and list cost no system call. Folders whose
// names match a rejection pattern are left out, with everything below them.
// Opening, reading and writing still go to the disk; the tree follows the
// changes made through this object, and single outside changes on refresh.
// Lookups may run on several threads; changes must not overlap any use.
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/memory/block_arena.h"

#include "platform/files/file.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kvl {

class FolderWalkPath;

class DiskFileSystemWithFileTree : public DiskFileSystem {
public:
    // rejection: patterns separated by ";" ("?" one character, "*" up to the
    // next "." or the end), matched case-sensitively against folder names.
    DiskFileSystemWithFileTree(const std::string& root, const std::string& rejection);

    bool exists(const std::string& path) override;
    bool is_directory(const std::string& path) override;
    void list(std::vector<std::string>& out, const std::string& path, bool directories) override;
    Archive open(const std::string& path, const std::string& mode, const std::string& tag, int hint) override;
    Archive open_whole(const std::string& path) override;
    bool make_dir(const std::string& path) override;
    bool remove(const std::string& path) override;
    void refresh(const std::string& path) override;

    // One name against one rejection pattern.
    static bool matches_pattern(const char* name, const char* pattern);

private:
    struct Node {
        uint32_t count;
        const char** names; // sorted byte-wise
        Node** entries;     // a folder's node, or the file marker
    };

    Node* new_node(std::vector<std::pair<const char*, Node*>>& entries);
    void scan(Node*& node, const std::string& directory);
    void scan(Node*& node, const std::string& directory, std::set<platform::FileIdentity>& visited,
              FolderWalkPath& inside);
    Node* lookup(const std::string& path) const;
    bool rejected(const std::string& canonical) const;
    void add(const std::string& path, bool directory);
    void erase(const std::string& path);
    // Replaces the node of parent (canonical) by a copy with one entry more or less.
    void change(const std::string& canonical, Node* added);

    BlockArena _arena{16384};
    Node* _root = nullptr;
    Node* _file = nullptr;
    Node* _missing = nullptr;
    // Held by this object alone; writers still open watch it to know whether
    // the tree they would tell of their file is still there.
    std::shared_ptr<DiskFileSystemWithFileTree*> _alive = std::make_shared<DiskFileSystemWithFileTree*>(this);
    std::vector<std::string> _patterns;
};

} // namespace kvl
