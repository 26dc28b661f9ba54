#include "korvelx/version_control/subversion.h"

#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/system/process.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/version_control/subversion_command.h"
#include "korvelx/version_control/subversion_output.h"

#include <filesystem>
#include <sstream>
#include <system_error>

namespace kvl {

namespace {

const char* const targets_file_name = "temporary_path_list.txt";

struct ClientRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Logs the command text on "INF", then runs the argument vector and waits.
ClientRun run_client(const SubversionCommand& command) {
    log_inf << command.text() << std::endl;
    std::ostringstream out, err;
    ClientRun run;
    run.code = run_process_with_output(command.arguments(), out, err, true);
    run.out = out.str();
    run.err = err.str();
    return run;
}

[[noreturn]] void throw_failure(const SubversionCommand& command) {
    throw ErrorWithCStack("Failure executing " + command.text());
}

ClientRun run_checked(const SubversionCommand& command) {
    ClientRun run = run_client(command);
    if (run.code != 0)
        throw_failure(command);
    return run;
}

// Writes the paths to the targets file, one a line, and gives its native path.
std::string write_targets(const std::vector<std::string>& paths) {
    VirtualFileSystem* files = VirtualFileSystem::instance();
    KVL_CHECK_MSG(files, "No file system for the version-control targets file");
    {
        Archive archive = files->open(targets_file_name, "w", "", 0);
        KVL_CHECK_MSG(is_valid_archive(archive), std::string("Unable to write ") + targets_file_name);
        for (const std::string& path : paths)
            archive.write_line(path);
        archive.close();
    }
    std::error_code ignored;
    const std::filesystem::path native = std::filesystem::absolute(files->system_path(targets_file_name), ignored);
    return native.string();
}

// Runs status once per path and logs what it says; false as soon as one
// path fails the test.
template <class Test>
bool every_status(const std::string& client, const char* words, const std::vector<std::string>& paths, Test test) {
    for (const std::string& path : paths) {
        SubversionCommand command(client);
        command.words(words).quoted(path);
        const ClientRun run = run_checked(command);
        log_inf << run.out << std::endl;
        log_err << run.err << std::endl;
        if (!test(run.out))
            return false;
    }
    return true;
}

} // namespace

Subversion::Subversion(const std::string& command) : _command(command) {}

void Subversion::lock(const PathList& paths) {
    SubversionCommand command(_command);
    command.words(" lock --non-interactive ").list(paths);
    const ClientRun run = run_client(command);
    // A lock held by someone else is an answer, not a failure: the caller
    // sees it through is_locked and tries again.
    if (run.code != 0 && !lock_held_elsewhere(run.err))
        throw_failure(command);
}

bool Subversion::is_locked(const PathList& paths) {
    return every_status(_command, " status -u ", paths, status_shows_own_lock);
}

bool Subversion::is_conflicted(const PathList& paths) {
    return every_status(_command, " status ", paths, status_shows_conflict);
}

void Subversion::unlock(const PathList& paths) {
    SubversionCommand command(_command);
    run_checked(command.words(" unlock --non-interactive ").list(paths));
}

void Subversion::update(const PathList& paths, bool /*recursive*/) {
    SubversionCommand command(_command);
    run_checked(command.words(" update --non-interactive ").list(paths));
}

void Subversion::commit(const PathList& paths, const std::string& message) {
    SubversionCommand command(_command);
    command.words(" commit --no-unlock --non-interactive -N -m ").quoted(message).words(" ");
    run_checked(command.targets(write_targets(paths)));
}

void Subversion::revert(const PathList& paths) {
    SubversionCommand command(_command);
    run_checked(command.words(" revert ").targets(write_targets(paths)));
}

void Subversion::add(const PathList& paths) {
    SubversionCommand command(_command);
    run_checked(command.words(" add -N ").targets(write_targets(paths)));
}

void Subversion::remove(const PathList& paths) {
    SubversionCommand command(_command);
    run_checked(command.words(" remove --non-interactive ").targets(write_targets(paths)));
}

void Subversion::resolve_mine(const PathList& paths) {
    // The client keeps the local version of a conflicted file beside it as
    // ".mine"; a copy that fails goes unnoticed, as "resolved" still follows.
    for (const std::string& path : paths) {
        std::error_code ignored;
        std::filesystem::copy_file(path + ".mine", path, std::filesystem::copy_options::overwrite_existing, ignored);
    }
    SubversionCommand command(_command);
    run_checked(command.words(" resolved ").list(paths));
}

std::string Subversion::revision(const std::string& path) {
    SubversionCommand command(_command);
    const ClientRun run = run_client(command.words(" info ").quoted(path));
    if (run.code != 0)
        return std::string();
    log_inf << run.out << std::flush;
    log_err << run.err << std::flush;
    return info_revision(run.out);
}

std::string Subversion::log(const std::string& path, const std::string& first, const std::string& last) {
    SubversionCommand command(_command);
    command.words(" log ").quoted(path).words(" --revision ").plain(first + ":" + last);
    const ClientRun run = run_client(command);
    return run.code == 0 ? run.out : std::string();
}

bool Subversion::is_versioned(const std::string& path) {
    SubversionCommand command(_command);
    const ClientRun run = run_client(command.words(" info ").quoted(path));
    return run.code == 0 && run.err.empty();
}

std::string Subversion::url(const std::string& path) {
    SubversionCommand command(_command);
    const ClientRun run = run_checked(command.words(" info ").quoted(path));
    const std::optional<std::string> url = info_url(run.out);
    if (!url)
        throw ErrorWithCStack("Failure retrieving url for " + path);
    return *url;
}

} // namespace kvl
