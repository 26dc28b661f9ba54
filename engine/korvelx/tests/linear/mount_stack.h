#pragma once
// Test-only stack of file systems for the linear-file manager: mounts are
// asked the lowest priority first and, among equal priorities, the one
// mounted last first; the first that has a path serves it. Under it lies a
// disk folder at priority 200, as the application's data folder.
#include "korvelx/utility/disk_filesystem.h"
#include "korvelx/utility/linearfile_manager.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kvl_test {

class MountStack : public kvl::FileSystem, public kvl::LinearFileMounts {
public:
    explicit MountStack(const std::string& root) : _disk(root) { mount(&_disk, 200); }

    int32_t mount(kvl::FileSystem* file_system, int32_t priority) override {
        _mounts.push_back({priority, _next_id, file_system});
        return _next_id++;
    }
    void unmount(int32_t id) override {
        std::erase_if(_mounts, [&](const Mount& m) { return m.id == id; });
    }
    int32_t mount_count() const { return static_cast<int32_t>(_mounts.size()); }

    bool exists(const std::string& path) override { return find(path) != nullptr; }
    std::string system_path(const std::string& path, uint64_t* offset, int32_t* size) override {
        kvl::FileSystem* fs = find(path);
        return fs ? fs->system_path(path, offset, size) : std::string();
    }
    std::string system_path(const std::string& path) override {
        kvl::FileSystem* fs = find(path);
        return fs ? fs->system_path(path) : std::string();
    }
    std::string full_path(const std::string& path) override { return path; }
    kvl::Archive open(const std::string& path, const std::string& mode, const std::string& tag, int hint) override {
        kvl::FileSystem* fs = find(path);
        return fs ? fs->open(path, mode, tag, hint) : kvl::Archive();
    }
    kvl::Archive open_savegame(const std::string& path, const std::string& mode, int, int, const std::string& tag,
                               int hint) override {
        return open(path, mode, tag, hint);
    }
    bool make_dir(const std::string&) override { return false; }
    bool remove(const std::string&) override { return false; }
    void list(std::vector<std::string>&, const std::string&, bool) override {}
    uint64_t last_modified(const std::string& path) override {
        kvl::FileSystem* fs = find(path);
        return fs ? fs->last_modified(path) : 0;
    }

private:
    struct Mount {
        int32_t priority;
        int32_t id;
        kvl::FileSystem* file_system;
    };
    kvl::FileSystem* find(const std::string& path) {
        // A copy: a file system may unmount others while it serves.
        std::vector<Mount> order = _mounts;
        std::stable_sort(order.begin(), order.end(),
                         [](const Mount& a, const Mount& b) { return a.priority > b.priority; });
        for (auto m = order.rbegin(); m != order.rend(); ++m)
            if (m->file_system->exists(path))
                return m->file_system;
        return nullptr;
    }

    kvl::DiskFileSystem _disk;
    std::vector<Mount> _mounts;
    int32_t _next_id = 1;
};

} // namespace kvl_test
