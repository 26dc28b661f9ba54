#include "korvelx/utility/files/file_datastore.h"

#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/path.h"

namespace kvl {

FileDataStore::FileDataStore(const std::string& path, platform::FileCreation creation, unsigned access)
    : _path(path) {
    int error = 0;
    _handle = platform::open_file(path, access, creation, false, error);
    if (_handle < 0)
        KVL_THROW_DISK_ERROR_CODE("Cannot open " + quoted(path), error);
}

FileDataStore::~FileDataStore() { platform::close_file(_handle); }

uint32_t FileDataStore::write(uint64_t position, const void* source, uint32_t length) {
    if (length == 0 || _handle < 0)
        return 0;
    int error = 0;
    int64_t written = platform::write_file_at(_handle, source, length, position, error);
    if (written < 0)
        KVL_THROW_DISK_ERROR_CODE("Cannot write to file " + quoted(_path), error);
    return static_cast<uint32_t>(written);
}

uint32_t FileDataStore::read(uint64_t position, void* destination, uint32_t length) {
    if (length == 0 || _handle < 0)
        return 0;
    int error = 0;
    int64_t got = platform::read_file_at(_handle, destination, length, position, error);
    if (got < 0)
        KVL_THROW_DISK_ERROR_CODE("Cannot read from file " + quoted(_path), error);
    return static_cast<uint32_t>(got);
}

uint64_t FileDataStore::size() const {
    uint64_t bytes = 0;
    int error = 0;
    if (!platform::file_size(_handle, bytes, error))
        throw ErrorWithCStack("GetFileSizeEx() failed with returncode " + std::to_string(error) + ", path: " + _path);
    return bytes;
}

} // namespace kvl
