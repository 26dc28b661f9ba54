#pragma once
// Words and floats of binary files and streams: always little-endian bytes,
// never a copy of host memory.
#include "korvelx/utility/files/archive.h"

#include <bit>
#include <cstdint>

namespace kvl {

inline void write_u32_le(Archive& archive, uint32_t value) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                                    static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    archive.checked_write(bytes, 4);
}

// Reads exactly length bytes: an unbounded archive hands back fewer at the end
// of its store, which here is a truncated stream and a std::range_error.
void read_exact(Archive& archive, void* destination, uint32_t length);

inline uint32_t read_u32_le(Archive& archive) {
    unsigned char bytes[4] = {};
    read_exact(archive, bytes, 4);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

inline void write_float_le(Archive& archive, float value) { write_u32_le(archive, std::bit_cast<uint32_t>(value)); }

inline float read_float_le(Archive& archive) { return std::bit_cast<float>(read_u32_le(archive)); }

// Whether count items of item_bytes each fit in the bytes left: a count read
// from a damaged file must not reserve gigabytes.
inline bool count_fits(const Archive& archive, uint64_t count, uint64_t item_bytes) {
    return count * item_bytes <= bytes_left(archive);
}

// count floats, written or read in chunks of at most 64 bytes.
void write_floats_le(Archive& archive, const float* values, uint32_t count);
void read_floats_le(Archive& archive, float* values, uint32_t count);

} // namespace kvl
