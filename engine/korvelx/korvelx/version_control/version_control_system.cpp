#include "korvelx/version_control/version_control_system.h"

#include "korvelx/utility/error.h"

namespace kvl {

VersionControlSystem::VersionControlSystem(std::unique_ptr<VersionControlSystemInterface> implementation)
    : _implementation(std::move(implementation)) {
    KVL_CHECK(_implementation);
    register_instance(this);
}

VersionControlSystem::~VersionControlSystem() = default;

void VersionControlSystem::lock(const PathList& paths) { _implementation->lock(paths); }
bool VersionControlSystem::is_locked(const PathList& paths) { return _implementation->is_locked(paths); }
bool VersionControlSystem::is_conflicted(const PathList& paths) { return _implementation->is_conflicted(paths); }
void VersionControlSystem::unlock(const PathList& paths) { _implementation->unlock(paths); }
void VersionControlSystem::update(const PathList& paths, bool recursive) { _implementation->update(paths, recursive); }
void VersionControlSystem::commit(const PathList& paths, const std::string& message) {
    _implementation->commit(paths, message);
}
void VersionControlSystem::revert(const PathList& paths) { _implementation->revert(paths); }
void VersionControlSystem::add(const PathList& paths) { _implementation->add(paths); }
void VersionControlSystem::remove(const PathList& paths) { _implementation->remove(paths); }
void VersionControlSystem::resolve_mine(const PathList& paths) { _implementation->resolve_mine(paths); }
std::string VersionControlSystem::revision(const std::string& path) { return _implementation->revision(path); }
std::string VersionControlSystem::log(const std::string& path, const std::string& first, const std::string& last) {
    return _implementation->log(path, first, last);
}
bool VersionControlSystem::is_versioned(const std::string& path) { return _implementation->is_versioned(path); }
std::string VersionControlSystem::url(const std::string& path) { return _implementation->url(path); }

} // namespace kvl
