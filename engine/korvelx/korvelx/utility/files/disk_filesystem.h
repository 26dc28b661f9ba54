#pragma once
// DiskFileSystem: a file system directly on a disk folder. The native path of
// an engine path is the root followed by the path; the platform layer turns
// its "\" into "/". A path whose ".." parts would climb above a non-empty
// root, or that passes a symbolic link leading out of it, names nothing
// here. No operation takes a lock or changes state, so
// several threads may use one at once.
#include "korvelx/utility/files/filesystem.h"

namespace kvl {

class DiskFileSystem : public FileSystem {
public:
    // The root is empty or a folder, absolute (leading separator or drive)
    // or relative to the working directory.
    explicit DiskFileSystem(const std::string& root);

    bool exists(const std::string& path) override;
    bool is_directory(const std::string& path) override;
    bool is_link(const std::string& path) override;
    bool leads_outside(const std::string& path, bool last_part_itself) override;
    std::string system_path(const std::string& path, uint64_t* offset, int32_t* size) override;
    std::string system_path(const std::string& path) override;
    std::string full_path(const std::string& path) override { return path; }
    Archive open(const std::string& path, const std::string& mode, const std::string& tag, int hint) override;
    Archive open_savegame(const std::string& path, const std::string& mode, int reserved, int script_value,
                          const std::string& tag, int hint) override;
    Archive open_whole(const std::string& path) override;
    bool make_dir(const std::string& path) override;
    bool remove(const std::string& path) override;
    void list(std::vector<std::string>& out, const std::string& path, bool directories) override;
    bool is_read_only() const override { return _read_only; }
    uint64_t last_modified(const std::string& path) override;

    virtual void set_root(const std::string& root);
    const std::string& root() const { return _root; }
    // Advisory: reported by is_read_only, enforced by no operation here.
    void set_read_only(bool read_only) { _read_only = read_only; }

protected:
    // Root + path into native; false when path leads out of the root. With
    // parents_only the last part may be a link leading anywhere.
    bool native_path(const std::string& path, std::string& native, bool parents_only = false) const;
    // list, leaving out (with inside_only) the links that lead out of the
    // root: a tree read once must not hold names it cannot serve.
    void list_entries(std::vector<std::string>& out, const std::string& path, bool directories, bool inside_only);

private:
    std::string _root;
    bool _read_only = false;
};

} // namespace kvl
