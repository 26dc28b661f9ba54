#include "korvelx/utility/layered/reference_filesystem.h"

#include "korvelx/utility/files/path.h"

namespace kvl {

VFSReferenceFileSystem::VFSReferenceFileSystem(FileSystem* target, const std::string& prefix)
    : _target(target), _prefix(prefix) {
    if (!_prefix.empty() && _prefix.back() != '\\')
        _prefix += '\\';
}

bool VFSReferenceFileSystem::exists(const std::string& path) { return _target->exists(_prefix + path); }

int VFSReferenceFileSystem::missing(const std::string& path) { return _target->missing(_prefix + path); }

bool VFSReferenceFileSystem::is_directory(const std::string& path) { return _target->is_directory(_prefix + path); }

bool VFSReferenceFileSystem::leads_outside(const std::string& path, bool last_part_itself) {
    return _target->leads_outside(_prefix + path, last_part_itself);
}

std::string VFSReferenceFileSystem::system_path(const std::string& path, uint64_t* offset, int32_t* size) {
    return _target->system_path(_prefix + path, offset, size);
}

std::string VFSReferenceFileSystem::system_path(const std::string& path) {
    return _target->system_path(_prefix + path);
}

std::string VFSReferenceFileSystem::full_path(const std::string& path) { return _target->full_path(_prefix + path); }

Archive VFSReferenceFileSystem::open(const std::string& path, const std::string& mode, const std::string& tag,
                                     int hint) {
    return _target->open(_prefix + path, mode, tag, hint);
}

Archive VFSReferenceFileSystem::open_savegame(const std::string& path, const std::string& mode, int reserved,
                                              int script_value, const std::string& tag, int hint) {
    return _target->open_savegame(_prefix + path, mode, reserved, script_value, tag, hint);
}

bool VFSReferenceFileSystem::make_dir(const std::string& path) { return _target->make_dir(_prefix + path); }

bool VFSReferenceFileSystem::remove(const std::string& path) { return _target->remove(_prefix + path); }

void VFSReferenceFileSystem::list(std::vector<std::string>& out, const std::string& path, bool directories) {
    _target->list(out, _prefix + normalize_path(path, true, false), directories);
}

uint64_t VFSReferenceFileSystem::last_modified(const std::string& path) {
    return _target->last_modified(_prefix + path);
}

} // namespace kvl
