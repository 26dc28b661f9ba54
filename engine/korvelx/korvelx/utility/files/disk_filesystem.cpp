#include "korvelx/utility/files/disk_filesystem.h"

#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/files/file_access_logger.h"
#include "korvelx/utility/files/file_datastore.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/files/whole_file.h"
#include "platform/files/file.h"
#include "platform/files/whole_file.h"

#include <cerrno>

namespace kvl {

namespace {

// Errors that only say that the path or one of its folders is not there.
bool means_absent(int error) { return error == ENOENT || error == ENOTDIR; }

// Counts the folders a path descends; false once ".." climbs above its start.
bool stays_below_start(const std::string& path) {
    int depth = 0;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        const size_t length = end - start;
        if (length == 2 && path.compare(start, 2, "..") == 0) {
            if (--depth < 0)
                return false;
        } else if (length > 0 && !(length == 1 && path[start] == '.')) {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

} // namespace

DiskFileSystem::DiskFileSystem(const std::string& root) { DiskFileSystem::set_root(root); }

void DiskFileSystem::set_root(const std::string& root) {
    // A leading separator is an absolute root on this system and is kept.
    const bool absolute = !root.empty() && (root[0] == '/' || root[0] == '\\');
    _root = root.empty() ? std::string() : normalize_path(root, true, absolute);
}

bool DiskFileSystem::native_path(const std::string& path, std::string& native, bool parents_only) const {
    if (!_root.empty() && (!stays_below_start(path) || platform::check_inside_root(_root, path, parents_only) != 0))
        return false;
    native = _root + path;
    return true;
}

bool DiskFileSystem::exists(const std::string& path) {
    std::string native;
    if (!native_path(path, native))
        return false;
    // Separators as "\", none at the end, and every "\.\" made "\".
    std::string trimmed;
    trimmed.reserve(native.size());
    for (char c : native) {
        trimmed.push_back(c == '/' ? '\\' : c);
        const size_t n = trimmed.size();
        if (n >= 3 && trimmed[n - 1] == '\\' && trimmed[n - 2] == '.' && trimmed[n - 3] == '\\')
            trimmed.resize(n - 2);
    }
    while (!trimmed.empty() && trimmed.back() == '\\')
        trimmed.pop_back();
    native = std::move(trimmed);
    if (native.empty())
        return false;
    if (native.back() == ':')
        return true;
    platform::PathInfo info;
    const int error = platform::path_info(native, info);
    if (error == 0)
        return true;
    if (means_absent(error) || error == ENAMETOOLONG)
        return false;
    log_err << "[DiskFileSystem] Cannot open path " << quoted(native) << std::endl;
    KVL_THROW_DISK_ERROR_CODE("Cannot determine if path exists " + quoted(path), error);
}

bool DiskFileSystem::is_directory(const std::string& path) {
    std::string native;
    if (!native_path(path, native))
        return false;
    platform::PathInfo info;
    const int error = platform::path_info(native, info);
    if (error == 0)
        return info.directory;
    if (means_absent(error))
        return false;
    KVL_THROW_DISK_ERROR_CODE("Cannot determine if path is dir " + quoted(path), error);
}

bool DiskFileSystem::is_link(const std::string& path) {
    std::string native;
    return native_path(path, native, true) && platform::is_symbolic_link(native);
}

bool DiskFileSystem::leads_outside(const std::string& path, bool last_part_itself) {
    return !_root.empty() && platform::check_inside_root(_root, path, last_part_itself) != 0;
}

uint64_t DiskFileSystem::last_modified(const std::string& path) {
    std::string native;
    if (!native_path(path, native))
        return 0;
    platform::PathInfo info;
    const int error = platform::path_info(native, info);
    if (error == 0)
        return info.write_time;
    if (means_absent(error))
        return 0;
    log_err << "[DiskFileSystem] Cannot open path " << quoted(native) << std::endl;
    KVL_THROW_DISK_ERROR_CODE("Cannot determine if path exists " + quoted(path), error);
}

std::string DiskFileSystem::system_path(const std::string& path, uint64_t* offset, int32_t* size) {
    if (offset)
        *offset = 0;
    if (size)
        *size = -1;
    return system_path(path);
}

std::string DiskFileSystem::system_path(const std::string& path) { return platform::os_path(_root + path); }

void DiskFileSystem::list(std::vector<std::string>& out, const std::string& path, bool directories) {
    list_entries(out, path, directories, false);
}

void DiskFileSystem::list_entries(std::vector<std::string>& out, const std::string& path, bool directories,
                                  bool inside_only) {
    std::string native;
    if (!native_path(path.empty() ? path : normalize_path(path, true, false), native))
        return;
    std::vector<platform::DirectoryEntry> entries;
    const int error = platform::list_directory(native, entries);
    if (error != 0) {
        if (means_absent(error))
            return;
        KVL_THROW_DISK_ERROR_CODE("Cannot list dir " + quoted(path), error);
    }
    for (platform::DirectoryEntry& entry : entries) {
        if (entry.name == "." || entry.name == ".." || entry.name == ".svn")
            continue;
        // A writer's unfinished file is no file yet.
        if (platform::is_whole_file_temp(entry.name))
            continue;
        if (entry.directory != directories)
            continue;
        std::string ignored;
        if (inside_only && entry.link && !native_path(join_path(path, entry.name), ignored))
            continue;
        out.push_back(std::move(entry.name));
    }
}

Archive DiskFileSystem::open(const std::string& path, const std::string& mode, const std::string& tag, int hint) {
    (void)tag;
    (void)hint;
    if (FileAccessLogger* logger = FileAccessLogger::instance())
        logger->log_open(path, mode);

    const bool r = mode.find('r') != std::string::npos;
    const bool w = mode.find('w') != std::string::npos;
    const bool a = mode.find('a') != std::string::npos;
    const bool plus = mode.find('+') != std::string::npos;
    unsigned access = 0;
    if (r || plus)
        access |= platform::file_access_read;
    if (w || a || plus)
        access |= platform::file_access_write;

    std::string native;
    if (!native_path(path, native))
        KVL_THROW_DISK_ERROR_CODE("Cannot open " + quoted(_root + path), EACCES);
    // Without r, w or a there is no way to open, as on the system we mirror.
    if (!r && !w && !a)
        KVL_THROW_DISK_ERROR_CODE("Cannot open " + quoted(native), EINVAL);
    const platform::FileCreation creation = r   ? platform::FileCreation::open_existing
                                            : w ? platform::FileCreation::create_always
                                                : platform::FileCreation::open_always;

    auto* store = new FileDataStore(native, creation, access);
    if (!store->is_open()) {
        delete store;
        return Archive();
    }
    const bool growable = (access & platform::file_access_write) != 0;
    uint64_t size = 0;
    try {
        size = store->size();
    } catch (...) {
        delete store;
        throw;
    }
    if (a)
        return Archive(path, store, size, 0, growable);
    return Archive(path, store, 0, size, growable);
}

Archive DiskFileSystem::open_savegame(const std::string& path, const std::string& mode, int reserved,
                                      int script_value, const std::string& tag, int hint) {
    (void)reserved;
    (void)script_value;
    // A save is written whole: the old file stays in place until the new one
    // is complete, so a save cut short (a killed game) leaves it as it was.
    if (mode.find('w') != std::string::npos)
        return open_whole(path);
    return open(path, mode, tag, hint);
}

Archive DiskFileSystem::open_whole(const std::string& path) {
    if (FileAccessLogger* logger = FileAccessLogger::instance())
        logger->log_open(path, "w");
    std::string native;
    // The file is put in place by a rename, which replaces a link at the end
    // of the path rather than writing where it leads.
    if (!native_path(path, native, true))
        KVL_THROW_DISK_ERROR_CODE("Cannot open " + quoted(_root + path), EACCES);
    return open_whole_file(path, native);
}

bool DiskFileSystem::make_dir(const std::string& path) {
    std::string native;
    if (!native_path(path, native))
        return false;
    return platform::make_directory(native) == 0;
}

bool DiskFileSystem::remove(const std::string& path) {
    std::string native;
    // The last part may be a link leading anywhere: removing it removes the link.
    if (!native_path(path, native, true))
        return false;
    // A link goes itself, whatever it points to.
    if (platform::is_symbolic_link(native))
        return platform::remove_file(native) == 0;
    try {
        if (DiskFileSystem::is_directory(path))
            return platform::remove_directory(native) == 0;
    } catch (const DiskError&) {
        return false;
    }
    return platform::remove_file(native) == 0;
}

} // namespace kvl
