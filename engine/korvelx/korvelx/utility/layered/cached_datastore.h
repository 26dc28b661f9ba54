#pragma once
// A read-only file store that reads whole blocks past the system cache into a
// private ring of slots. After each read it keeps the block read last and its
// predecessor, so forward sequential reading touches the disk once per block.
// Safe for concurrent readers.
#include "korvelx/utility/files/file_datastore.h"
#include "platform/threads/critical_section.h"

#include <string>

namespace kvl {

class CachedFileDataStore : public FileDataStoreBase {
public:
    // A ring of cache_kb / block_kb blocks of block_kb KB, no more than the
    // file has. Raises DiskError "Cannot open cache <path>" or "Cannot get
    // file size on cache <path>".
    CachedFileDataStore(const std::string& path, uint32_t cache_kb, uint32_t block_kb);
    ~CachedFileDataStore() override;

    // Read-only: a write fails the engine's check.
    uint32_t write(uint64_t position, const void* source, uint32_t length) override;
    uint32_t read(uint64_t position, void* destination, uint32_t length) override;
    uint64_t size() const override { return _file_size; }
    bool is_open() const override { return _handle >= 0; }

    uint32_t block_count() const { return _block_count; }
    // Reads issued to the disk so far (each fills one run of slots).
    uint64_t disk_reads() const;

private:
    bool is_cached(uint64_t block) const {
        return block >= _first_block && block - _first_block < _cached_count;
    }
    unsigned char* slot_of(uint64_t block) const;
    void fill(uint64_t block, uint64_t want);

    int _handle = -1;
    uint64_t _file_size = 0;
    uint32_t _block_bytes = 0;
    uint32_t _block_count = 0;
    unsigned char* _buffer = nullptr;
    uint32_t _ring_start = 0;
    uint64_t _first_block = 0;
    uint32_t _cached_count = 0;
    uint64_t _disk_reads = 0;
    mutable platform::CriticalSection _lock{4000};
};

} // namespace kvl
