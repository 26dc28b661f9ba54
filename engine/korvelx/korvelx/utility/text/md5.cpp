#include "korvelx/utility/text/md5.h"

#include "korvelx/utility/text/text_format.h"

#include <cstring>

namespace kvl {

namespace {

constexpr uint32_t rotate_left(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Per-round shift amounts and the sine-derived constants of the algorithm.
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
constexpr uint32_t kSines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

void encode_le(uint8_t* out, const uint32_t* words, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        out[4 * i] = static_cast<uint8_t>(words[i]);
        out[4 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        out[4 * i + 2] = static_cast<uint8_t>(words[i] >> 16);
        out[4 * i + 3] = static_cast<uint8_t>(words[i] >> 24);
    }
}

} // namespace

MD5::MD5(const std::string& text)
    : _count{0, 0}, _state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476}, _buffer{}, _digest{} {
    update_string(text);
}

void MD5::update_string(const std::string& text) { update(text.data(), text.size()); }

void MD5::update(const void* bytes, size_t length) {
    const auto* input = static_cast<const uint8_t*>(bytes);
    size_t index = (_count[0] >> 3) & 0x3F;

    const uint64_t bits = (static_cast<uint64_t>(_count[1]) << 32 | _count[0]) + (static_cast<uint64_t>(length) << 3);
    _count[0] = static_cast<uint32_t>(bits);
    _count[1] = static_cast<uint32_t>(bits >> 32);

    size_t done = 0;
    const size_t space = 64 - index;
    if (length >= space) {
        std::memcpy(_buffer + index, input, space);
        transform(_buffer);
        for (done = space; done + 63 < length; done += 64)
            transform(input + done);
        index = 0;
    }
    if (length > done)
        std::memcpy(_buffer + index, input + done, length - done);
}

void MD5::transform(const uint8_t block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
               static_cast<uint32_t>(block[4 * i + 2]) << 16 | static_cast<uint32_t>(block[4 * i + 3]) << 24;

    uint32_t a = _state[0], b = _state[1], c = _state[2], d = _state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        uint32_t f;
        int g;
        switch (round) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (b & d) | (c & ~d); g = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        const uint32_t next = b + rotate_left(a + f + kSines[i] + x[g], kShifts[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    _state[0] += a;
    _state[1] += b;
    _state[2] += c;
    _state[3] += d;
}

void MD5::finish() {
    uint8_t length_bytes[8];
    encode_le(length_bytes, _count, 2);

    // Pad with 0x80 and zeros to 56 bytes modulo 64, then append the bit length.
    static constexpr uint8_t kPadding[64] = {0x80};
    const size_t index = (_count[0] >> 3) & 0x3F;
    const size_t pad = index < 56 ? 56 - index : 120 - index;
    update(kPadding, pad);
    update(length_bytes, 8);

    encode_le(_digest, _state, 4);
}

std::string MD5::digest() {
    finish();
    return std::string(reinterpret_cast<const char*>(_digest), sizeof _digest);
}

std::string MD5::hex_digest() {
    finish();
    char text[32];
    bytes_to_hex(_digest, text, sizeof _digest);
    return std::string(text, sizeof text);
}

} // namespace kvl
