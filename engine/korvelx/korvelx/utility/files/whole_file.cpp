#include "korvelx/utility/files/whole_file.h"

#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/files/filesystem.h"
#include "korvelx/utility/files/path.h"
#include "korvelx/utility/log.h"
#include "platform/files/file.h"

namespace kvl {

WholeFileDataStore::WholeFileDataStore(const std::string& native) : _target(platform::os_path(native)) {
    const int error = platform::begin_whole_file(native, _file);
    if (error != 0)
        KVL_THROW_DISK_ERROR_CODE("Cannot open " + quoted(_target), error);
    // Named as the system names it, so the message shows the file a user finds.
    _target = _file.target;
}

WholeFileDataStore::~WholeFileDataStore() { platform::abandon_whole_file(_file); }

void WholeFileDataStore::fail(const std::string& what, int code) {
    platform::abandon_whole_file(_file);
    KVL_THROW_DISK_ERROR_CODE(what + " " + quoted(_target), code);
}

uint32_t WholeFileDataStore::write(uint64_t position, const void* source, uint32_t length) {
    if (length == 0)
        return 0;
    if (_file.fd < 0 || _committed)
        fail("Cannot write to file", EBADF);
    const int error = platform::write_whole_file(_file, source, length, position);
    if (error != 0)
        fail("Cannot write to file", error);
    if (position + length > _size)
        _size = position + length;
    return length;
}

uint32_t WholeFileDataStore::read(uint64_t position, void* destination, uint32_t length) {
    if (length == 0 || _file.fd < 0)
        return 0;
    int error = 0;
    const int64_t got = platform::read_whole_file(_file, destination, length, position, error);
    if (got < 0)
        fail("Cannot read from file", error);
    return static_cast<uint32_t>(got);
}

bool WholeFileDataStore::close() {
    if (_committed)
        return true;
    // A failed write already dropped the temporary file.
    if (_file.fd < 0)
        fail("Cannot write to file", EBADF);
    const int error = platform::commit_whole_file(_file);
    if (error != 0)
        fail("Cannot write to file", error);
    _committed = true;
    if (_on_commit)
        _on_commit();
    return true;
}

Archive open_whole_file(const std::string& name, const std::string& native) {
    return Archive(name, new WholeFileDataStore(native), 0, 0, true);
}

void commit_whole_file(Archive& archive) {
    if (!is_valid_archive(archive))
        KVL_THROW_DISK_ERROR_CODE("Cannot open " + quoted(archive.name()), ENOENT);
    archive.close();
}

int sweep_unfinished_files(const std::string& native_folder, bool recursive) {
    const std::string folder = platform::os_path(native_folder);
    const int removed = platform::sweep_whole_file_temps(folder, recursive);
    if (removed > 0)
        log_inf << "[File] Removed " << removed << " unfinished temporary file" << (removed == 1 ? "" : "s")
                << " in " << quoted(folder) << std::endl;
    return removed;
}

void write_whole_file(FileSystem& files, const std::string& path, const void* data, size_t size) {
    Archive out = files.open_whole(path);
    if (!is_valid_archive(out))
        KVL_THROW_DISK_ERROR_CODE("Cannot open " + quoted(files.system_path(path)), ENOENT);
    if (size)
        out.checked_write(data, static_cast<uint32_t>(size));
    out.close();
}

} // namespace kvl
