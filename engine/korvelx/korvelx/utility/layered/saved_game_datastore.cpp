#include "korvelx/utility/layered/saved_game_datastore.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/whole_file.h"
#include "korvelx/utility/log.h"

#include <exception>

namespace kvl {

SavedGameDataStoreDiskFile::SavedGameDataStoreDiskFile(const Archive& archive, bool for_read)
    : _archive(archive), _path(archive.name()), _for_read(for_read) {}

SavedGameDataStoreDiskFile::SavedGameDataStoreDiskFile(FileSystem& files, const std::string& path)
    : _files(&files), _path(path), _for_read(false) {}

SavedGameDataStoreDiskFile::~SavedGameDataStoreDiskFile() {
    // The saver saw its flush fail: writing the save now, unseen, would
    // contradict what it was told.
    if (_failed)
        return;
    try {
        flush();
    } catch (const std::exception& e) {
        log_err << "[SavedGameDataStore] Could not save " << _path << ": " << e.what() << std::endl;
    } catch (...) {
        log_err << "[SavedGameDataStore] Could not save " << _path << std::endl;
    }
}

uint32_t SavedGameDataStoreDiskFile::write(uint64_t position, const void* source, uint32_t length) {
    KVL_CHECK_MSG(!_for_read, "Cannot write in a file open for reading");
    const uint32_t written = _buffer.write(position, source, length);
    _unsaved = true;
    return written;
}

uint32_t SavedGameDataStoreDiskFile::read(uint64_t position, void* destination, uint32_t length) {
    KVL_CHECK_MSG(_for_read, "Cannot read in a file open for writing");
    const uint64_t saved = saved_size();
    _archive.set_position(static_cast<int64_t>(position), 0);
    if (position + length > saved)
        length = static_cast<uint32_t>(saved - position);
    _archive.checked_read(destination, length);
    return length;
}

bool SavedGameDataStoreDiskFile::close() {
    flush();
    return true;
}

uint64_t SavedGameDataStoreDiskFile::saved_size() { return _for_read ? _archive.size() : 0; }

void SavedGameDataStoreDiskFile::flush() {
    if (_for_read || !_unsaved)
        return;
    if (_files) {
        _failed = true;
        write_whole_file(*_files, _path, _buffer.data(), static_cast<size_t>(_buffer.size()));
        _failed = false;
        _unsaved = false;
        return;
    }
    // The whole save in one piece, from the start of the file.
    _archive.set_position(0, 0);
    _archive.checked_write(_buffer.data(), static_cast<uint32_t>(_buffer.size()));
    _unsaved = false;
}

} // namespace kvl
