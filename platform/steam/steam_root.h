#pragma once
// The folder the layer's processes share in place of a daemon. Only its
// owner may enter it (0700). Records are written whole while the root's lock
// is held exclusively and read while it is held shared; a record that does
// not parse is skipped with a warning. Each live process holds the lock of
// its own record for life, so the kernel marks it dead however it ends.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/steam/steam_record.h"

namespace platform::steam {

// A held flock on a file; released when destroyed.
class HeldLock {
public:
    ~HeldLock();
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    // Opens (creating 0600, never through a link) and locks without waiting.
    static std::unique_ptr<HeldLock> try_take(const std::string& path, bool exclusive);
    // The same, retried until wait_ms have passed; a missing folder fails at once.
    static std::unique_ptr<HeldLock> take(const std::string& path, bool exclusive, int wait_ms);
    // Whether path still names the locked file (not removed or replaced).
    bool still_at(const std::string& path) const;

private:
    explicit HeldLock(int fd) : _fd(fd) {}
    int _fd;
};

struct LiveProcess {
    std::string name; // the record's name in live/procs, without ".rec"
    ProcessRecord record;
};

class Root {
public:
    // Makes or opens the root; null with the reason when it is not a folder
    // of this user's closed to others, or its secret is unusable.
    static std::unique_ptr<Root> open(const std::string& path, std::string& refusal);

    const std::string& path() const { return _path; }
    const std::array<uint8_t, 32>& secret() const { return _secret; }

    // The user's lock, held while a process of that user lives; null when
    // another process holds it.
    std::unique_ptr<HeldLock> claim_user(uint32_t account) const;

    // Registers a live process under name: takes its lock and writes its
    // record. Null when the lock or the record cannot be had.
    std::unique_ptr<HeldLock> register_process(const std::string& name, const ProcessRecord& record) const;
    bool update_process(const std::string& name, const ProcessRecord& record) const;
    void remove_process(const std::string& name) const;
    // The live processes whose records parse; dead ones are left out.
    std::vector<LiveProcess> live_processes() const;
    // The live process with that user or game-server id.
    std::optional<LiveProcess> find_live(uint64_t id) const;

    // Hands out the next game-server number (from 1); 0 on failure.
    uint32_t next_game_server_number() const;
    // Hands out the next lobby number (from 1); 0 on failure.
    uint32_t next_lobby_number() const;

    // Writes bytes whole to a file under the root while holding its lock.
    bool write_file(const std::string& relative, const std::vector<uint8_t>& bytes) const;
    // Nothing when the file is missing or unreadable; failed (when given) is
    // set only for the latter: the root's lock or the file could not be had.
    std::optional<std::vector<uint8_t>> read_file(const std::string& relative, bool* failed = nullptr) const;
    // Reads and rewrites a file under one hold of the lock: change gets the
    // old bytes (nothing when missing) and gives the new ones, or nothing to
    // leave the file. False when the lock, the read or the write failed, or
    // change gave nothing.
    using FileChange = std::function<std::optional<std::vector<uint8_t>>(std::optional<std::vector<uint8_t>>)>;
    bool update_file(const std::string& relative, const FileChange& change) const;
    // The same, but change may also ask for the file to go (remove set):
    // then the file is unlinked and its returned bytes are ignored.
    using FileEdit = std::function<std::optional<std::vector<uint8_t>>(std::optional<std::vector<uint8_t>>, bool& remove)>;
    bool edit_file(const std::string& relative, const FileEdit& change) const;
    // The files of a folder whose names end with suffix, read under one hold
    // of the lock, by name; failed (when given) as for read_file. A missing
    // folder has none.
    using NamedFile = std::pair<std::string, std::vector<uint8_t>>;
    std::vector<NamedFile> read_folder(const std::string& relative, const std::string& suffix,
                                       bool* failed = nullptr) const;
    // Makes the folders of a relative path that are missing (0700, ours).
    bool make_folders(const std::string& relative) const;
    // The root is still a folder of ours.
    bool usable() const;

private:
    Root(std::string path) : _path(std::move(path)) {}
    bool write_locked(const std::string& relative, const std::vector<uint8_t>& bytes) const;
    std::optional<std::vector<uint8_t>> read_locked(const std::string& relative) const;
    uint32_t next_counter(uint32_t CountersRecord::*counter) const;
    std::string _path;
    std::array<uint8_t, 32> _secret{};
};

} // namespace platform::steam
