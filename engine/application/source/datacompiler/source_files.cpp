#include "datacompiler/source_files.h"

#include "korvelx/utility/files/filesystem.h"
#include "korvelx/utility/files/folder_walk_path.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/text/text_format.h"
#include "platform/files/file.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace datacompiler {

namespace {

std::string normalized(const std::string& path) { return kvl::normalize_path(path, false, false); }

// The names of a directory's files (directories false) or subdirectories in
// byte order: the disk lists in no particular order, and the report and the
// compile order should not change from run to run.
std::vector<std::string> sorted_names(kvl::FileSystem& files, const std::string& directory, bool directories) {
    std::vector<std::string> names;
    files.list(names, normalized(directory), directories);
    std::sort(names.begin(), names.end());
    return names;
}

bool matches_any(const std::string& path, const PathList& patterns) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return kvl::wildcard_match(path, pattern); });
}

} // namespace

PathList concatenate(const PathList& first, const PathList& second) {
    PathList result = first;
    append_all(result, second);
    return result;
}

void append_all(PathList& list, const PathList& other) { list.insert(list.end(), other.begin(), other.end()); }

PathList split_path(const std::string& path) {
    PathList components;
    std::string component;
    for (const char c : path) {
        if (c == '\\' || c == '/') {
            if (!component.empty())
                components.push_back(std::move(component));
            component.clear();
        } else {
            component += c;
        }
    }
    if (!component.empty())
        components.push_back(std::move(component));
    return components;
}

PathList list_matching(kvl::FileSystem& files, const std::string& directory, const std::string& component) {
    PathList result;
    if (!directory.empty() && !files.is_directory(normalized(directory)))
        return result;
    if (component.find('*') == std::string::npos) {
        const std::string path = kvl::join_path(directory, component);
        if (files.exists(normalized(path)))
            result.push_back(path);
        return result;
    }
    std::vector<std::string> names = sorted_names(files, directory, false);
    append_all(names, sorted_names(files, directory, true));
    for (const std::string& name : names)
        if (kvl::wildcard_match(name, component))
            result.push_back(kvl::join_path(directory, name));
    return result;
}

PathList find_files(kvl::FileSystem& files, const std::string& pattern) {
    PathList found{std::string()};
    for (const std::string& component : split_path(pattern)) {
        PathList next;
        for (const std::string& path : found)
            append_all(next, list_matching(files, path, component));
        found = std::move(next);
    }
    return found;
}

namespace {

// The folders a walk has searched, and those it is inside.
struct SourceWalk {
    std::set<platform::FileIdentity> searched;
    kvl::FolderWalkPath inside;
};

// A run walks the sources once per kind of file: one warning per link is enough.
void warn_once(const std::string& link, const char* why) {
    static std::mutex lock;
    static std::set<std::string> warned;
    std::lock_guard<std::mutex> hold(lock);
    if (warned.insert(link).second)
        kvl::log_wrn << "[DataCompiler] Skipping " << link << ": " << why << std::endl;
}

bool identity_of(kvl::FileSystem& files, const std::string& directory, platform::FileIdentity& identity) {
    return platform::file_identity(files.system_path(directory), identity) == 0;
}

void find_below(kvl::FileSystem& files, const std::string& directory, const std::string& pattern, SourceWalk& walk,
                PathList& found) {
    append_all(found, list_matching(files, directory, pattern));
    for (const std::string& name : sorted_names(files, directory, true)) {
        const std::string folder = kvl::join_path(directory, name);
        platform::FileIdentity identity;
        const bool known = identity_of(files, folder, identity);
        // A link to a folder the walk is inside would find that folder's
        // files again below it, and again for every round through the link.
        if (known && walk.inside.leads_back(identity)) {
            warn_once(files.system_path(folder), "it links to a folder that holds it");
            continue;
        }
        // A link to a folder already searched would find its files twice.
        if (known && !walk.searched.insert(identity).second && files.is_link(folder)) {
            warn_once(files.system_path(folder), "it links to a folder already searched");
            continue;
        }
        if (known)
            walk.inside.enter(identity);
        find_below(files, folder, pattern, walk, found);
        if (known)
            walk.inside.leave();
    }
}

} // namespace

PathList find_files_recursive(kvl::FileSystem& files, const std::string& directory, const std::string& pattern) {
    SourceWalk walk{{}, kvl::FolderWalkPath(files.system_path(directory))};
    platform::FileIdentity identity;
    if (identity_of(files, directory, identity))
        walk.searched.insert(identity);
    PathList found;
    find_below(files, directory, pattern, walk, found);
    return found;
}

PathList keep_matching(const PathList& list, const PathList& patterns) {
    if (patterns.empty())
        return list;
    PathList kept;
    std::copy_if(list.begin(), list.end(), std::back_inserter(kept),
                 [&](const std::string& path) { return matches_any(path, patterns); });
    return kept;
}

PathList drop_matching(const PathList& list, const PathList& patterns) {
    if (patterns.empty())
        return list;
    PathList kept;
    std::copy_if(list.begin(), list.end(), std::back_inserter(kept),
                 [&](const std::string& path) { return !matches_any(path, patterns); });
    return kept;
}

} // namespace datacompiler
