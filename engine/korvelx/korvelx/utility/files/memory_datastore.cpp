#include "korvelx/utility/files/memory_datastore.h"

#include "korvelx/utility/error.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace kvl {

namespace {
uint32_t copy_out(const unsigned char* data, uint32_t size, uint64_t position, void* destination, uint32_t length) {
    if (position >= size)
        return 0;
    uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(length, size - position));
    if (count)
        std::memcpy(destination, data + position, count);
    return count;
}
} // namespace

ConstMemoryDataStore::ConstMemoryDataStore(const void* data, uint32_t size, bool owns)
    : _data(static_cast<const unsigned char*>(data)), _size(size), _owns(owns) {}

ConstMemoryDataStore::~ConstMemoryDataStore() {
    if (_owns)
        ::operator delete(const_cast<unsigned char*>(_data));
}

uint32_t ConstMemoryDataStore::write(uint64_t, const void*, uint32_t) {
    throw ErrorWithCStack("Cant write to const memmory data store");
}

uint32_t ConstMemoryDataStore::read(uint64_t position, void* destination, uint32_t length) {
    return copy_out(_data, _size, position, destination, length);
}

MemoryDataStore::~MemoryDataStore() { ::operator delete(_data); }

void MemoryDataStore::reallocate(uint32_t capacity) {
    size_t bytes = std::max<size_t>(capacity, 1);
    auto* fresh = static_cast<unsigned char*>(::operator new(bytes, std::nothrow));
    if (!fresh)
        throw OOMException(static_cast<uint32_t>(bytes));
    if (_size)
        std::memcpy(fresh, _data, std::min(_size, capacity));
    ::operator delete(_data);
    _data = fresh;
    _capacity = capacity;
}

uint32_t MemoryDataStore::write(uint64_t position, const void* source, uint32_t length) {
    const uint64_t end = position + length;
    if (end > UINT32_MAX || end < position)
        throw std::range_error("MemoryDataStore::write() Attempt to write past 4 GB");
    if (end > _capacity) {
        // Grow by a fifth and a little, so appends stay amortised.
        uint64_t grown = 10 + static_cast<uint64_t>(static_cast<float>(_capacity) * 1.2f);
        reallocate(static_cast<uint32_t>(std::min<uint64_t>(std::max(end, grown), UINT32_MAX)));
    }
    if (length)
        std::memcpy(_data + position, source, length);
    if (end > _size)
        _size = static_cast<uint32_t>(end);
    return length;
}

uint32_t MemoryDataStore::read(uint64_t position, void* destination, uint32_t length) {
    return copy_out(_data, _size, position, destination, length);
}

void MemoryDataStore::resize(uint32_t n) {
    uint32_t capacity = std::max(n, _size);
    if (capacity != _capacity)
        reallocate(capacity);
    if (n > _size)
        std::memset(_data + _size, 0, n - _size);
    _size = n;
}

} // namespace kvl
