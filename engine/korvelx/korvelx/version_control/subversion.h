#pragma once
// Subversion: version control through the Subversion command-line client.
// Each operation runs the client once per call (is_locked and is_conflicted
// once per path) as a child process with an argument vector, never through
// a shell, and writes the command text to the "INF" channel first.
//
// commit, revert, add and remove hand their paths over in the targets file
// "temporary_path_list.txt" of the virtual file system, which stays in place.
#include "korvelx/version_control/version_control_system_interface.h"

#include <string>
#include <vector>

namespace kvl {

class Subversion : public VersionControlSystemInterface {
public:
    // command starts every command line: the client's name or path ("svn"),
    // possibly followed by options of its own, split like a command line.
    explicit Subversion(const std::string& command);

    const std::string& command() const { return _command; }

    void lock(const PathList& paths) override;
    bool is_locked(const PathList& paths) override;
    bool is_conflicted(const PathList& paths) override;
    void unlock(const PathList& paths) override;
    void update(const PathList& paths, bool recursive) override;
    void commit(const PathList& paths, const std::string& message) override;
    void revert(const PathList& paths) override;
    void add(const PathList& paths) override;
    void remove(const PathList& paths) override;
    void resolve_mine(const PathList& paths) override;
    std::string revision(const std::string& path) override;
    std::string log(const std::string& path, const std::string& first, const std::string& last) override;
    bool is_versioned(const std::string& path) override;
    std::string url(const std::string& path) override;

private:
    std::string _command;
};

} // namespace kvl
