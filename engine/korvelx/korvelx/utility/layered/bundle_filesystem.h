#pragma once
// BundleFileSystem: one ".bundle" file presented as a read-only file system,
// to be mounted in a priority file system like a folder. Entries may be
// deletion marks that hide a file or a whole folder of the layers below.
// Files are windows onto the bundle file: nothing is copied out on open.
// No part of the engine writes bundles.
#include "korvelx/utility/layered/bundle_index.h"
#include "korvelx/utility/files/filesystem.h"

namespace kvl {

class BundleFileSystem : public FileSystem {
public:
    // parent reaches the bundle file itself (not owned); it names native paths.
    explicit BundleFileSystem(FileSystem* parent = nullptr);

    void set_parent(FileSystem* parent) { _parent = parent; }
    // Opens the bundle through the virtual file system. False when it is not
    // there; a truncated or damaged bundle raises, leaving the bundle empty.
    bool open_bundle(const std::string& bundle_path);

    // Whether opens are recorded in the file-access log; off until the
    // application context decides.
    static void set_log_opens(bool on);

    bool exists(const std::string& path) override;
    int missing(const std::string& path) override;
    bool is_directory(const std::string& path) override;
    std::string system_path(const std::string& path, uint64_t* offset, int32_t* size) override;
    std::string system_path(const std::string& path) override;
    std::string full_path(const std::string& path) override { return path; }
    Archive open(const std::string& path, const std::string& mode, const std::string& tag, int hint) override;
    // Always a failed check: bundles hold no saved games.
    Archive open_savegame(const std::string& path, const std::string& mode, int reserved, int script_value,
                          const std::string& tag, int hint) override;
    bool make_dir(const std::string& path) override;
    bool remove(const std::string& path) override;
    void list(std::vector<std::string>& out, const std::string& path, bool directories) override;
    bool is_read_only() const override { return true; }
    uint64_t last_modified(const std::string& path) override;

    const std::string& bundle_path() const { return _bundle_path; }
    bool is_open() const { return _is_open; }
    const BundleIndex& index() const { return _index; }

private:
    FileSystem* _parent;
    std::string _bundle_path;
    uint64_t _time_stamp = 0;
    bool _is_open = true;
    BundleIndex _index;
};

} // namespace kvl
