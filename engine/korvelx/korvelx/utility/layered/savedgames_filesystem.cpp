#include "korvelx/utility/layered/savedgames_filesystem.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/log.h"

#include <atomic>

namespace kvl {

namespace {
std::atomic<SavedGamesFileSystem::CallbackSource> g_callback_source{nullptr};
} // namespace

SavedGamesFileSystem::SavedGamesFileSystem(const std::string& base) : _saves_folder(base + "saves") {
    register_instance(this);
    {
        DiskFileSystem base_folder(base);
        if (!base_folder.exists("saves")) {
            const bool dir_created = base_folder.make_dir("saves");
            KVL_CHECK_MSG(dir_created, "[SavedGamesFileSystem] Cannot create " + _saves_folder);
        }
    }
    _disk = std::make_unique<DiskFileSystem>(_saves_folder);
    // Saves a killed game was writing are not saves.
    sweep_unfinished_files(_saves_folder, false);
    log_inf << "[SavedGamesFileSystem] Saved games mounted to " << _saves_folder << std::endl;
}

SavedGamesFileSystem::~SavedGamesFileSystem() = default;

bool SavedGamesFileSystem::is_valid_path(const std::string& path) {
    return path.size() == 9 && path.compare(0, 4, "save") == 0 && path[4] >= '0' && path[4] <= '9' &&
           path.compare(5, 4, ".sav") == 0;
}

void SavedGamesFileSystem::set_callback_source(CallbackSource source) {
    g_callback_source.store(source, std::memory_order_release);
}

void SavedGamesFileSystem::check_name(const std::string& path) const {
    KVL_CHECK_MSG(is_valid_path( path ),
                  "Saves must be named saveX.sav, with X between 0 and 9 inclusive. Wrong filename: " + path);
}

bool SavedGamesFileSystem::exists(const std::string& path) { return is_valid_path(path) && _disk->exists(path); }

bool SavedGamesFileSystem::is_directory(const std::string& path) {
    (void)path;
    return false;
}

std::string SavedGamesFileSystem::system_path(const std::string& path, uint64_t* offset, int32_t* size) {
    if (offset)
        *offset = 0;
    if (size)
        *size = -1;
    return system_path(path);
}

// The disk's own answer: the saves folder and the name, in native form.
std::string SavedGamesFileSystem::system_path(const std::string& path) { return _disk->system_path(path); }

Archive SavedGamesFileSystem::open(const std::string& path, const std::string& mode, const std::string& tag, int hint) {
    (void)path;
    (void)mode;
    (void)tag;
    (void)hint;
    KVL_CHECK_MSG(false, "[SavedGamesFileSystem]: Wrong call to function 'open'. 'open_savegame' should be used instead");
    return Archive();
}

Archive SavedGamesFileSystem::open_savegame(const std::string& path, const std::string& mode, int reserved,
                                            int script_value, const std::string& tag, int hint) {
    (void)reserved;
    check_name(path);
    if (mode.find('a') != std::string::npos || mode.find('+') != std::string::npos)
        KVL_CHECK_MSG(false, "The 'a' and '+' file flags attributes are not allowed for saves");
    const bool for_read = mode.find('r') != std::string::npos;
    std::unique_ptr<SavedGameDataStoreDiskFile> store;
    bool unbounded = true;
    if (for_read) {
        Archive disk = _disk->open(path, mode, tag, hint);
        if (!is_valid_archive(disk))
            return disk;
        unbounded = disk.unbounded();
        store = std::make_unique<SavedGameDataStoreDiskFile>(disk, true);
    } else {
        // Nothing on disk changes until the whole save is flushed.
        store = std::make_unique<SavedGameDataStoreDiskFile>(*_disk, path);
    }
    if (CallbackSource source = g_callback_source.load(std::memory_order_acquire); source && script_value != 0)
        store->set_callback(source(script_value));
    const uint64_t size = store->saved_size();
    return Archive(path, store.release(), 0, size, unbounded);
}

bool SavedGamesFileSystem::make_dir(const std::string& path) {
    (void)path;
    return false;
}

bool SavedGamesFileSystem::remove(const std::string& path) {
    check_name(path);
    return _disk->remove(path);
}

void SavedGamesFileSystem::list(std::vector<std::string>& out, const std::string& path, bool directories) {
    _disk->list(out, path, directories);
}

uint64_t SavedGamesFileSystem::last_modified(const std::string& path) {
    check_name(path);
    return _disk->last_modified(path);
}

} // namespace kvl
