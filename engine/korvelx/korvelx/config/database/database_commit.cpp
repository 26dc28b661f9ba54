// Commit of a writeable database's local changes: mirror each change in the
// Subversion working copy that holds the root, write the new "index.xml" and
// commit, serialised against other committers by a repository lock on
// "index.xml".
#include "korvelx/config/database/database.h"

#include "korvelx/config/database/working_copy_path.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/files/disk_filesystem.h"
#include "korvelx/utility/files/filesystem.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/log.h"
#include "korvelx/version_control/version_control_system.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace kvl {

namespace {

namespace fs = std::filesystem;
using PathList = VersionControlSystemInterface::PathList;

constexpr int lock_attempts = 10;
constexpr int lock_wait_milliseconds = 1000;

Database::LockWait& injected_lock_wait() {
    static Database::LockWait wait;
    return wait;
}

void wait_for_lock() {
    if (injected_lock_wait())
        injected_lock_wait()(lock_wait_milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(lock_wait_milliseconds));
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// The file operations of a commit are traced with the command texts that
// name them; their failures are ignored, as the commit's own checks follow.
// Copies whole (temporary file, then rename); a failure raises DiskError.
void copy_file(const std::string& from, const std::string& to) {
    log_inf << "copy /Y " << quoted(from) << " " << quoted(to) << std::endl;
    DiskFileSystem disk("");
    Archive in = disk.open(from, "r", "", 0);
    if (!is_valid_archive(in))
        KVL_THROW_DISK_ERROR_CODE("Cannot open " + quoted(from), ENOENT);
    std::string bytes(static_cast<size_t>(in.size()), '\0');
    if (!bytes.empty())
        in.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    in.close();
    write_whole_file(disk, to, bytes);
}

// A rollback restores what it can and says what it could not.
void restore_file(const std::string& from, const std::string& to) {
    try {
        copy_file(from, to);
    } catch (const std::exception& error) {
        log_err << "Could not restore " << quoted(to) << ": " << error.what() << std::endl;
    }
}

void delete_file(const std::string& path) {
    log_inf << "del " << quoted(path) << std::endl;
    std::error_code ignored;
    fs::remove(path, ignored);
}

void append_once(PathList& paths, const std::string& path) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end())
        paths.push_back(path);
}

