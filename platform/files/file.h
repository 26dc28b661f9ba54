#pragma once
// The disk under the engine's file systems and data stores. Paths may use "\"
// or "/" as separators; they reach the system with "/". A leading separator
// is an absolute root. When a name is missing, the lookup is repeated with
// each missing component matched without regard to ASCII case, since data
// authored on a case-insensitive disk may name files in another case.
// Functions that can fail return the system's error code (errno), 0 on success.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr unsigned file_access_read = 1;
constexpr unsigned file_access_write = 2;

enum class FileCreation {
    open_existing, // fails when the file is absent
    create_always, // created, or emptied when present
    open_always,   // created when absent
};

// The path as the system names it: every "\" turned into "/".
std::string os_path(const std::string& path);

// Opens a file; returns its descriptor, or -1 with error set. `unbuffered`
// asks to bypass the system cache; where the file system refuses that, the
// file is opened buffered.
int open_file(const std::string& path, unsigned access, FileCreation creation, bool unbuffered, int& error);
void close_file(int fd);

// Reads up to size bytes at offset; fewer only at the end of the file.
// Returns the count, or -1 with error set.
int64_t read_file_at(int fd, void* buffer, uint64_t size, uint64_t offset, int& error);
// Writes size bytes at offset. Returns the count, or -1 with error set.
int64_t write_file_at(int fd, const void* buffer, uint64_t size, uint64_t offset, int& error);
// The file's size in bytes; false with error set on failure.
bool file_size(int fd, uint64_t& size, int& error);

struct PathInfo {
    bool directory = false;
    uint64_t size = 0;
    uint64_t write_time = 0; // 100 ns ticks since 1601-01-01 (UTC)
};
int path_info(const std::string& path, PathInfo& info);

// Whether the path itself (not what it points to) is a symbolic link.
bool is_symbolic_link(const std::string& path);

// What the path names (links followed), as device and inode: two paths with
// the same identity are one file or folder. Returns errno, 0 on success.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    auto operator<=>(const FileIdentity&) const = default;
};
int file_identity(const std::string& path, FileIdentity& identity);

struct DirectoryEntry {
    std::string name;
    bool directory = false; // what it names, links followed
    bool link = false;      // the entry itself is a symbolic link
};
// Appends the entries of a folder in the system's order, without "." and "..".
int list_directory(const std::string& path, std::vector<DirectoryEntry>& entries);

int make_directory(const std::string& path); // the parent must exist
int remove_directory(const std::string& path); // the folder must be empty
int remove_file(const std::string& path);
int rename_path(const std::string& from, const std::string& to);

// Whether path, read below the folder root, stays inside root: every
// component that is a symbolic link, or "..", must lead to a place inside
// root (a link to nothing does not; a loop is left to the system, which
// refuses it). Components from the first missing one on are not looked at:
// nothing there can lead out yet. With parents_only the last component is
// not looked at either (removing or replacing a link does not follow it).
// Returns 0, or EACCES when the path leads outside.
int check_inside_root(const std::string& root, const std::string& path, bool parents_only = false);

// Seconds and nanoseconds since 1970 as 100 ns ticks since 1601.
uint64_t file_time_ticks(int64_t seconds, int64_t nanoseconds);

// The OS path with missing components replaced by a present name that equals
// them but for ASCII case; components with no such match are kept as given.
std::string resolve_path_case(const std::string& os_path);

} // namespace platform
