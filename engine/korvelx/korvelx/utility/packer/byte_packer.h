#pragma once
// Byte streams of network payloads: little-endian integers and strings of a
// one-byte length. The writer's overruns are programming errors (failed
// checks); the reader's are malformed input (UnpackError).
#include <cstddef>
#include <cstdint>
#include <string>

namespace kvl {

class BytePacker {
public:
    BytePacker(uint8_t* buffer, size_t capacity) : _start(buffer), _cursor(buffer), _capacity(capacity) {}

    void write(const void* bytes, size_t s);
    void write_u8(int64_t i);
    void write_u16(int64_t i);
    void write_u32(uint32_t i);
    void write_float(float f);
    // A string longer than 255 bytes is cut to its first 255: its length
    // byte could not say more, and the text after it would be read as packets.
    void write_string(const std::string& text);

    size_t size() const { return static_cast<size_t>(_cursor - _start); }
    size_t left() const { return _capacity - size(); }
    const uint8_t* data() const { return _start; }

private:
    uint8_t* _start;
    uint8_t* _cursor;
    size_t _capacity;
};

class ByteUnpacker {
public:
    ByteUnpacker(const uint8_t* bytes, size_t size) : _start(bytes), _cursor(bytes), _size(size) {}

    void read(void* out, size_t s);
    uint8_t read_u8();
    uint16_t read_u16();
    uint32_t read_u32();
    float read_float();
    std::string read_string();
    // Moves on without reading.
    void skip(size_t s);

    size_t position() const { return static_cast<size_t>(_cursor - _start); }
    size_t left() const { return _size - position(); }
    const uint8_t* cursor() const { return _cursor; }

private:
    void need(size_t s) const;

    const uint8_t* _start;
    const uint8_t* _cursor;
    size_t _size;
};

} // namespace kvl
