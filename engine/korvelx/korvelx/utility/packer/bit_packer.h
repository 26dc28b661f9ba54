#pragma once
// Bit blocks of network payloads: bits fill each byte from its least
// significant bit, values go least significant bit first, and a block ends
// at a whole byte.
#include <cstddef>
#include <cstdint>
#include <string>

namespace kvl {

class BitPacker {
public:
    BitPacker(uint8_t* buffer, size_t capacity) : _start(buffer), _cursor(buffer), _buffer_size(capacity) {}

    // The n (0..32) low bits of value.
    void write_bits(uint32_t value, int n);
    // Moves to the next whole byte first.
    void write_bytes(const void* bytes, size_t s);

    // Bytes touched: the current partial byte counts.
    size_t size() const { return static_cast<size_t>(_cursor - _start) + (_bit_offset != 0 ? 1 : 0); }
    size_t left() const { return _buffer_size - size(); }
    const uint8_t* data() const { return _start; }

private:
    uint8_t* _start;
    uint8_t* _cursor;
    int _bit_offset = 0;
    size_t _buffer_size;
};

class BitUnpacker {
public:
    BitUnpacker(const uint8_t* bytes, size_t size) : _start(bytes), _cursor(bytes), _size(size) {}

    // The next n (0..32) bits, least significant first.
    uint32_t read_bits(int n);
    // These move to the next whole byte first.
    void read_bytes(void* out, size_t s);
    uint16_t read_u16();
    uint32_t read_u32();
    // The length byte, then at most as many bytes as are left.
    std::string read_string();

    // Bytes touched so far, the current partial byte included.
    size_t size() const { return static_cast<size_t>(_cursor - _start) + (_bit_offset != 0 ? 1 : 0); }

private:
    void align();
    size_t whole_bytes_left() const { return _size - static_cast<size_t>(_cursor - _start); }

    const uint8_t* _start;
    const uint8_t* _cursor;
    int _bit_offset = 0;
    size_t _size;
};

} // namespace kvl
