#pragma once
// Files kept for a later run are written whole: the bytes go to a temporary
// file beside the target, and only a successful close puts them in its place
// (synced, renamed, folder synced). A failure, or an archive dropped without
// close, removes the temporary file and leaves the old target as it was.
// Errors raise DiskError naming the target.
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/datastore.h"
#include "platform/files/whole_file.h"

#include <functional>
#include <string>

namespace kvl {

class FileSystem;

class WholeFileDataStore : public DataStore {
public:
    // native: the target's path as the disk layer takes it.
    explicit WholeFileDataStore(const std::string& native);
    ~WholeFileDataStore() override;

    uint32_t write(uint64_t position, const void* source, uint32_t length) override;
    // Reads back what was written so far.
    uint32_t read(uint64_t position, void* destination, uint32_t length) override;
    // Puts the file in place; true once it is.
    bool close() override;
    uint64_t size() const override { return _size; }
    bool size_may_change() const override { return true; }
    // Runs once the file is in place (the tree of a file system learns of
    // the file then, not before: a write that fails leaves no trace).
    void on_commit(std::function<void()> hook) { _on_commit = std::move(hook); }

private:
    [[noreturn]] void fail(const std::string& what, int code);

    platform::WholeFile _file;
    std::string _target;
    uint64_t _size = 0;
    bool _committed = false;
    std::function<void()> _on_commit;
};

// An archive that writes native whole, under name.
Archive open_whole_file(const std::string& name, const std::string& native);

// Writes the bytes as path of files, whole; the archive is closed here.
void write_whole_file(FileSystem& files, const std::string& path, const void* data, size_t size);
inline void write_whole_file(FileSystem& files, const std::string& path, const std::string& text) {
    write_whole_file(files, path, text.data(), text.size());
}
// Removes what writers that are gone left unfinished in the native folder
// (and the folders below when recursive), with one INF line when there was
// any. Returns how many files went.
int sweep_unfinished_files(const std::string& native_folder, bool recursive);

// Closes an archive from FileSystem::open_whole, raising DiskError naming
// the target when the file could not be put in place.
void commit_whole_file(Archive& archive);

} // namespace kvl
