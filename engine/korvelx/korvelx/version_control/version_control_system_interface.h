#pragma once
// The version-control operations that committing and reverting database
// changes need. Paths are handed to the client unchanged.
#include <string>
#include <vector>

namespace kvl {

class VersionControlSystemInterface {
public:
    using PathList = std::vector<std::string>;

    VersionControlSystemInterface() = default;
    VersionControlSystemInterface(const VersionControlSystemInterface&) = delete;
    VersionControlSystemInterface& operator=(const VersionControlSystemInterface&) = delete;
    virtual ~VersionControlSystemInterface() = default;

    virtual void lock(const PathList& paths) = 0;
    // True when every path is locked in this working copy (true for none).
    virtual bool is_locked(const PathList& paths) = 0;
    // True when every path is in conflict (true for none).
    virtual bool is_conflicted(const PathList& paths) = 0;
    virtual void unlock(const PathList& paths) = 0;
    // recursive is part of the interface; the Subversion client ignores it.
    virtual void update(const PathList& paths, bool recursive) = 0;
    virtual void commit(const PathList& paths, const std::string& message) = 0;
    virtual void revert(const PathList& paths) = 0;
    virtual void add(const PathList& paths) = 0;
    virtual void remove(const PathList& paths) = 0;
    // Resolves each conflicted path in favour of the local version.
    virtual void resolve_mine(const PathList& paths) = 0;
    // The path's revision, or "" when it cannot be had.
    virtual std::string revision(const std::string& path) = 0;
    // The log of the path between two revisions, or "" when it cannot be had.
    virtual std::string log(const std::string& path, const std::string& first, const std::string& last) = 0;
    // Whether a local path or a repository URL is under version control.
    virtual bool is_versioned(const std::string& path) = 0;
    // The repository URL of a local path.
    virtual std::string url(const std::string& path) = 0;
};

} // namespace kvl
