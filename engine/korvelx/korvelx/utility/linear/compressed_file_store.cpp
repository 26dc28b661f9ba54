#include "korvelx/utility/linear/compressed_file_store.h"

namespace kvl::linearfile {

CompressedFileDataStore::CompressedFileDataStore(const CompressedStreamReference& stream, uint32_t offset,
                                                 int32_t size, const LinearFileReference& linear_file,
                                                 const std::string& path)
    : _linear_file(linear_file), _stream(stream), _size(size), _offset(offset), _path(path) {}

CompressedFileDataStore::~CompressedFileDataStore() {
    _stream.reset();
    _linear_file.reset();
}

uint32_t CompressedFileDataStore::write(uint64_t, const void*, uint32_t) { return 0; }

uint32_t CompressedFileDataStore::read(uint64_t position, void* destination, uint32_t length) {
    if (length == 0 || _size <= 0 || position >= static_cast<uint64_t>(_size))
        return 0;
    const uint64_t left = static_cast<uint64_t>(_size) - position;
    if (length > left)
        length = static_cast<uint32_t>(left);
    const int32_t distance = _stream->read(_offset + static_cast<uint32_t>(position), destination,
                                           static_cast<int32_t>(length));
    if (distance != 0)
        _linear_file->record_seek(_path, false, distance);
    return length;
}

} // namespace kvl::linearfile
