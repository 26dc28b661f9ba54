#include "korvelx/utility/files/little_endian.h"

#include <stdexcept>

namespace kvl {

void read_exact(Archive& archive, void* destination, uint32_t length) {
    if (archive.checked_read(destination, length) != length)
        throw std::range_error("Archive::checked_read() Attempt to read past end of archive '" + archive.name() + "'");
}

namespace {
constexpr uint32_t little_endian_chunk_floats = 16;
} // namespace

void write_floats_le(Archive& archive, const float* values, uint32_t count) {
    unsigned char bytes[4 * little_endian_chunk_floats];
    while (count != 0) {
        const uint32_t n = count < little_endian_chunk_floats ? count : little_endian_chunk_floats;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t word = std::bit_cast<uint32_t>(values[i]);
            for (int b = 0; b < 4; ++b)
                bytes[4 * i + b] = static_cast<unsigned char>(word >> (8 * b));
        }
        archive.checked_write(bytes, 4 * n);
        values += n;
        count -= n;
    }
}

void read_floats_le(Archive& archive, float* values, uint32_t count) {
    unsigned char bytes[4 * little_endian_chunk_floats];
    while (count != 0) {
        const uint32_t n = count < little_endian_chunk_floats ? count : little_endian_chunk_floats;
        read_exact(archive, bytes, 4 * n);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t word = 0;
            for (int b = 0; b < 4; ++b)
                word |= static_cast<uint32_t>(bytes[4 * i + b]) << (8 * b);
            values[i] = std::bit_cast<float>(word);
        }
        values += n;
        count -= n;
    }
}

} // namespace kvl