// The folders of a file name, outermost first; none for a name without one.
std::vector<std::string> folders_of(std::string file_name) {
    std::replace(file_name.begin(), file_name.end(), '\\', '/');
    std::vector<std::string> folders;
    const size_t last = file_name.rfind('/');
    if (last == std::string::npos)
        return folders;
    size_t start = 0;
    while (start < last) {
        const size_t end = file_name.find('/', start);
        if (end > start)
            folders.push_back(file_name.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

class CommitRun {
public:
    CommitRun(Database& database, VersionControlSystemInterface& vcs) : _database(database), _vcs(vcs) {}

    std::string wc(const std::string& relative) const { return working_copy_path(_database, relative); }

    // Brings the folders of an added entry into the working copy level by
    // level, then the file itself.
    void add(const DatabaseEntry& entry, const std::string& file, PathList& commit_paths) {
        std::string local = wc("");
        const std::string base_url = _vcs.url(local);
        std::string relative_url;
        for (const std::string& folder : folders_of(entry.file_name())) {
            local += "/" + folder;
            relative_url += "/" + folder;
            const bool in_repository = _vcs.is_versioned(base_url + relative_url);
            if (in_repository && !_vcs.is_versioned(local)) {
                take_from_repository(local);
            } else if (!in_repository) {
                // A folder made for an earlier change, or by a commit that
                // failed, is scheduled already; the client refuses a second add.
                if (!_vcs.is_versioned(local))
                    _vcs.add({local});
                append_once(commit_paths, local);
            }
        }
        if (!_vcs.is_versioned(file))
            _vcs.add({file});
        append_once(commit_paths, file);
    }

    void remove(const DatabaseEntry& entry, const std::string& file, PathList& commit_paths) {
        // A failed commit may have deleted the file already: while the working
        // copy or the repository still holds it, its removal is still to commit.
        if (!_database.file_system().exists(database_file_path(_database, entry.file_name())) &&
            !_vcs.is_versioned(file) && !in_repository(entry.file_name()))
            return;
        _vcs.update({file}, false);
        _vcs.remove({file});
        append_once(commit_paths, file);
    }

    void modify(const DatabaseEntry& entry, const std::string& file, PathList& commit_paths) {
        const bool removed = std::any_of(
            _database.local_changes().begin(), _database.local_changes().end(), [&](const Database::LocalChange& c) {
                return c.operation == Database::LocalChange::REMOVE && c.concerns(entry);
            });
        if (removed) {
            _vcs.revert({file});
            return;
        }
        _vcs.update({file}, true);
        if (_vcs.is_conflicted({file}))
            _vcs.resolve_mine({file});
        append_once(commit_paths, file);
    }

private:
    bool in_repository(const std::string& file_name) {
        try {
            std::string relative = file_name;
            std::replace(relative.begin(), relative.end(), '\\', '/');
            return _vcs.is_versioned(_vcs.url(wc("")) + "/" + relative);
        } catch (const std::exception&) {
            return false;
        }
    }

    // A folder that another committer added meanwhile: the local copy steps
    // aside, the repository's comes in, and the local files go back over it.
    void take_from_repository(const std::string& local) {
        log_inf << "A path " << local << " already exists in repository, moving and updating" << std::endl;
        // A target left by an earlier commit that crashed holds somebody's
        // files: it is kept, never copied over the local ones.
        std::string aside = wc("/_temporary_move_target");
        std::error_code error;
        for (int n = 1; fs::symlink_status(aside, error).type() != fs::file_type::not_found; ++n) {
            log_wrn << "Keeping " << quoted(aside) << ", left by an earlier commit" << std::endl;
            aside = wc("/_temporary_move_target_" + std::to_string(n));
        }
        log_inf << "move " << quoted(local) << " " << quoted(aside) << std::endl;
        fs::rename(local, aside, error);
        if (error)
            throw ErrorWithCStack("Cannot move " + local + " aside: " + error.message());
        _vcs.update({local}, false);
        log_inf << "xcopy /E /Y " << quoted(aside) << " " << quoted(local) << std::endl;
        fs::copy(aside, local, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
        // Until every file is back, the moved copy is their only one.
        if (error)
            throw ErrorWithCStack("Cannot copy " + aside + " back to " + local + ": " + error.message());
        log_inf << "rmdir /S /Q " << quoted(aside) << std::endl;
        fs::remove_all(aside, error);
    }

    Database& _database;
    VersionControlSystemInterface& _vcs;
};

} // namespace

void Database::set_lock_wait(LockWait wait) { injected_lock_wait() = std::move(wait); }

std::string Database::commit(const std::string& message, const EntrySet& selection) {
    std::string commit_message = message;
    commit_message.erase(std::remove(commit_message.begin(), commit_message.end(), '"'), commit_message.end());

    VersionControlSystem* vcs = VersionControlSystem::instance();
    PathList index;
    bool lock_held = false;
    try {
        KVL_CHECK_MSG(!_readonly, "Commit only possible for writeable databases");
        KVL_CHECK_MSG(vcs, "No version control system");
        index.push_back(working_copy_path(*this, "/index.xml"));

        // The state is tested before every attempt and once after the last,
        // so that a lock won by the last attempt is used, not left behind.
        for (int attempt = 0; !(lock_held = vcs->is_locked(index)); ++attempt) {
            if (attempt == lock_attempts) {
                log_err << "Failure acquiring repository lock" << std::endl;
                return "LOCKED";
            }
            vcs->update(index, false);
            vcs->lock(index);
            wait_for_lock();
        }

        save(false, EntrySet());
        load(selection);

        CommitRun run(*this, *vcs);
        // Backups come before any change to the working copy: without them a
        // failure could not be rolled back, so the commit stops here.
        const std::string local_xml = run.wc("/local.xml"), local_backup = run.wc("/_local_xml_backup.xml");
        const std::string index_xml = run.wc("/index.xml"), index_backup = run.wc("/_index_xml_backup.xml");
        log_inf << "Backing up local.xml and index.xml in case of failed commit..." << std::endl;
        copy_file(local_xml, local_backup);
        copy_file(index_xml, index_backup);

        PathList commit_paths = index;
        for (const LocalChange& change : _local_changes) {
            const std::string file_name = change.entry.file_name();
            // Checked before any file operation: a name may not lead out.
            const std::string file = run.wc("/" + file_name);
            _files->refresh(database_file_path(*this, file_name));
            if (!selection.open_for(change.entry))
                continue;
            switch (change.operation) {
            case LocalChange::ADD:
                run.add(change.entry, file, commit_paths);
                break;
            case LocalChange::REMOVE:
                run.remove(change.entry, file, commit_paths);
                break;
            case LocalChange::MODIFY:
                run.modify(change.entry, file, commit_paths);
                break;
            default:
                break;
            }
        }

        try {
            save(true, selection);
            if (!selection.empty())
                load(EntrySet());
            vcs->commit(commit_paths, commit_message);
            vcs->unlock(index);
            lock_held = false;
        } catch (const std::exception& error) {
            log_err << "Fatal error during commit: " << error.what() << std::endl;
            log_inf << "Doing rollback of local changes..." << std::endl;
            restore_file(local_backup, local_xml);
            restore_file(index_backup, index_xml);
            log_inf << "Reloading database index after rollback..." << std::endl;
            load(EntrySet());
            log_inf << "Done reloading." << std::endl;
            log_inf << "Discarding backup..." << std::endl;
            delete_file(local_backup);
            delete_file(index_backup);
            try {
                if (vcs->is_locked(index))
                    vcs->unlock(index);
                lock_held = false;
            } catch (const std::exception& unlock_error) {
                log_err << "Failed to unlock index.xml or determine if index.xml was locked: " << unlock_error.what()
                        << std::endl;
                lock_held = false;
            }
            return "FATAL";
        }

        log_inf << "Discarding backup..." << std::endl;
        delete_file(local_backup);
        delete_file(index_backup);
        return "SUCCESS";
    } catch (const std::exception& error) {
        log_err << "Failure committing local changes: " << error.what() << std::endl;
        // Nothing else is undone, but a lock left behind would stop every
        // other committer: one attempt to release it.
        if (lock_held) {
            try {
                vcs->unlock(index);
            } catch (const std::exception& unlock_error) {
                log_err << "Failed to unlock index.xml or determine if index.xml was locked: " << unlock_error.what()
                        << std::endl;
            }
        }
        return "UNKNOWN";
    }
}

} // namespace kvl
