#pragma once
// Files written whole: the bytes go to a temporary file in the target's
// folder, which is synced, renamed over the target, and the folder synced, so
// that after a crash or a failure the target holds either its old bytes or
// all of the new ones. Functions return the system's error code, 0 on success.
#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {

struct WholeFile {
    int fd = -1;
    std::string target; // OS path
    std::string temp;   // OS path, beside the target
};

// Creates the temporary file. It takes the mode (and, where the system lets
// us, the owner) of the target it will replace; for a new target, the mode
// asked for, less the umask.
int begin_whole_file(const std::string& path, WholeFile& file, unsigned new_mode = 0666);
// Reads up to size bytes at offset of what was written so far; returns the
// count read, or -1 with error set.
int64_t read_whole_file(WholeFile& file, void* data, uint64_t size, uint64_t offset, int& error);
// Writes size bytes at offset into the temporary file.
int write_whole_file(WholeFile& file, const void* data, uint64_t size, uint64_t offset);
// Syncs, renames over the target and syncs the folder. On failure the
// temporary file is removed and the target is untouched.
int commit_whole_file(WholeFile& file);
// Removes the temporary file; the target is untouched. Safe to repeat.
void abandon_whole_file(WholeFile& file);

// The same for writers that must not allocate from the heap (the heap's own
// dump): the temporary file's name goes to temp (capacity bytes); null with
// errno set on failure. The commit puts the file in place (or removes it on
// failure) and closes the stream either way; it returns the error code.
std::FILE* begin_whole_stream(const char* target, char* temp, size_t capacity);
int commit_whole_stream(std::FILE* stream, const char* temp, const char* target);

// Temporary files are named "." + the target's name + "." + the writer's
// process id + "-" + a number + ".tmp"; listings leave such names out.
bool is_whole_file_temp(const std::string& name);
// Removes the temporary files left in folder (and its folders below, links
// not followed, when recursive) by writers whose process is gone. Returns
// how many were removed.
int sweep_whole_file_temps(const std::string& folder, bool recursive);

// Test seam, compiled in and left alone by the engine. Setting it restarts
// its count. Only targets whose path ends with `only` count (empty: all).
struct WholeFileSeam {
    std::string only;
    int fail_write = 0;       // this write of a counted target fails with EIO (1 = the first; 0: none)
    bool fail_rename = false; // the next rename of a counted target fails with EIO
};
void set_whole_file_seam(const WholeFileSeam& seam);
// Writes to counted targets since the seam was set.
int whole_file_seam_writes();

} // namespace platform
