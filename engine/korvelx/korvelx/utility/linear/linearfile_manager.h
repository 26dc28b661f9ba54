#pragma once
// LinearFileManager: owns the linear-file descriptors, mounts linear files on
// the priority file system for one loading phase at a time, and keeps a
// fallback file system that opens any file a descriptor lists after its
// linear file is gone. One per process; the application context creates it.
//
// Every operation on the tables, the mounts and the loaded linear files runs
// under the manager's lock, taken before the priority file system's own.
// The load progress may be asked from another thread and never waits.
#include "korvelx/utility/memory/block_arena.h"
#include "korvelx/utility/linear/linearfile.h"
#include "korvelx/utility/linear/linearfile_descriptor.h"
#include "korvelx/utility/singleton.h"
#include "platform/threads/critical_section.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvl {

class FileSystem;
class PriorityFileSystem;

class LinearFileManager : public Singleton<LinearFileManager> {
public:
    using Options = linearfile::LinearFileOptions;
    class LinearFileSystem;
    class FallbackFileSystem;

    struct MountRequest {
        std::string name;  // the linear file
        std::string group; // its option group
    };

    // Every mount goes on priority_file_system at its root, in the read list
    // and not owned.
    LinearFileManager(PriorityFileSystem* priority_file_system, int32_t linear_priority, int32_t fallback_priority,
                      bool log_accesses);
    virtual ~LinearFileManager();

    // Replaces the options that korvelx.cfg sets for the group ("lf_..._" + group).
    static void read_options(Options& options, const std::string& group);

    // Reads the descriptor and mounts a fallback file system over every descriptor.
    void add_descriptor(const std::string& name, const std::string& path);
    // Unmounts every linear file, then mounts the requests, the last first;
    // each phase's first open unmounts the phase before it.
    void mount(const std::vector<MountRequest>& requests);
    void unmount(int32_t id);
    void unmount_all();
    // Once a frame: drops the linear files nobody uses any more and unmounts
    // every linear file system.
    void update();

    linearfile::LinearFileReference get_linear_file(linearfile::Descriptor* descriptor, uint32_t index,
                                                    const Options& options, bool no_preload);
    linearfile::LinearFileReference linear_file_of(linearfile::Descriptor* descriptor, uint32_t index);

    // Percent of the mounted phases' files opened so far (0 to 100); the last
    // value when another thread holds the lock.
    float level_load_progress();

    // Mount ids of the linear file systems, -1 for one unmounted on its own.
    std::vector<int32_t> mount_ids();
    int32_t fallback_id() const { return _fallback_id; }
    uint32_t retired_files() const { return _retired_files; }
    const std::vector<std::unique_ptr<linearfile::Descriptor>>& descriptors() const { return _descriptors; }
    bool log_accesses() const { return _log_accesses; }
    const Options& options() const { return _options; }
    FallbackFileSystem* fallback() const { return _fallback; }

private:
    int32_t mount_at_root(FileSystem* file_system, int32_t priority);

    BlockArena _allocator{16384};
    std::vector<std::unique_ptr<linearfile::Descriptor>> _descriptors;
    std::vector<LinearFileSystem*> _file_systems;
    std::vector<int32_t> _mount_ids;
    Options _options;
    PriorityFileSystem* _priority_file_system;
    int32_t _linear_priority;
    int32_t _fallback_priority;
    platform::CriticalSection _lock{4000};
    uint32_t _retired_files = 0;
    std::atomic<float> _progress{0.0f};
    bool _log_accesses;
    FallbackFileSystem* _fallback = nullptr;
    int32_t _fallback_id = -1;
};

// The script global "level_load_progress": the manager's progress, or -1
// when there is no manager.
float level_load_progress();

} // namespace kvl
