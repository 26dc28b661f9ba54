#include "korvelx/utility/packer/bit_packer.h"

#include "korvelx/utility/error.h"

#include <algorithm>
#include <cstring>

namespace kvl {

void BitPacker::write_bits(uint32_t value, int n) {
    KVL_CHECK(n >= 0 && n <= 32);
    while (n > 0) {
        if (_bit_offset == 0) {
            // A new byte is begun: it must lie inside the buffer.
            KVL_CHECK(size() < _buffer_size);
            *_cursor = 0;
        }
        const int room = 8 - _bit_offset;
        const int take = std::min(room, n);
        const uint32_t chunk = value & ((1u << take) - 1u);
        *_cursor = static_cast<uint8_t>(*_cursor | (chunk << _bit_offset));
        value = take == 32 ? 0 : value >> take;
        n -= take;
        _bit_offset += take;
        if (_bit_offset == 8) {
            _bit_offset = 0;
            ++_cursor;
        }
    }
    KVL_CHECK(size() <= _buffer_size);
}

void BitPacker::write_bytes(const void* bytes, size_t s) {
    if (_bit_offset != 0) {
        _bit_offset = 0;
        ++_cursor;
    }
    KVL_CHECK(left() >= s);
    if (s > 0)
        std::memcpy(_cursor, bytes, s);
    _cursor += s;
}

uint32_t BitUnpacker::read_bits(int n) {
    KVL_CHECK(n >= 0 && n <= 32);
    uint32_t value = 0;
    int done = 0;
    while (done < n) {
        if (whole_bytes_left() == 0)
            throw UnpackError();
        const int room = 8 - _bit_offset;
        const int take = std::min(room, n - done);
        const uint32_t chunk = (static_cast<uint32_t>(*_cursor) >> _bit_offset) & ((1u << take) - 1u);
        value |= chunk << done;
        done += take;
        _bit_offset += take;
        if (_bit_offset == 8) {
            _bit_offset = 0;
            ++_cursor;
        }
    }
    return value;
}

void BitUnpacker::align() {
    if (_bit_offset != 0) {
        _bit_offset = 0;
        ++_cursor;
    }
}

void BitUnpacker::read_bytes(void* out, size_t s) {
    align();
    if (whole_bytes_left() < s)
        throw UnpackError();
    if (s > 0)
        std::memcpy(out, _cursor, s);
    _cursor += s;
}

uint16_t BitUnpacker::read_u16() {
    uint8_t b[2];
    read_bytes(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t BitUnpacker::read_u32() {
    uint8_t b[4];
    read_bytes(b, 4);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

std::string BitUnpacker::read_string() {
    uint8_t length = 0;
    read_bytes(&length, 1);
    const size_t count = std::min<size_t>(length, whole_bytes_left());
    std::string text(reinterpret_cast<const char*>(_cursor), count);
    _cursor += count;
    return text;
}

} // namespace kvl
