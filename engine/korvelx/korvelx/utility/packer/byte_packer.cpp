#include "korvelx/utility/packer/byte_packer.h"

#include "korvelx/utility/error.h"

#include <algorithm>
#include <cstring>

namespace kvl {

void BytePacker::write(const void* bytes, size_t s) {
    KVL_CHECK(left() >= s);
    if (s > 0)
        std::memcpy(_cursor, bytes, s);
    _cursor += s;
}

void BytePacker::write_u8(int64_t i) {
    KVL_CHECK(i >= 0 && i <= 255);
    const uint8_t byte = static_cast<uint8_t>(i);
    write(&byte, 1);
}

void BytePacker::write_u16(int64_t i) {
    KVL_CHECK(i >= 0 && i <= 65535);
    const uint8_t bytes[2] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
    write(bytes, 2);
}

void BytePacker::write_u32(uint32_t i) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i >> 16),
                              static_cast<uint8_t>(i >> 24)};
    write(bytes, 4);
}

void BytePacker::write_float(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    write_u32(bits);
}

void BytePacker::write_string(const std::string& text) {
    const size_t length = std::min<size_t>(text.size(), 255);
    write_u8(static_cast<int64_t>(length));
    write(text.data(), length);
}

void ByteUnpacker::need(size_t s) const {
    if (left() < s)
        throw UnpackError();
}

void ByteUnpacker::read(void* out, size_t s) {
    need(s);
    if (s > 0)
        std::memcpy(out, _cursor, s);
    _cursor += s;
}

uint8_t ByteUnpacker::read_u8() {
    need(1);
    return *_cursor++;
}

uint16_t ByteUnpacker::read_u16() {
    need(2);
    const uint16_t value = static_cast<uint16_t>(_cursor[0] | (_cursor[1] << 8));
    _cursor += 2;
    return value;
}

uint32_t ByteUnpacker::read_u32() {
    need(4);
    const uint32_t value = uint32_t(_cursor[0]) | (uint32_t(_cursor[1]) << 8) | (uint32_t(_cursor[2]) << 16) |
                           (uint32_t(_cursor[3]) << 24);
    _cursor += 4;
    return value;
}

float ByteUnpacker::read_float() {
    const uint32_t bits = read_u32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

std::string ByteUnpacker::read_string() {
    const size_t length = read_u8();
    need(length);
    std::string text(reinterpret_cast<const char*>(_cursor), length);
    _cursor += length;
    return text;
}

void ByteUnpacker::skip(size_t s) {
    need(s);
    _cursor += s;
}

} // namespace kvl
