#pragma once
// PriorityFileSystem: one tree assembled from file systems mounted under
// mount points with priorities. A request is answered by the covering mounts
// in turn, the lowest priority value first and, among equal values, the one
// mounted last; a deletion mark (missing() == 2) hides every layer after it.
// Reads use the read list; writes, make_dir, remove and refresh the write list.
//
// One process-wide lock guards the mount lists of every priority file system.
// It is held only while a path is resolved, never while a mounted file system
// works, so a mounted file system may itself be a priority file system.
#include "korvelx/utility/files/filesystem.h"

#include <utility>

namespace kvl {

class PriorityFileSystem : public FileSystem {
public:
    // Priorities of 1000 or more hide every mount of their list.
    static constexpr int32_t priority_limit = 1000;

    PriorityFileSystem() = default;
    // Deletes the owned mounted file systems.
    ~PriorityFileSystem() override;

    // Returns the mount's id, unique in the process. A file system that serves
    // reads and writes is mounted twice, once per list.
    int32_t mount(const std::string& mount_path, FileSystem* file_system, int32_t priority, bool writable,
                  bool owned);
    // Mounts, owned, a VFSReferenceFileSystem over target's subtree prefix.
    int32_t mount_reference(const std::string& mount_path, const std::string& prefix, FileSystem* target,
                            int32_t priority, bool writable);
    // Removes the mount (read list first); an unknown id changes nothing.
    // No other thread may be inside the mounted file system meanwhile.
    void unmount(int32_t id);

    bool exists(const std::string& path) override;
    int missing(const std::string& path) override;
    bool is_directory(const std::string& path) override;
    bool is_link(const std::string& path) override;
    // True when a mount of either list that covers the path says so.
    bool leads_outside(const std::string& path, bool last_part_itself) override;
    std::string system_path(const std::string& path, uint64_t* offset, int32_t* size) override;
    std::string system_path(const std::string& path) override;
    std::string full_path(const std::string& path) override;
    Archive open(const std::string& path, const std::string& mode, const std::string& tag, int hint) override;
    Archive open_savegame(const std::string& path, const std::string& mode, int reserved, int script_value,
                          const std::string& tag, int hint) override;
    Archive open_whole(const std::string& path) override;
    bool make_dir(const std::string& path) override;
    bool remove(const std::string& path) override;
    void list(std::vector<std::string>& out, const std::string& path, bool directories) override;
    bool is_read_only() const override;
    void refresh(const std::string& path) override;
    uint64_t last_modified(const std::string& path) override;

private:
    struct Mount {
        int32_t priority;
        int32_t id;
        std::string mount_path;
        FileSystem* file_system;
        bool owned;
    };
    // A mounted file system and the path to hand it.
    using Candidate = std::pair<FileSystem*, std::string>;
    using Candidates = std::vector<Candidate>;

    // Candidates in the order they are asked; false when none covers path.
    bool resolve(const std::string& path, bool write_list, Candidates& result) const;
    // The first read candidate that has path (an index into candidates), or -1.
    int find_present(const std::string& path, Candidates& candidates, int* missing_status = nullptr);
    Archive open_for(const std::string& path, const std::string& mode, bool savegame, int reserved,
                     int script_value, const std::string& tag, int hint, bool whole = false);
    std::vector<std::string> mount_point_names(const std::string& path) const;

    std::vector<Mount> _read;
    std::vector<Mount> _write;
};

} // namespace kvl
