#pragma once
// Little-endian writing and bounds-checked reading of the layer's blocks.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::steam {

struct ByteWriter {
    std::vector<uint8_t> bytes;
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) { put(v, 2); }
    void u32(uint32_t v) { put(v, 4); }
    void u64(uint64_t v) { put(v, 8); }
    void raw(const void* data, size_t size) {
        auto p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
    void put(uint64_t v, int count) {
        for (int i = 0; i < count; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
};

// Reads past the end give zero and mark the reader failed.
class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) : _data(data), _size(size) {}
    uint8_t u8() { return uint8_t(get(1)); }
    uint16_t u16() { return uint16_t(get(2)); }
    uint32_t u32() { return uint32_t(get(4)); }
    uint64_t u64() { return get(8); }
    // The next count bytes, or null (and failed) when fewer are left.
    const uint8_t* take(size_t count) {
        if (_size - _offset < count) {
            _failed = true;
            _offset = _size;
            return nullptr;
        }
        const uint8_t* at = _data + _offset;
        _offset += count;
        return at;
    }
    bool failed() const { return _failed; }
    size_t offset() const { return _offset; }
    size_t left() const { return _size - _offset; }

private:
    uint64_t get(int count) {
        if (_size - _offset < size_t(count)) {
            _failed = true;
            _offset = _size;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < count; ++i)
            v |= uint64_t(_data[_offset + i]) << (8 * i);
        _offset += count;
        return v;
    }
    const uint8_t* _data;
    size_t _size;
    size_t _offset = 0;
    bool _failed = false;
};

} // namespace platform::steam
