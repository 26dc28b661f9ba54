#pragma once
// A real Subversion repository in a fresh temporary folder, a working copy
// of it holding a fixture database (committed), the database opened over
// that working copy and the version-control singleton with a Subversion
// client. The client keeps its configuration in the folder too, so nothing
// outside it is read or written and no network is used.
#include "korvelx/config/database/database.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/layered/priority_filesystem.h"
#include "korvelx/utility/system/process.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/version_control/subversion.h"
#include "korvelx/version_control/version_control_system.h"

#include "../files/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kvl_test {

class SvnWorkspace {
public:
    SvnWorkspace() {
        namespace fs = std::filesystem;
        const std::string root = folder.path();
        config_dir = root + "svn-config";
        command = "svn --config-dir \"" + config_dir + "\"";
        repository_url = "file://" + root + "repository";
        wc = root + "project";
        run({"svnadmin", "create", root + "repository"});
        svn({"checkout", "--quiet", repository_url, wc});
        fs::copy(std::string(KVL_TEST_DATA_DIR) + "/version_control/project", wc, fs::copy_options::recursive);
        svn({"add", "--quiet", "--force", wc});
        svn({"commit", "--quiet", "-m", "fixture", wc});

        // The targets file lands beside the working copy, not in it.
        vfs = std::make_unique<kvl::VirtualFileSystem>(std::make_unique<kvl::DiskFileSystem>(root));
        disk = std::make_unique<kvl::DiskFileSystem>(root);
        files = std::make_unique<kvl::PriorityFileSystem>();
        files->mount("", disk.get(), 0, false, false);
        files->mount("", disk.get(), 0, true, false);
        database = std::make_unique<kvl::Database>(false, files.get(), "project");
        EXPECT_TRUE(database->load());
        vcs = std::make_unique<kvl::VersionControlSystem>(std::make_unique<kvl::Subversion>(command));
    }
    ~SvnWorkspace() { kvl::Database::set_lock_wait(nullptr); }

    kvl::Database& db() { return *database; }

    // Runs a program, expecting success; its standard output.
    static std::string run(const std::vector<std::string>& arguments) {
        std::ostringstream out, err;
        const int code = kvl::run_process_with_output(arguments, out, err, true);
        EXPECT_EQ(code, 0) << arguments[1] << ": " << err.str();
        return out.str();
    }
    // The client with this workspace's configuration folder.
    std::string svn(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), {"svn", "--config-dir", config_dir});
        return run(arguments);
    }

    // A second working copy of the repository.
    std::string checkout_other() const {
        const std::string other = folder.path() + "other";
        svn({"checkout", "--quiet", repository_url, other});
        return other;
    }

    // The lock owner's line of a repository file's info, or "" when unlocked.
    std::string repository_lock(const std::string& relative) const {
        const std::string info = svn({"info", repository_url + "/" + relative});
        const size_t at = info.find("Lock Owner:");
        return at == std::string::npos ? std::string() : info.substr(at, info.find('\n', at) - at);
    }

    std::string read(const std::string& relative) const { return folder.read("project/" + relative); }
    void write(const std::string& relative, const std::string& text) const { folder.write("project/" + relative, text); }
    bool exists(const std::string& relative) const { return std::filesystem::exists(wc + "/" + relative); }

    // Writes an entry's file through the database, as an editor does.
    void write_entry(const kvl::DatabaseEntry& entry, const std::string& text) {
        kvl::Archive file = database->open_file(entry, "w");
        ASSERT_TRUE(kvl::is_valid_archive(file));
        file.checked_write(text.data(), static_cast<uint32_t>(text.size()));
        file.close();
    }
    const kvl::DatabaseEntry& entry(const char* type, const char* name) {
        return database->find(kvl::idstring(type), kvl::idstring(name), kvl::KeyValuePairs());
    }

    // The lines of the targets file the client last got.
    std::vector<std::string> targets() const {
        std::vector<std::string> lines;
        std::istringstream in(folder.read("temporary_path_list.txt"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line.substr(0, line.find('\r')));
        return lines;
    }

    TempFolder folder;
    std::string config_dir, command, repository_url, wc;
    std::unique_ptr<kvl::VirtualFileSystem> vfs;
    std::unique_ptr<kvl::DiskFileSystem> disk;
    std::unique_ptr<kvl::PriorityFileSystem> files;
    std::unique_ptr<kvl::Database> database;
    std::unique_ptr<kvl::VersionControlSystem> vcs;
};

} // namespace kvl_test
