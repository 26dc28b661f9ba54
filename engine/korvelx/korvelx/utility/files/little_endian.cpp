#include "korvelx/utility/files/little_endian.h"

#include "korvelx/utility/error.h"

#include <stdexcept>

namespace kvl {

void read_exact(Archive& archive, void* destination, uint32_t length) {
    if (archive.checked_read(destination, length) != length)
        throw std::range_error("Archive::checked_read() Attempt to read past end of archive '" + archive.name() + "'");
}

void write_floats_le(Archive& archive, const float* values, int count) {
    KVL_CHECK(count>=0 && count<=4);
    unsigned char bytes[16];
    for (int i = 0; i < count; ++i) {
        const uint32_t word = std::bit_cast<uint32_t>(values[i]);
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + b] = static_cast<unsigned char>(word >> (8 * b));
    }
    archive.checked_write(bytes, static_cast<uint32_t>(4 * count));
}

void read_floats_le(Archive& archive, float* values, int count) {
    KVL_CHECK(count>=0 && count<=4);
    unsigned char bytes[16];
    read_exact(archive, bytes, static_cast<uint32_t>(4 * count));
    for (int i = 0; i < count; ++i) {
        uint32_t word = 0;
        for (int b = 0; b < 4; ++b)
            word |= static_cast<uint32_t>(bytes[4 * i + b]) << (8 * b);
        values[i] = std::bit_cast<float>(word);
    }
}

} // namespace kvl
