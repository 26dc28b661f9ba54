#pragma once
// FileSystem: the interface over a tree of paths through which every file is
// reached. Paths are relative to the file system's root; absence is an
// answer (false, 0, an empty text, an archive without a store), while
// failures of the operating system raise DiskError.
#include "korvelx/utility/files/archive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvl {

// Answers of FileSystem::missing.
enum MissingStatus : int {
    path_present = 0, // the path is here
    path_absent = 1,  // not here: ask the next file system
    path_removed = 2, // removed here: no file system below may be asked
};

class FileSystem {
public:
    FileSystem() = default;
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;
    virtual ~FileSystem() = default;

    virtual bool exists(const std::string& path) = 0;
    virtual int missing(const std::string& path) { return exists(path) ? path_present : path_absent; }
    virtual bool is_directory(const std::string& path) {
        (void)path;
        return false;
    }
    // A symbolic link on disk: removing it removes the link, and walks do
    // not enter it.
    virtual bool is_link(const std::string& path) {
        (void)path;
        return false;
    }
    // Whether the path passes a symbolic link that leads out of the tree this
    // file system serves. With last_part_itself the last part is not
    // followed: removing or replacing a link acts on the link alone.
    virtual bool leads_outside(const std::string& path, bool last_part_itself) {
        (void)path;
        (void)last_part_itself;
        return false;
    }
    // Where the file's bytes live for a reader that goes to the system
    // directly: the native file, and the byte range inside it (offset 0 and
    // size -1 for a whole file). Either out pointer may be null.
    virtual std::string system_path(const std::string& path, uint64_t* offset, int32_t* size) = 0;
    // The native path, for display, logging and external tools.
    virtual std::string system_path(const std::string& path) = 0;
    // The path as the whole layered tree names it.
    virtual std::string full_path(const std::string& path) = 0;
    // mode: letters r, w, a and + (others are accepted); tag and hint are
    // passed along unchanged by layered file systems and read by none.
    virtual Archive open(const std::string& path, const std::string& mode, const std::string& tag, int hint) = 0;
    // For the saved-games file system; reserved is always 0 and script_value
    // names a script-stack slot (0 for none).
    virtual Archive open_savegame(const std::string& path, const std::string& mode, int reserved, int script_value,
                                  const std::string& tag, int hint) = 0;
    // For writing a file kept for a later run (see whole_file.h): the target
    // changes only when the archive is closed, and then to all of the bytes.
    // Stores that are not on disk open the file with "w".
    virtual Archive open_whole(const std::string& path) { return open(path, "w", "", 0); }
    virtual bool make_dir(const std::string& path) = 0;
    virtual bool remove(const std::string& path) = 0;
    // Appends the names (not paths) of the folders (directories true) or
    // files directly inside path. Never clears out.
    virtual void list(std::vector<std::string>& out, const std::string& path, bool directories) = 0;
    virtual bool is_read_only() const { return false; }
    virtual void refresh(const std::string& path) { (void)path; }
    // Time of the last write in 100 ns ticks since 1601-01-01, or 0 when absent.
    virtual uint64_t last_modified(const std::string& path) = 0;
};

} // namespace kvl
