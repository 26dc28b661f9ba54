#pragma once
// The two file systems of the linear-file manager: one per mounted linear
// file, and the fallback that reads any file a descriptor lists. Both are
// read-only; paths are split into a descriptor directory and a name.
#include "korvelx/utility/files/filesystem.h"
#include "korvelx/utility/linear/linearfile_manager.h"

#include <atomic>

namespace kvl {

class LinearFileManager::LinearFileSystem : public FileSystem {
public:
    LinearFileSystem(LinearFileManager* manager, linearfile::Descriptor* descriptor,
                     const linearfile::LinearFileReference& linear_file);
    ~LinearFileSystem() override;

    bool exists(const std::string& path) override;
    bool is_directory(const std::string& path) override;
    std::string system_path(const std::string& path, uint64_t* offset, int32_t* size) override;
    std::string system_path(const std::string& path) override { return path; }
    std::string full_path(const std::string& path) override { return path; }
    Archive open(const std::string& path, const std::string& mode, const std::string& tag, int hint) override;
    Archive open_savegame(const std::string& path, const std::string& mode, int reserved, int script_value,
                          const std::string& tag, int hint) override;
    bool make_dir(const std::string&) override { return false; }
    bool remove(const std::string&) override { return false; }
    void list(std::vector<std::string>&, const std::string&, bool) override {}
    bool is_read_only() const override { return true; }
    void refresh(const std::string&) override {}
    uint64_t last_modified(const std::string& path) override;

    LinearFileManager* _manager;
    linearfile::Descriptor* _descriptor;
    linearfile::LinearFileReference _linear_file;
    int32_t _mount_id = -1;
    int32_t _unmount_on_use = -1;
    uint32_t _file_count;
    std::atomic<uint32_t> _served{0};
};

class LinearFileManager::FallbackFileSystem : public FileSystem {
public:
    explicit FallbackFileSystem(LinearFileManager* manager) : _manager(manager) {}

    bool exists(const std::string& path) override;
    bool is_directory(const std::string& path) override;
    std::string system_path(const std::string& path, uint64_t* offset, int32_t* size) override;
    std::string system_path(const std::string& path) override { return path; }
    std::string full_path(const std::string& path) override { return path; }
    Archive open(const std::string& path, const std::string& mode, const std::string& tag, int hint) override;
    Archive open_savegame(const std::string& path, const std::string& mode, int reserved, int script_value,
                          const std::string& tag, int hint) override;
    bool make_dir(const std::string&) override { return false; }
    bool remove(const std::string&) override { return false; }
    void list(std::vector<std::string>& out, const std::string& path, bool directories) override;
    bool is_read_only() const override { return true; }
    void refresh(const std::string&) override {}
    uint64_t last_modified(const std::string& path) override;

private:
    LinearFileManager* _manager;
};

} // namespace kvl
