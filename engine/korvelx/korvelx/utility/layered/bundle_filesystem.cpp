#include "korvelx/utility/layered/bundle_filesystem.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/files/file_access_logger.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/files/virtual_filesystem.h"

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace kvl {

namespace {
std::atomic<bool> g_log_opens{false};

bool is_file(const BundleEntry* entry) { return entry && entry->present && !entry->directory; }
} // namespace

BundleFileSystem::BundleFileSystem(FileSystem* parent) : _parent(parent) {}

void BundleFileSystem::set_log_opens(bool on) { g_log_opens.store(on, std::memory_order_release); }

bool BundleFileSystem::open_bundle(const std::string& bundle_path) {
    _index.reset();
    _time_stamp = 0;
    _bundle_path = bundle_path;
    VirtualFileSystem* vfs = VirtualFileSystem::instance();
    Archive archive = vfs ? vfs->open(bundle_path, "rcl", "", 0) : Archive();
    if (!is_valid_archive(archive)) {
        log_inf << "[BundleFileSystem] Did not find bundle " << bundle_path << std::endl;
        _is_open = false;
        return false;
    }
    log_inf << "[BundleFileSystem] Opening bundle " << bundle_path << std::endl;
    try {
        _time_stamp = vfs->last_modified(bundle_path);
        _index.read(archive);
    } catch (...) {
        _is_open = false;
        throw;
    }
    _is_open = true;
    return true;
}

bool BundleFileSystem::exists(const std::string& path) {
    if (!_is_open)
        return false;
    const BundleEntry* entry = _index.lookup(path);
    return entry && entry->present;
}

int BundleFileSystem::missing(const std::string& path) {
    const BundleEntry* entry = _index.lookup(path);
    if (!entry)
        return path_absent;
    return entry->present ? path_present : path_removed;
}

bool BundleFileSystem::is_directory(const std::string& path) {
    const BundleEntry* entry = _index.lookup(path);
    return entry && entry->present && entry->directory;
}

std::string BundleFileSystem::system_path(const std::string& path, uint64_t* offset, int32_t* size) {
    const BundleEntry* entry = _index.lookup(path);
    if (is_file(entry) && entry->size != 0) {
        if (offset)
            *offset = entry->offset;
        if (size)
            *size = static_cast<int32_t>(entry->size);
        return _parent ? _parent->system_path(_bundle_path) : _bundle_path;
    }
    log_err << "[BundleFileSystem] system_path() for non-existing file." << std::endl;
    if (offset)
        *offset = 0;
    if (size)
        *size = 0;
    return path;
}

std::string BundleFileSystem::system_path(const std::string& path) {
    // A loose twin of the packed file has a native path of its own.
    if (_parent && _parent->exists(path))
        return _parent->system_path(path);
    return "bundle_" + path;
}

Archive BundleFileSystem::open(const std::string& path, const std::string& mode, const std::string& tag, int hint) {
    (void)tag;
    (void)hint;
    if (mode.find('w') != std::string::npos)
        return Archive();
    if (g_log_opens.load(std::memory_order_acquire))
        if (FileAccessLogger* logger = FileAccessLogger::instance())
            logger->log_open(path, "bundle: " + _bundle_path);
    const BundleEntry* entry = _index.lookup(path);
    if (!is_file(entry))
        return Archive();
    // An entry whose range lies outside the bundle file is a damaged bundle.
    try {
        Archive window(_index.archive(), static_cast<int64_t>(entry->offset), entry->size, false);
        window.set_name(path);
        return window;
    } catch (const std::range_error&) {
        KVL_THROW_DISK_ERROR_CODE("Bundle " + quoted(_bundle_path) + " is damaged: " + quoted(path) +
                                      " lies outside it",
                                  EIO);
    }
}

Archive BundleFileSystem::open_savegame(const std::string& path, const std::string& mode, int reserved,
                                        int script_value, const std::string& tag, int hint) {
    (void)path;
    (void)mode;
    (void)reserved;
    (void)script_value;
    (void)tag;
    (void)hint;
    KVL_CHECK_MSG(false, "[BundleFileSystem]: Wrong call to function 'open_savegame'");
    return Archive();
}

bool BundleFileSystem::make_dir(const std::string& path) {
    (void)path;
    return false;
}

bool BundleFileSystem::remove(const std::string& path) {
    (void)path;
    return false;
}

void BundleFileSystem::list(std::vector<std::string>& out, const std::string& path, bool directories) {
    if (!_is_open)
        return;
    const BundleDirectory* directory = nullptr;
    if (normalize_path(path, false, false).empty()) {
        directory = &_index.root();
    } else {
        const BundleEntry* entry = _index.lookup(path);
        if (entry && entry->present)
            directory = entry->directory.get();
    }
    if (!directory)
        return;
    for (const auto& [name, entry] : directory->entries) {
        if ((entry.directory != nullptr) != directories)
            continue;
        out.push_back(entry.present ? name : name + "~");
    }
}

uint64_t BundleFileSystem::last_modified(const std::string& path) {
    KVL_CHECK_MSG(exists(path), "last_modified on a missing file " + path + " in bundle");
    return _time_stamp;
}

} // namespace kvl
