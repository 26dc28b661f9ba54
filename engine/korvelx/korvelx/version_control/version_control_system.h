#pragma once
// VersionControlSystem: the process-wide door to version control. It owns
// one implementation and forwards every operation to it unchanged. The
// application creates it at start-up with a Subversion client.
#include "korvelx/utility/singleton.h"
#include "korvelx/version_control/version_control_system_interface.h"

#include <memory>

namespace kvl {

class VersionControlSystem : public VersionControlSystemInterface, public Singleton<VersionControlSystem> {
public:
    // Becomes the process-wide instance, owning implementation.
    explicit VersionControlSystem(std::unique_ptr<VersionControlSystemInterface> implementation);
    ~VersionControlSystem() override;

    using Singleton<VersionControlSystem>::instance;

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
    std::unique_ptr<VersionControlSystemInterface> _implementation;
};

} // namespace kvl
