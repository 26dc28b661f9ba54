#include "korvelx/utility/linear/linearfile_filesystems.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/file_access_logger.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/files/path.h"

#include <set>

namespace kvl {

namespace {

struct SplitPath {
    std::string path;
    std::string directory;
    std::string name;
};

SplitPath split(const std::string& path) {
    SplitPath s;
    s.path = normalize_path(path, false, false);
    s.directory = parent_directory(s.path);
    s.name = path_file_name(s.path);
    return s;
}

void describe_whole_file(const std::string& path, uint64_t* offset, int32_t* size) {
    (void)path;
    if (offset)
        *offset = 0;
    if (size)
        *size = -1;
}

uint64_t last_descriptor_time(LinearFileManager* manager) {
    const auto& descriptors = manager->descriptors();
    return descriptors.empty() ? 0 : descriptors.back()->_last_modified;
}

} // namespace

// A linear file system.

LinearFileManager::LinearFileSystem::LinearFileSystem(LinearFileManager* manager, linearfile::Descriptor* descriptor,
                                                      const linearfile::LinearFileReference& linear_file)
    : _manager(manager), _descriptor(descriptor), _linear_file(linear_file),
      _file_count(linear_file.get() ? linear_file->info()->_count : 0) {}

LinearFileManager::LinearFileSystem::~LinearFileSystem() {
    if (_linear_file)
        _linear_file->release_stream();
    _linear_file.reset();
}

bool LinearFileManager::LinearFileSystem::exists(const std::string& path) {
    const SplitPath s = split(path);
    return _linear_file->contains(s.directory.c_str(), s.name.c_str());
}

bool LinearFileManager::LinearFileSystem::is_directory(const std::string&) { return false; }

std::string LinearFileManager::LinearFileSystem::system_path(const std::string& path, uint64_t* offset,
                                                             int32_t* size) {
    describe_whole_file(path, offset, size);
    return path;
}

Archive LinearFileManager::LinearFileSystem::open(const std::string& path, const std::string& mode,
                                                  const std::string& tag, int hint) {
    if (_manager->log_accesses())
        if (FileAccessLogger* logger = FileAccessLogger::instance())
            logger->log_open(path, std::string("cached: ") + _linear_file->name());
    if (_unmount_on_use != -1) {
        const int32_t id = _unmount_on_use;
        _unmount_on_use = -1;
        _manager->unmount(id);
    }
    const SplitPath s = split(path);
    if (DataStore* store = _linear_file->open(s.directory.c_str(), s.name.c_str())) {
        ++_served;
        const uint64_t size = store->size();
        return Archive(path, store, 0, size, false);
    }
    return _manager->fallback()->open(path, mode, tag, hint);
}

Archive LinearFileManager::LinearFileSystem::open_savegame(const std::string& path, const std::string& mode, int,
                                                           int, const std::string& tag, int hint) {
    return open(path, mode, tag, hint);
}

uint64_t LinearFileManager::LinearFileSystem::last_modified(const std::string&) {
    return last_descriptor_time(_manager);
}

// The fallback.

bool LinearFileManager::FallbackFileSystem::exists(const std::string& path) {
    const SplitPath s = split(path);
    for (const auto& d : _manager->descriptors()) {
        if (d->find_directory(s.directory.c_str()) < 0)
            continue;
        if (s.name.empty() || d->find_entry(s.directory.c_str(), s.name.c_str()))
            return true;
    }
    return false;
}

bool LinearFileManager::FallbackFileSystem::is_directory(const std::string& path) {
    const SplitPath s = split(path);
    const std::string as_directory = normalize_path(path, true, false);
    for (const auto& d : _manager->descriptors()) {
        if (d->find_directory(s.directory.c_str()) < 0) {
            if (d->find_directory(as_directory.c_str()) >= 0)
                return true;
            continue;
        }
        if (const linearfile::FileEntry* entry = d->find_entry(s.directory.c_str(), s.name.c_str()))
            return entry->_size == 0;
    }
    return false;
}

std::string LinearFileManager::FallbackFileSystem::system_path(const std::string& path, uint64_t* offset,
                                                               int32_t* size) {
    describe_whole_file(path, offset, size);
    return path;
}

Archive LinearFileManager::FallbackFileSystem::open(const std::string& path, const std::string& mode,
                                                    const std::string&, int) {
    KVL_CHECK_MSG(mode == "r", "Can only open linear files in read-only");
    log_wrn << "[LinearFile] Using fallback for " << path << std::endl;
    const SplitPath s = split(path);
    for (const auto& d : _manager->descriptors()) {
        if (d->find_directory(s.directory.c_str()) < 0)
            continue;
        const linearfile::FileEntry* entry = d->find_entry(s.directory.c_str(), s.name.c_str());
        if (!entry)
            continue;
        if (entry->_size == 0)
            break;
        linearfile::LinearFileReference l = _manager->get_linear_file(d.get(), entry->_home, _manager->options(), true);
        if (_manager->log_accesses())
            if (FileAccessLogger* logger = FileAccessLogger::instance())
                logger->log_open(path, "fallback: " + d->_name + "::" + l->name());
        return Archive(path, l->load_file(s.directory.c_str(), s.name.c_str()), 0, entry->_size, false);
    }
    return Archive(path, nullptr, 0, 0, true);
}

Archive LinearFileManager::FallbackFileSystem::open_savegame(const std::string& path, const std::string& mode, int,
                                                             int, const std::string& tag, int hint) {
    return open(path, mode, tag, hint);
}

void LinearFileManager::FallbackFileSystem::list(std::vector<std::string>& out, const std::string& path,
                                                 bool directories) {
    const std::string directory = normalize_path(path, true, false);
    std::set<std::string> names;
    for (const auto& d : _manager->descriptors()) {
        const int32_t at = d->find_directory(directory.c_str());
        if (at < 0)
            continue;
        const linearfile::DirectoryInfo& info = d->_directories[at];
        for (uint32_t i = 0; i < info._count; ++i)
            if ((info._entries[i]->_size == 0) == directories)
                names.insert(normalize_path(info._entries[i]->_name, false, false));
    }
    out.insert(out.end(), names.begin(), names.end());
}

uint64_t LinearFileManager::FallbackFileSystem::last_modified(const std::string&) {
    return last_descriptor_time(_manager);
}

} // namespace kvl
