#include "korvelx/utility/linear/linearfile_manager.h"

#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/linear/linearfile_filesystems.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/layered/priority_filesystem.h"

#include <algorithm>
#include <cstring>

namespace kvl {

LinearFileManager::LinearFileManager(PriorityFileSystem* priority_file_system, int32_t linear_priority,
                                     int32_t fallback_priority, bool log_accesses)
    : _priority_file_system(priority_file_system), _linear_priority(linear_priority),
      _fallback_priority(fallback_priority), _log_accesses(log_accesses) {
    register_instance(this);
    read_options(_options, "default");
}

int32_t LinearFileManager::mount_at_root(FileSystem* file_system, int32_t priority) {
    return _priority_file_system->mount("/", file_system, priority, false, false);
}

LinearFileManager::~LinearFileManager() {
    update();
    {
        platform::ScopedLock hold(_lock);
        if (_fallback_id != -1)
            _priority_file_system->unmount(_fallback_id);
        delete _fallback;
        _fallback = nullptr;
        // The linear files read the descriptors' tables in the arena: they go first.
        for (auto& d : _descriptors)
            d->_loaded.clear();
        _descriptors.clear();
    }
}

void LinearFileManager::read_options(Options& options, const std::string& group) {
    if (group.empty())
        return;
    options.lf_decompress_blocks = EngineConfig::get_int("lf_decompress_blocks_" + group, options.lf_decompress_blocks);
    options.lf_read_blockcount = EngineConfig::get_int("lf_read_blockcount_" + group, options.lf_read_blockcount);
    options.lf_read_blocksizekb = EngineConfig::get_int("lf_read_blocksizekb_" + group, options.lf_read_blocksizekb);
    options.lf_decompress_threaded =
        EngineConfig::get_bool("lf_decompress_threaded_" + group, options.lf_decompress_threaded);
    options.lf_decompress_preload =
        EngineConfig::get_bool("lf_decompress_preload_" + group, options.lf_decompress_preload);
}

void LinearFileManager::add_descriptor(const std::string& name, const std::string& path) {
    platform::ScopedLock hold(_lock);
    auto descriptor = std::make_unique<linearfile::Descriptor>();
    descriptor->_name = name;
    descriptor->_directory = parent_directory(path);
    descriptor->_lock = &_lock;
    // A damaged descriptor joins no table: its failure leaves the manager as it was.
    linearfile::read_descriptor(*descriptor, _allocator, path);
    _descriptors.push_back(std::move(descriptor));

    // Each descriptor brings a new fallback; the fallback searches them all,
    // so the one mounted before goes.
    if (_fallback_id != -1)
        _priority_file_system->unmount(_fallback_id);
    delete _fallback;
    _fallback = new FallbackFileSystem(this);
    _fallback_id = mount_at_root(_fallback, _fallback_priority);
}

void LinearFileManager::mount(const std::vector<MountRequest>& requests) {
    platform::ScopedLock hold(_lock);
    unmount_all();
    _retired_files = 0;
    _progress = 0.0f;
    LinearFileSystem* previous = nullptr;
    for (auto request = requests.rbegin(); request != requests.rend(); ++request) {
        linearfile::Descriptor* descriptor = nullptr;
        uint32_t index = 0;
        for (auto& d : _descriptors) {
            for (uint32_t i = 0; i < d->_num_linear_files && !descriptor; ++i) {
                if (request->name == d->_linear_files[i]._name) {
                    descriptor = d.get();
                    index = i;
                }
            }
            if (descriptor)
                break;
        }
        if (!descriptor) {
            log_err << "[LinearFile] Cannot mount: " << request->name << std::endl;
            continue;
        }
        Options options;
        read_options(options, "default");
        read_options(options, request->group);
        read_options(options, request->name);
        auto* system = new LinearFileSystem(this, descriptor, get_linear_file(descriptor, index, options, false));
        _file_systems.push_back(system);
        const int32_t id = mount_at_root(system, _linear_priority);
        log_inf << "[LinearFile] Mounting " << request->name << " (" << id << ")" << std::endl;
        _mount_ids.push_back(id);
        system->_mount_id = id;
        if (previous)
            previous->_unmount_on_use = id;
        previous = system;
    }
}

void LinearFileManager::unmount(int32_t id) {
    if (id == -1)
        return;
    platform::ScopedLock hold(_lock);
    const auto at = std::find(_mount_ids.begin(), _mount_ids.end(), id);
    if (at == _mount_ids.end())
        return;
    const size_t i = static_cast<size_t>(at - _mount_ids.begin());
    log_inf << "[LinearFile] Unmounting linearfile " << id << std::endl;
    _priority_file_system->unmount(id);
    LinearFileSystem* system = _file_systems[i];
    _file_systems[i] = nullptr;
    if (system && system->_served.load() > 0)
        _retired_files += system->_file_count;
    delete system;
    _mount_ids[i] = -1;
}

void LinearFileManager::unmount_all() {
    platform::ScopedLock hold(_lock);
    _retired_files = 0;
    _progress = 0.0f;
    for (int32_t id : _mount_ids) {
        if (id == -1)
            continue;
        log_inf << "[LinearFile] Unmounting linearfile " << id << std::endl;
        _priority_file_system->unmount(id);
    }
    _mount_ids.clear();
    for (LinearFileSystem* system : _file_systems)
        delete system;
    _file_systems.clear();
}

void LinearFileManager::update() {
    platform::ScopedLock hold(_lock);
    for (auto& d : _descriptors)
        for (auto& loaded : d->_loaded)
            if (loaded.use_count() == 1)
                loaded.reset();
    unmount_all();
}

linearfile::LinearFileReference LinearFileManager::get_linear_file(linearfile::Descriptor* descriptor,
                                                                   uint32_t index, const Options& options,
                                                                   bool no_preload) {
    platform::ScopedLock hold(_lock);
    linearfile::LinearFileReference& slot = descriptor->_loaded.at(index);
    if (!slot)
        slot = linearfile::LinearFileReference(
            new linearfile::LinearFile(descriptor, &descriptor->_linear_files[index], options, no_preload));
    return slot;
}

linearfile::LinearFileReference LinearFileManager::linear_file_of(linearfile::Descriptor* descriptor,
                                                                  uint32_t index) {
    return descriptor->linear_file_of(index);
}

float LinearFileManager::level_load_progress() {
    if (!_lock.try_enter())
        return _progress.load();
    uint64_t total = _retired_files;
    uint64_t done = _retired_files;
    for (LinearFileSystem* system : _file_systems) {
        if (!system)
            continue;
        total += system->_file_count;
        done += std::min<uint32_t>(system->_file_count, system->_served.load());
    }
    float progress = 0.0f;
    if (total != 0)
        progress = std::clamp(static_cast<float>(done) * 100.0f / static_cast<float>(total), 0.0f, 100.0f);
    _progress = progress;
    _lock.leave();
    return progress;
}

std::vector<int32_t> LinearFileManager::mount_ids() {
    platform::ScopedLock hold(_lock);
    return _mount_ids;
}

float level_load_progress() {
    LinearFileManager* manager = LinearFileManager::instance();
    return manager ? manager->level_load_progress() : -1.0f;
}

} // namespace kvl
