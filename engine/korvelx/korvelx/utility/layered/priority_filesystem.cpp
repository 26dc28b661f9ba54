#include "korvelx/utility/layered/priority_filesystem.h"

#include "korvelx/utility/files/path.h"
#include "korvelx/utility/layered/reference_filesystem.h"
#include "korvelx/utility/text/text_split.h"
#include "platform/threads/critical_section.h"

#include <algorithm>
#include <atomic>
#include <set>

namespace kvl {

namespace {

// Never destroyed: file systems may still be torn down by static destructors.
platform::CriticalSection& filesystem_lock() {
    static platform::CriticalSection* lock = new platform::CriticalSection(4000);
    return *lock;
}

// Created with the program, so that the first mounts need no lazy set-up.
[[maybe_unused]] platform::CriticalSection& g_lock_at_start = filesystem_lock();

std::atomic<int32_t> g_next_mount_id{1};

bool is_read_mode(const std::string& mode) {
    return mode.find('r') != std::string::npos && mode.find('+') == std::string::npos;
}

std::vector<std::string> split_components(const std::string& path) {
    std::vector<std::string> pieces;
    split_string(pieces, path, "\\", false);
    return pieces;
}

} // namespace

PriorityFileSystem::~PriorityFileSystem() {
    platform::ScopedLock hold(filesystem_lock());
    for (auto* list : {&_read, &_write}) {
        for (Mount& mount : *list)
            if (mount.owned)
                delete mount.file_system;
        list->clear();
    }
}

int32_t PriorityFileSystem::mount(const std::string& mount_path, FileSystem* file_system, int32_t priority,
                                  bool writable, bool owned) {
    const int32_t id = g_next_mount_id.fetch_add(1);
    Mount entry{priority, id, normalize_path(mount_path, false, false), file_system, owned};
    platform::ScopedLock hold(filesystem_lock());
    (writable ? _write : _read).push_back(std::move(entry));
    auto by_descending_priority = [](const Mount& a, const Mount& b) { return a.priority > b.priority; };
    std::stable_sort(_read.begin(), _read.end(), by_descending_priority);
    std::stable_sort(_write.begin(), _write.end(), by_descending_priority);
    return id;
}

int32_t PriorityFileSystem::mount_reference(const std::string& mount_path, const std::string& prefix,
                                            FileSystem* target, int32_t priority, bool writable) {
    auto* reference = new VFSReferenceFileSystem(target, normalize_path(prefix, true, false));
    return mount(mount_path, reference, priority, writable, true);
}

void PriorityFileSystem::unmount(int32_t id) {
    platform::ScopedLock hold(filesystem_lock());
    for (auto* list : {&_read, &_write}) {
        auto it = std::find_if(list->begin(), list->end(), [id](const Mount& m) { return m.id == id; });
        if (it == list->end())
            continue;
        FileSystem* file_system = it->owned ? it->file_system : nullptr;
        list->erase(it);
        delete file_system;
        return;
    }
}

bool PriorityFileSystem::resolve(const std::string& path, bool write_list, Candidates& result) const {
    const std::string canonical = normalize_path(path, false, false);
    result.clear();
    platform::ScopedLock hold(filesystem_lock());
    for (const Mount& mount : write_list ? _write : _read) {
        if (mount.priority >= priority_limit)
            break;
        std::string relative;
        if (mount.mount_path.empty()) {
            relative = canonical;
        } else {
            const size_t n = mount.mount_path.size();
            if (canonical.compare(0, n, mount.mount_path) != 0)
                continue;
            if (canonical.size() == n)
                relative.clear();
            else if (canonical[n] == '\\')
                relative = canonical.substr(n + 1);
            else
                continue;
        }
        // Asked in reverse: lowest value first, and the last mounted first among equals.
        result.insert(result.begin(), Candidate(mount.file_system, std::move(relative)));
    }
    return !result.empty();
}

int PriorityFileSystem::find_present(const std::string& path, Candidates& candidates, int* missing_status) {
    if (missing_status)
        *missing_status = path_absent;
    resolve(path, false, candidates);
    for (size_t i = 0; i < candidates.size(); ++i) {
        const int status = candidates[i].first->missing(candidates[i].second);
        if (status == path_present) {
            if (missing_status)
                *missing_status = path_present;
            return static_cast<int>(i);
        }
        if (status == path_removed) {
            if (missing_status)
                *missing_status = path_removed;
            return -1;
        }
    }
    return -1;
}

bool PriorityFileSystem::exists(const std::string& path) {
    Candidates candidates;
    return find_present(path, candidates) >= 0;
}

int PriorityFileSystem::missing(const std::string& path) {
    Candidates candidates;
    int status = path_absent;
    find_present(path, candidates, &status);
    return status;
}

bool PriorityFileSystem::is_directory(const std::string& path) {
    Candidates candidates;
    const int at = find_present(path, candidates);
    return at >= 0 && candidates[at].first->is_directory(candidates[at].second);
}

bool PriorityFileSystem::is_link(const std::string& path) {
    Candidates candidates;
    const int at = find_present(path, candidates);
    return at >= 0 && candidates[at].first->is_link(candidates[at].second);
}

bool PriorityFileSystem::leads_outside(const std::string& path, bool last_part_itself) {
    Candidates candidates;
    for (const bool write_list : {false, true}) {
        resolve(path, write_list, candidates);
        for (const Candidate& candidate : candidates)
            if (candidate.first->leads_outside(candidate.second, last_part_itself))
                return true;
    }
    return false;
}

std::string PriorityFileSystem::system_path(const std::string& path, uint64_t* offset, int32_t* size) {
    Candidates candidates;
    const int at = find_present(path, candidates);
    if (at < 0)
        return path;
    return candidates[at].first->system_path(candidates[at].second, offset, size);
}

std::string PriorityFileSystem::system_path(const std::string& path) {
    Candidates candidates;
    const int at = find_present(path, candidates);
    if (at < 0)
        return path;
    return candidates[at].first->system_path(candidates[at].second);
}

std::string PriorityFileSystem::full_path(const std::string& path) {
    Candidates candidates;
    const int at = find_present(path, candidates);
    if (at >= 0)
        return candidates[at].first->full_path(candidates[at].second);
    // No mount covers the path at all: it has no name in this tree.
    return candidates.empty() ? std::string() : path;
}

uint64_t PriorityFileSystem::last_modified(const std::string& path) {
    Candidates candidates;
    const int at = find_present(path, candidates);
    return at < 0 ? 0 : candidates[at].first->last_modified(candidates[at].second);
}

Archive PriorityFileSystem::open_for(const std::string& path, const std::string& mode, bool savegame, int reserved,
                                     int script_value, const std::string& tag, int hint, bool whole) {
    Candidates candidates;
    if (!whole && is_read_mode(mode)) {
        const int at = find_present(path, candidates);
        if (at < 0)
            return Archive();
        FileSystem* fs = candidates[at].first;
        const std::string& relative = candidates[at].second;
        return savegame ? fs->open_savegame(relative, mode, reserved, script_value, tag, hint)
                        : fs->open(relative, mode, tag, hint);
    }
    if (!resolve(path, true, candidates))
        return Archive();
    FileSystem* fs = candidates.front().first;
    const std::string& relative = candidates.front().second;
    // Writing creates the missing folders on the way; a failure shows in the open.
    const std::string parent = normalize_path(parent_directory(relative), false, true);
    if (!fs->is_directory(parent)) {
        std::vector<std::string> components = split_components(relative);
        std::string folder;
        for (size_t i = 0; i + 1 < components.size(); ++i) {
            folder = folder.empty() ? components[i] : folder + "\\" + components[i];
            fs->make_dir(folder);
        }
    }
    if (whole)
        return fs->open_whole(relative);
    return savegame ? fs->open_savegame(relative, mode, reserved, script_value, tag, hint)
                    : fs->open(relative, mode, tag, hint);
}

Archive PriorityFileSystem::open_whole(const std::string& path) { return open_for(path, "w", false, 0, 0, "", 0, true); }

Archive PriorityFileSystem::open(const std::string& path, const std::string& mode, const std::string& tag, int hint) {
    return open_for(path, mode, false, 0, 0, tag, hint);
}

Archive PriorityFileSystem::open_savegame(const std::string& path, const std::string& mode, int reserved,
                                          int script_value, const std::string& tag, int hint) {
    return open_for(path, mode, true, reserved, script_value, tag, hint);
}

bool PriorityFileSystem::make_dir(const std::string& path) {
    Candidates candidates;
    if (!resolve(path, true, candidates))
        return false;
    return candidates.front().first->make_dir(candidates.front().second);
}

bool PriorityFileSystem::remove(const std::string& path) {
    Candidates candidates;
    if (!resolve(path, true, candidates))
        return false;
    return candidates.front().first->remove(candidates.front().second);
}

void PriorityFileSystem::refresh(const std::string& path) {
    Candidates candidates;
    resolve(path, true, candidates);
    for (Candidate& candidate : candidates)
        candidate.first->refresh(candidate.second);
}

bool PriorityFileSystem::is_read_only() const {
    platform::ScopedLock hold(filesystem_lock());
    return _write.empty();
}

std::vector<std::string> PriorityFileSystem::mount_point_names(const std::string& path) const {
    std::vector<std::string> names;
    const std::string prefix = normalize_path(path, true, false);
    platform::ScopedLock hold(filesystem_lock());
    for (const Mount& mount : _read) {
        if (mount.priority >= priority_limit)
            break;
        if (mount.mount_path.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::vector<std::string> rest = split_components(mount.mount_path.substr(prefix.size()));
        if (rest.size() == 1)
            names.push_back(rest.front());
    }
    return names;
}

void PriorityFileSystem::list(std::vector<std::string>& out, const std::string& path, bool directories) {
    std::vector<std::string> collected;
    if (directories)
        collected = mount_point_names(path);
    Candidates candidates;
    resolve(path, false, candidates);
    for (Candidate& candidate : candidates)
        candidate.first->list(collected, candidate.second, directories);

    // From the highest priority value down, so that a deletion mark of a
    // lower value removes what higher values gave, and a still lower value
    // can give the name back.
    std::set<std::string> listed;
    for (size_t i = collected.size(); i-- > 0;) {
        std::string name = normalize_path(collected[i], false, false);
        if (!name.empty() && name.back() == '~') {
            name.pop_back();
            if (listed.erase(name) != 0) {
                auto it = std::find(out.begin(), out.end(), name);
                if (it != out.end())
                    out.erase(it);
            }
        } else if (listed.insert(name).second) {
            out.push_back(std::move(name));
        }
    }
}

} // namespace kvl
