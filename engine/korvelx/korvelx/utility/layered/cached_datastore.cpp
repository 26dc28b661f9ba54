#include "korvelx/utility/layered/cached_datastore.h"

#include "korvelx/utility/files/disk_error.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/path.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kvl {

namespace {
// Reads that bypass the system cache need buffers aligned to the device's
// blocks; a page covers every device we meet.
constexpr size_t ring_alignment = 4096;
} // namespace

CachedFileDataStore::CachedFileDataStore(const std::string& path, uint32_t cache_kb, uint32_t block_kb) {
    KVL_CHECK_MSG(block_kb > 0 && block_kb < (1u << 22), "[CachedFileDataStore] Block size out of range");
    int error = 0;
    _handle = platform::open_file(path, platform::file_access_read, platform::FileCreation::open_existing, true, error);
    if (_handle < 0)
        KVL_THROW_DISK_ERROR_CODE("Cannot open cache " + quoted(path), error);
    if (!platform::file_size(_handle, _file_size, error)) {
        platform::close_file(_handle);
        KVL_THROW_DISK_ERROR_CODE("Cannot get file size on cache " + quoted(path), error);
    }
    _block_bytes = block_kb * 1024;
    _block_count = cache_kb / block_kb;
    const uint64_t file_blocks = (_file_size + _block_bytes - 1) / _block_bytes;
    if (file_blocks < _block_count)
        _block_count = static_cast<uint32_t>(file_blocks);
    // A cache smaller than one block still needs a slot to read through.
    if (_block_count == 0 && file_blocks > 0)
        _block_count = 1;
    size_t bytes = std::max<size_t>(size_t(_block_bytes) * _block_count, 1);
    bytes = (bytes + ring_alignment - 1) / ring_alignment * ring_alignment;
    _buffer = static_cast<unsigned char*>(std::aligned_alloc(ring_alignment, bytes));
    if (!_buffer) {
        platform::close_file(_handle);
        throw OOMException(static_cast<uint32_t>(std::min<size_t>(bytes, UINT32_MAX)));
    }
}

CachedFileDataStore::~CachedFileDataStore() {
    platform::close_file(_handle);
    std::free(_buffer);
}

uint32_t CachedFileDataStore::write(uint64_t, const void*, uint32_t) {
    KVL_CHECK(0);
    return 0;
}

uint64_t CachedFileDataStore::disk_reads() const {
    platform::ScopedLock lock(_lock);
    return _disk_reads;
}

unsigned char* CachedFileDataStore::slot_of(uint64_t block) const {
    uint64_t slot = (_ring_start + (block - _first_block)) % _block_count;
    return _buffer + slot * _block_bytes;
}

void CachedFileDataStore::fill(uint64_t block, uint64_t want) {
    if (is_cached(block))
        return;
    // The new ring state is kept aside until the read succeeded, so a failing
    // read leaves the ring as it was.
    uint32_t ring_start = 0;
    uint64_t first_block = block;
    uint32_t cached_count = 0;
    if (block > 0 && is_cached(block - 1) && want < _block_count) {
        ring_start = static_cast<uint32_t>((_ring_start + (block - 1 - _first_block)) % _block_count);
        first_block = block - 1;
        cached_count = 1;
    }
    const uint32_t slot = static_cast<uint32_t>((ring_start + (block - first_block)) % _block_count);
    const uint32_t run_end = slot < ring_start ? ring_start : _block_count;
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(want, run_end - slot));
    unsigned char* target = _buffer + size_t(slot) * _block_bytes;
    const uint64_t bytes = uint64_t(count) * _block_bytes;

    int error = 0;
    ++_disk_reads;
    int64_t got = platform::read_file_at(_handle, target, bytes, block * _block_bytes, error);
    if (got < 0)
        KVL_THROW_DISK_ERROR_CODE("Cannot read file", error);
    // Past the end of the file the slot holds zeros, never an older block's bytes.
    if (static_cast<uint64_t>(got) < bytes)
        std::memset(target + got, 0, bytes - static_cast<uint64_t>(got));

    _ring_start = ring_start;
    _first_block = first_block;
    _cached_count = cached_count + count;
}

uint32_t CachedFileDataStore::read(uint64_t position, void* destination, uint32_t length) {
    platform::ScopedLock lock(_lock);
    if (_handle < 0 || position >= _file_size)
        return 0;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(length, _file_size - position));
    if (n == 0)
        return 0;
    auto* out = static_cast<unsigned char*>(destination);
    const uint64_t first = position / _block_bytes;
    const uint64_t last = (position + n - 1) / _block_bytes;
    const uint32_t offset = static_cast<uint32_t>(position % _block_bytes);

    fill(first, last - first + 1);
    uint32_t count = std::min<uint32_t>(n, _block_bytes - offset);
    std::memcpy(out, slot_of(first) + offset, count);
    out += count;
    uint32_t remaining = n - count;

    for (uint64_t block = first + 1; block < last; ++block) {
        fill(block, last - block + 1);
        std::memcpy(out, slot_of(block), _block_bytes);
        out += _block_bytes;
        remaining -= _block_bytes;
    }
    if (last != first) {
        fill(last, 1);
        std::memcpy(out, slot_of(last), remaining);
    }

    // Keep the block read last and its predecessor.
    if (last - _first_block > 1) {
        uint64_t drop = last - 1 - _first_block;
        _first_block = last - 1;
        _cached_count -= static_cast<uint32_t>(drop);
        _ring_start = static_cast<uint32_t>((_ring_start + drop) % _block_count);
    }
    return n;
}

} // namespace kvl
