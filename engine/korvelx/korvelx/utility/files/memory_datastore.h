#pragma once
// Stores over bytes in memory: a read-only view of a buffer, and a growable
// buffer. Neither has a lock; one thread uses a store at a time.
#include "korvelx/utility/files/datastore.h"

namespace kvl {

class ConstMemoryDataStore : public DataStore {
public:
    // When owns is set, data must come from ::operator new and is released with the store.
    ConstMemoryDataStore(const void* data, uint32_t size, bool owns);
    ~ConstMemoryDataStore() override;

    // Always raises ErrorWithCStack: the bytes are read-only.
    uint32_t write(uint64_t position, const void* source, uint32_t length) override;
    uint32_t read(uint64_t position, void* destination, uint32_t length) override;
    uint64_t size() const override { return _size; }

private:
    const unsigned char* _data;
    uint32_t _size;
    bool _owns;
};

class MemoryDataStore : public DataStore {
public:
    MemoryDataStore() = default;
    ~MemoryDataStore() override;

    // Grows as needed and returns length. A write whose end passes 2^32 - 1
    // cannot be held and raises std::range_error.
    uint32_t write(uint64_t position, const void* source, uint32_t length) override;
    uint32_t read(uint64_t position, void* destination, uint32_t length) override;
    uint64_t size() const override { return _size; }

    // Sets the size to n, with room for exactly max(n, size) bytes; new bytes are zero.
    void resize(uint32_t n);

    const unsigned char* data() const { return _data; }
    uint32_t capacity() const { return _capacity; }

private:
    void reallocate(uint32_t capacity);

    unsigned char* _data = nullptr;
    uint32_t _size = 0;
    uint32_t _capacity = 0;
};

} // namespace kvl
