// A test program's games keep their settings, saves and compiled files in the
// user's folders, and each start enters its storage folder in a list in the
// machine-wide data folder. Those of a test run must not land in the home of
// whoever runs it, outlive the run, or hand one run's leftovers to the next:
// before any test, every per-user and shared data folder moves into a folder
// of the process's own, which goes when the process ends.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <signal.h>
#include <unistd.h>

namespace {
// Named: unity batches join this file with any test file's.
namespace test_user_folders {

namespace fs = std::filesystem;

class TestUserFolders {
public:
    TestUserFolders() {
        // A test program a test started again keeps the folders it was given.
        if (std::getenv(marker))
            return;
        std::error_code error;
        const fs::path temporary = fs::temp_directory_path(error);
        const fs::path parent = error ? fs::path("/tmp") : temporary;
        remove_folders_of_ended_processes(parent);
        _root = parent / (prefix + std::to_string(getpid()));
        fs::remove_all(_root, error);
        for (const char* folder : {"home", "data", "config", "cache", "state", "shared"})
            fs::create_directories(_root / folder, error);
        setenv("HOME", (_root / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (_root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (_root / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (_root / "cache").c_str(), 1);
        setenv("XDG_STATE_HOME", (_root / "state").c_str(), 1);
        setenv("XDG_DATA_DIRS", (_root / "shared").c_str(), 1);
        setenv(marker, _root.c_str(), 1);
    }
    // Also after a listing of the tests, which runs none. A child a test
    // forked must not take the folder with it.
    ~TestUserFolders() {
        if (_root.empty() || getpid() != _owner)
            return;
        std::error_code ignored;
        fs::remove_all(_root, ignored);
    }

private:
    static constexpr const char* prefix = "kvl_test_home_";
    static constexpr const char* marker = "KVL_TEST_USER_FOLDERS";

    // A process that crashed on purpose, or was ended, left its folder.
    static void remove_folders_of_ended_processes(const fs::path& parent) {
        std::error_code error;
        for (fs::directory_iterator entry(parent, error), end; !error && entry != end; entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            if (name.rfind(prefix, 0) != 0)
                continue;
            const long pid = std::strtol(name.c_str() + std::char_traits<char>::length(prefix), nullptr, 10);
            std::error_code ignored;
            if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH)
                fs::remove_all(entry->path(), ignored);
        }
    }

    fs::path _root;
    const pid_t _owner = getpid();
};

const TestUserFolders test_user_folders_in_place;

} // namespace test_user_folders
} // namespace
