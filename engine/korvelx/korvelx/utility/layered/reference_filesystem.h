#pragma once
// VFSReferenceFileSystem: a subtree of another file system, seen from
// elsewhere. Every path gets the prefix in front and goes to the target.
// Read-only as far as the stack is concerned; it takes no lock of its own.
#include "korvelx/utility/files/filesystem.h"

namespace kvl {

class VFSReferenceFileSystem : public FileSystem {
public:
    // The target is not owned. A non-empty prefix gets a trailing "\" when it lacks one.
    VFSReferenceFileSystem(FileSystem* target, const std::string& prefix);

    bool exists(const std::string& path) override;
    int missing(const std::string& path) override;
    bool is_directory(const std::string& path) override;
    bool leads_outside(const std::string& path, bool last_part_itself) override;
    std::string system_path(const std::string& path, uint64_t* offset, int32_t* size) override;
    std::string system_path(const std::string& path) override;
    std::string full_path(const std::string& path) override;
    Archive open(const std::string& path, const std::string& mode, const std::string& tag, int hint) override;
    Archive open_savegame(const std::string& path, const std::string& mode, int reserved, int script_value,
                          const std::string& tag, int hint) override;
    bool make_dir(const std::string& path) override;
    bool remove(const std::string& path) override;
    void list(std::vector<std::string>& out, const std::string& path, bool directories) override;
    bool is_read_only() const override { return true; }
    uint64_t last_modified(const std::string& path) override;

    const std::string& prefix() const { return _prefix; }

private:
    FileSystem* _target;
    std::string _prefix;
};

} // namespace kvl
